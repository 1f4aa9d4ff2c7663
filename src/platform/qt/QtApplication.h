#pragma once
// The GUI program's event loop: the Qt application with its main queue and quit signals,
// and the two moments the program hooks into.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform::qt_impl {

struct ApplicationHooks {
    std::function<void()> launched;  // on the main queue, once the event loop runs
    std::function<void()> quitting;  // the one quit path: menu, SIGTERM/SIGINT/SIGHUP
};

// GLib's default main context belongs to the accessibility thread, so the Qt event loop keeps
// off GLib, and so does GTK, which a Qt platform theme plugin (Qt's own GTK one first) would
// start on the main thread. Qt takes no theme plugin at all: it no longer derives theme names
// from the desktop (the names under which it looks for plugins such as "gtk3"), and the
// program names one of Qt's built-in themes itself (see qtArguments).
// Sets environment variables and Qt's start-up settings: before the QApplication and before
// any thread starts.
void keepEventLoopOffGLib();

// The Qt built-in platform theme the program takes on `desktops` (XDG_CURRENT_DESKTOP's
// names), given the theme asked for in QT_QPA_PLATFORMTHEME and the keys of the theme plugins
// installed: Qt's GNOME theme where Qt would try its GTK theme, its KDE theme on KDE, the generic
// one elsewhere. A request naming a built-in theme is followed; one naming a plugin is not, since
// a plugin runs inside the program. Qt looks for a plugin under the name first, so a name some
// plugin claims gives way to the generic theme.
std::string builtInPlatformTheme(std::string_view requested, const std::vector<std::string>& desktops,
                                 const std::vector<std::string>& pluginKeys);

// The keys, lower-cased, of the platform theme plugins Qt would find where it looks for them.
// Reads the plugins' metadata without loading them.
std::vector<std::string> installedThemePluginKeys();

// The program's command line for the QApplication, with the platform theme it is to take last,
// where it overrides QT_QPA_PLATFORMTHEME and any earlier choice. Asked for on the command line
// rather than in the environment, so the programs Quillon starts keep the user's own choice.
std::vector<std::string> qtArguments(const std::vector<std::string>& arguments, const std::string& theme);

// Loads Qt's own Simplified Chinese texts (file dialogs, standard buttons) from Qt's
// translations folder; false when they are not installed. Needs the QApplication.
bool loadQtChineseTexts();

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
