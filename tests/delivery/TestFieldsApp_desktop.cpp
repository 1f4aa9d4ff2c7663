/*
 * Starts a helper application as a child process and drives it by text lines: commands go down one
 * pipe, replies come back on another. The constructor spawns the child and waits for its first
 * line, and each field, menu or clipboard method builds a command, passes it to request() and
 * interprets the one reply. readLine() gathers the replies in buffered_ and runs Qt events while
 * it waits. pid_ at 0 or hung_ set makes request() return nothing at once, so the methods built on
 * it then fail without blocking.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "TestFieldsApp.h"

extern char** environ;

namespace quillon::test {

namespace {

// The loop variable must be unsigned: with a signed char, a byte such as 0xE4 would give a
// negative index. Here it gives "e4".
std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reads whole pairs, so an odd last digit is dropped and an empty string gives no bytes. std::stoi
// throws when a pair does not start with a number.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace

// done() is tested before the clock, so it runs at least once even with a zero timeout, and once
// more after the last sleep.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// dump() escapes line feeds, which keeps any quoted text within one command line. It throws on
// invalid UTF-8.
std::string jsonQuote(const std::string& text) {
    return nlohmann::json(text).dump();
}

std::optional<std::string> jsonUnquote(const std::string& literal) {
    // With exceptions off, malformed input yields a discarded value, which is_string() rejects
    // like any other non-string.
    const auto j = nlohmann::json::parse(literal, nullptr, false);
    if (!j.is_string()) return std::nullopt;
    return j.get<std::string>();
}

TestFieldsApp::TestFieldsApp(const std::vector<std::string>& extraEnvironment) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    UniqueFd childIn(in[0]), childOut(out[1]);
    toChild_.reset(in[1]);
    fromChild_.reset(out[0]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so of these two pipes the child keeps only its
    // standard input and output.
    posix_spawn_file_actions_adddup2(&actions, childIn.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOut.get(), STDOUT_FILENO);
    // The application needs a real X window; the tests' default platform is offscreen.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "TSAN_OPTIONS=", 13) != 0)
            env.emplace_back(*e);
    env.emplace_back("QT_QPA_PLATFORM=xcb");
    // The fixture application is only a target; its Qt internals are not under test.
    env.emplace_back("TSAN_OPTIONS=report_bugs=0");
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    // envp points into the strings of env, so env must not change from here until the spawn.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = QUILLON_TEST_FIELDS_APP;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    pid_ = pid;
    const auto ready = readLine(kHangLimit);
    if (!ready || ready->rfind("ready ", 0) != 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The child is already reaped; 0 keeps the destructor and request() from using its old
        // process id.
        pid_ = 0;
    }
}

// Asks the child to quit, then polls up to 200 times with a 10 ms sleep, so at least two seconds
// pass before it is killed. Events keep running because the child may still need this process to
// answer it while closing.
TestFieldsApp::~TestFieldsApp() {
    if (pid_ <= 0) return;
    const std::string quit = "quit\n";
    (void)!::write(toChild_.get(), quit.data(), quit.size());
    toChild_.reset();
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// Returns one line without its line feed and keeps the rest for the next call: after "ok\nva"
// arrives it returns "ok" and leaves "va" in buffered_. A line already buffered is returned even
// when the time is up.
std::optional<std::string> TestFieldsApp::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        pollfd fd{fromChild_.get(), POLLIN, 0};
        if (::poll(&fd, 1, 5) > 0) {
            char chunk[4096];
            const ssize_t n = ::read(fromChild_.get(), chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

std::optional<std::string> TestFieldsApp::request(const std::string& line, std::chrono::milliseconds timeout) {
    if (pid_ <= 0 || hung_) return std::nullopt;
    const std::string out = line + "\n";
    if (::write(toChild_.get(), out.data(), out.size()) != static_cast<ssize_t>(out.size())) return std::nullopt;
    auto reply = readLine(timeout);
    // readLine() also returns nothing once the child has closed its output, so that too ends all
    // further requests.
    if (!reply) hung_ = true;
    return reply;
}

std::optional<std::string> TestFieldsApp::value(const std::string& field) {
    const auto r = request("get " + field);
    if (!r || r->rfind("value ", 0) != 0) return std::nullopt;
    return jsonUnquote(r->substr(6));
}

bool TestFieldsApp::focus(const std::string& field) {
    // An empty optional never equals "ok", so a timeout counts as failure here and in the similar
    // methods below.
    return request("focus " + field) == "ok";
}

bool TestFieldsApp::set(const std::string& field, const std::string& text) {
    return request("set " + field + " " + jsonQuote(text)) == "ok";
}

bool TestFieldsApp::select(const std::string& field, int start, int length) {
    return request("select " + field + " " + std::to_string(start) + " " + std::to_string(length)) == "ok";
}

bool TestFieldsApp::stall(std::chrono::milliseconds busy) {
    return request("stall " + std::to_string(busy.count())) == "ok";
}

bool TestFieldsApp::announceMenu() {
    return request("announce-menu") == "ok";
}

bool TestFieldsApp::holdMenu() {
    return request("hold-menu") == "ok";
}

// The type is sent unquoted between spaces and so must contain none; the bytes travel as hex,
// which has neither spaces nor line feeds.
bool TestFieldsApp::copy(const std::string& text, const std::string& mimeType, const std::string& bytes) {
    return request("copy " + jsonQuote(text) + " " + mimeType + " " + toHex(bytes)) == "ok";
}

std::optional<std::pair<std::optional<std::string>, std::string>> TestFieldsApp::clipboard(
    const std::string& mimeType) {
    const auto r = request("clipboard " + mimeType);
    if (!r || r->rfind("clipboard ", 0) != 0) return std::nullopt;
    const std::string rest = r->substr(10);
    // The JSON text may contain spaces but the hex cannot, so the last space is the divider: "a b"
    // 6869 splits into "a b" and the bytes "hi". An unquoted null means no text, while a copied
    // word null arrives in quotes.
    const auto space = rest.rfind(' ');
    const std::string textPart = rest.substr(0, space);
    std::optional<std::string> text;
    if (textPart != "null") text = jsonUnquote(textPart);
    return std::pair{text, fromHex(space == std::string::npos ? "" : rest.substr(space + 1))};
}

}  // namespace quillon::test
