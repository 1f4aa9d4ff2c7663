#include "platform/qt/QtApplication.h"

#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/QtDesktopPrograms.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QuitSignals.h"

namespace quillon::platform::qt_impl {

void keepEventLoopOffGLib() {
    ::setenv("QT_NO_GLIB", "1", 1);
    const char* requested = std::getenv("QT_QPA_PLATFORMTHEME");
    if (auto theme = platformThemeWithoutGtk(requested ? requested : "", QtDesktopPrograms().currentDesktops()))
        ::setenv("QT_QPA_PLATFORMTHEME", theme->c_str(), 1);
}

std::optional<std::string> platformThemeWithoutGtk(std::string_view requested,
                                                   const std::vector<std::string>& desktops) {
    // Qt's generic GNOME theme is what it falls back to itself when the GTK one is missing.
    if (requested == "gtk3") return "gnome";
    if (!requested.empty()) return std::nullopt;
    // The desktops on which Qt tries its GTK theme first.
    constexpr std::array<std::string_view, 6> kGtkDesktops{"GNOME", "X-CINNAMON", "UNITY", "MATE", "XFCE", "LXDE"};
    for (const auto& name : desktops)
        if (std::find(kGtkDesktops.begin(), kGtkDesktops.end(), name) != kGtkDesktops.end()) return "gnome";
    return std::nullopt;
}

[[noreturn]] void runQtApplication(int argc, char** argv, const std::string& version,
                                   const std::function<ApplicationHooks()>& makeHooks) {
    // Before the first thread starts, so that none of them takes a quit signal itself.
    blockQuitSignals();
    QApplication app(argc, argv);
    // The window class ("Quillon") is what the desktop entry's StartupWMClass names; the desktop
    // file name ties the windows to the entry where the desktop asks for it.
    QApplication::setApplicationName("Quillon");
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillon.app"));
    QApplication::setApplicationVersion(QString::fromStdString(version));
    // The program lives in the tray; closing its window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    preferSimplifiedChineseFaces();

    QtMainQueue mainQueue;
    MainQueue::setShared(&mainQueue);
    QuitSignals quitSignals;
    ApplicationHooks hooks = makeHooks();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&hooks] {
        if (hooks.quitting) hooks.quitting();
    });
    mainQueue.post([&hooks] {
        if (hooks.launched) hooks.launched();
    });
    const int rc = QApplication::exec();
    // The quit path has run and every store has written its files. Worker threads (a network
    // check, a permission probe) may still be finishing and hop to the main queue: end the
    // process here, with that queue and everything it reaches still in place, instead of
    // tearing the program down under them.
    std::fflush(nullptr);
    ::_exit(rc);
}

void preferSimplifiedChineseFaces() {
    QFont font = QApplication::font();
    // The desktop's face stays first for Latin text; Han characters it lacks fall through.
    QStringList families{font.family()};
    families << "Noto Sans CJK SC"
             << "Source Han Sans SC"
             << "WenQuanYi Micro Hei"
             << "WenQuanYi Zen Hei";
    font.setFamilies(families);
    QApplication::setFont(font);
}

void quitApplication() {
    QCoreApplication::quit();
}

}  // namespace quillon::platform::qt_impl
