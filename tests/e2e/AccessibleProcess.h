#pragma once
// What AT-SPI shows of one process on the test desktop, read and driven as an assistive tool
// does: every node's name and text, buttons pressed by name, and the focused text field.
#include <atspi/atspi.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace quillon::test {

class AccessibleProcess {
public:
    explicit AccessibleProcess(pid_t pid) : pid_(pid) {}

    // Every name and text content of the process's accessible tree, joined by new lines.
    std::string visibleText() const;
    // Runs the press action of the first node whose name is `buttonName`.
    bool press(const std::string& buttonName) const;
    // Replaces the content of the focused editable field.
    bool setFocusedText(const std::string& value) const;
    // The whole text of the focused field that has text; nothing when no such field has the focus.
    std::optional<std::string> focusedText() const;
    // The whole text of the first field on screen that may be edited, focused or not; nothing
    // when there is none.
    std::optional<std::string> shownEditableText() const;
    // Selects the characters [start, end) of the focused field.
    bool selectInFocused(int start, int end) const;
    // Whether the focused field is a password field.
    bool focusedIsPassword() const;
    // Gives the keyboard focus to the first node named `nodeName`, as a click into it does;
    // true once that node reports the focus.
    bool focusNamed(const std::string& nodeName) const;
    // The name of the first web document whose name starts with `prefix`: a page's title.
    std::optional<std::string> documentTitle(const std::string& prefix) const;

private:
    // Runs `use` on the first focused node that has a text interface; false when there is none.
    bool withFocusedText(const std::function<void(AtspiAccessible*, AtspiText*)>& use) const;
    // Depth first over the process's applications; stops when `visit` returns true.
    void walk(const std::function<bool(AtspiAccessible*)>& visit) const;

    pid_t pid_;
};

}  // namespace quillon::test
