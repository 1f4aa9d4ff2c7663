#pragma once
// Runs quillon-test-fields as a child process (argv, no shell) on the test's X display and
// talks to it over its standard input and output. The caller's Qt event loop keeps running
// while a reply is awaited, so the child can fetch clipboard data this process owns.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/UniqueHandle.h"
#include "support/HangLimit.h"

namespace quillon::test {

class TestFieldsApp {
public:
    // Starts the application with the test's environment plus `extraEnvironment` ("NAME=value";
    // RESOURCE_NAME names its window's WM_CLASS instance) and waits for its window; pid() is 0
    // when it could not start.
    explicit TestFieldsApp(const std::vector<std::string>& extraEnvironment = {});
    ~TestFieldsApp();
    TestFieldsApp(const TestFieldsApp&) = delete;
    TestFieldsApp& operator=(const TestFieldsApp&) = delete;

    pid_t pid() const { return pid_; }
    // Sends one command line and returns the reply line (nothing on timeout). An application
    // that left a request unanswered that long is hung: every later request gets nothing at once,
    // rather than waiting again or taking the late reply for its own.
    std::optional<std::string> request(const std::string& line, std::chrono::milliseconds timeout = kHangLimit);
    // The text of a field ("lineEdit", "textEdit", "passwordField").
    std::optional<std::string> value(const std::string& field);
    bool focus(const std::string& field);
    bool set(const std::string& field, const std::string& text);
    bool select(const std::string& field, int start, int length);
    // Makes the application own the clipboard with `text` plus `bytes` under `mimeType`.
    bool copy(const std::string& text, const std::string& mimeType, const std::string& bytes);
    // Has the application answer, then keep its main thread busy for `busy`: its answers to
    // accessibility calls come that much late.
    bool stall(std::chrono::milliseconds busy);
    // Has a menu bar of the application announce that its item has the focus, with no focus
    // event after it, while the field keeps the keyboard focus: a menu opened and closed at once.
    bool announceMenu();
    // Has a menu bar of the application announce the focus and say it holds it from then on, as
    // one left open does, whichever window is in front.
    bool holdMenu();
    // The clipboard as the application sees it: the text ("null" when none) and the data of `mimeType`.
    std::optional<std::pair<std::optional<std::string>, std::string>> clipboard(const std::string& mimeType);

private:
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    pid_t pid_ = 0;
    bool hung_ = false;
    UniqueFd toChild_;
    UniqueFd fromChild_;
    std::string buffered_;
};

// Runs Qt events until `done` holds or `timeout` passes; returns done().
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kHangLimit);

// JSON string literal of a UTF-8 text, and back.
std::string jsonQuote(const std::string& text);
std::optional<std::string> jsonUnquote(const std::string& literal);

}  // namespace quillon::test
