/*
 * Runs one application as a child process and drives its window through short xdotool commands.
 * The window is looked up again by process id for each attempt, so no id is kept that a closed or
 * replaced window would make stale.
 */
#include "DesktopApp.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

namespace quillon::test {

using namespace std::chrono_literals;

namespace {

// Settings live in memory: an application ended by the test leaves nothing, such as a session
// to restore, that would greet its next start.
std::vector<std::string> withSettingsInMemory(std::vector<std::string> environment) {
    environment.insert(environment.begin(), "GSETTINGS_BACKEND=memory");
    return environment;
}

}  // namespace

DesktopApp::DesktopApp(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
    : process_(argv, withSettingsInMemory(environment)) {}

// A process still held by SIGSTOP does not act on SIGTERM until it is continued, so a scenario
// that stops it sends SIGCONT first.
DesktopApp::~DesktopApp() {
    process_.signal(SIGTERM);
    process_.wait(5s);
}

bool DesktopApp::bringToFront(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // An application that has ended will show no window, so the rest of the timeout is not
        // spent.
        if (process_.wait(0ms)) return false;
        if (const auto window = visibleWindow()) {
            ChildProcess activate({"/usr/bin/xdotool", "windowactivate", *window});
            activate.wait(kHangLimit);
            ChildProcess active({"/usr/bin/xdotool", "getactivewindow"});
            // Activation is only a request to the window manager, so success is read back. The
            // timeout is checked between rounds; slow commands can overrun it.
            if (active.readLine(kHangLimit) == window) return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

bool DesktopApp::putPointerOver() {
    const auto window = visibleWindow();
    if (!window) return false;
    int width = 0, height = 0;
    ChildProcess geometry({"/usr/bin/xdotool", "getwindowgeometry", "--shell", *window});
    while (const auto line = geometry.readLine(kHangLimit)) {
        // Skips the six characters of the key: "WIDTH=801" gives 801, and the pointer goes to x =
        // 400 within the window. A missing line leaves 0, which is refused below.
        if (line->starts_with("WIDTH=")) width = std::atoi(line->c_str() + 6);
        if (line->starts_with("HEIGHT=")) height = std::atoi(line->c_str() + 7);
    }
    if (width <= 0 || height <= 0) return false;
    ChildProcess move({"/usr/bin/xdotool", "mousemove", "--sync", "--window", *window, std::to_string(width / 2),
                       std::to_string(height / 2)});
    const auto status = move.wait(kHangLimit);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::optional<std::string> DesktopApp::visibleWindow() const {
    ChildProcess search({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid())});
    // With several visible windows, the first one listed is taken.
    return search.readLine(kHangLimit);
}

}  // namespace quillon::test
