#pragma once
// The GUI program's event loop: the Qt application with its main queue and quit signals,
// and the two moments the program hooks into.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform::qt_impl {

struct ApplicationHooks {
    std::function<void()> launched;  // on the main queue, once the event loop runs
    std::function<void()> quitting;  // the one quit path: menu, SIGTERM/SIGINT/SIGHUP
};

// GLib's default main context belongs to the accessibility thread, so the Qt event loop keeps
// off GLib, and so does GTK, which Qt's GTK platform theme would start on the main thread.
// Sets environment variables: before the QApplication and before any thread starts.
void keepEventLoopOffGLib();

// The platform theme Qt is asked for so that it loads no GTK, given QT_QPA_PLATFORMTHEME and
// the desktops XDG_CURRENT_DESKTOP names; nothing when Qt's own choice loads none.
std::optional<std::string> platformThemeWithoutGtk(std::string_view requested,
                                                   const std::vector<std::string>& desktops);

// Runs the application until it quits, then ends the process with the loop's exit code.
// `makeHooks` is called once the main queue is installed; what the hooks hold lives until
// the process ends.
[[noreturn]] void runQtApplication(int argc, char** argv, const std::string& version,
                                   const std::function<ApplicationHooks()>& makeHooks);

// Han characters of the interface come from a Simplified Chinese face whatever the locale:
// left to fontconfig, a non-Chinese locale gets the first CJK face it lists, often the
// Japanese one, whose forms of many characters differ. Needs the QApplication.
void preferSimplifiedChineseFaces();

// Leaves the event loop through the quit path (the quitting hook runs). Main thread.
void quitApplication();

}  // namespace quillon::platform::qt_impl
