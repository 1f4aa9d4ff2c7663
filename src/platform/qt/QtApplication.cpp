#include "platform/qt/QtApplication.h"

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocale>
#include <QPluginLoader>
#include <QStringList>
#include <QTranslator>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/QtDesktopPrograms.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QuitSignals.h"

namespace quillon::platform::qt_impl {

namespace {

// The interface Qt's platform theme plugins implement (QPlatformThemeFactoryInterface).
constexpr const char* kThemePluginInterface = "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1";

// The built-in theme Qt would end up with on `desktops` if it found no plugin, or the built-in
// one `requested` names.
std::string wantedBuiltInTheme(std::string_view requested, const std::vector<std::string>& desktops) {
    constexpr std::array<std::string_view, 3> kBuiltIn{"gnome", "kde", "generic"};
    if (std::find(kBuiltIn.begin(), kBuiltIn.end(), requested) != kBuiltIn.end()) return std::string(requested);
    // The desktops on which Qt would try its GTK theme, then fall back to its GNOME one.
    constexpr std::array<std::string_view, 6> kGtkDesktops{"GNOME", "X-CINNAMON", "UNITY", "MATE", "XFCE", "LXDE"};
    for (const auto& name : desktops) {
        const std::string upper = QByteArray::fromStdString(name).toUpper().toStdString();
        if (std::find(kGtkDesktops.begin(), kGtkDesktops.end(), upper) != kGtkDesktops.end()) return "gnome";
        if (upper == "KDE") return "kde";
    }
    return "generic";
}

// The command line the QApplication gets: it keeps argc and argv, and the strings they point
// to, for its whole life.
struct QtCommandLine {
    std::vector<std::string> arguments;
    std::vector<char*> argv;
    int argc = 0;
};

QtCommandLine& qtCommandLine(int argc, char** argv) {
    static QtCommandLine line;
    const char* requested = std::getenv("QT_QPA_PLATFORMTHEME");
    line.arguments = qtArguments(std::vector<std::string>(argv, argv + argc),
                                 builtInPlatformTheme(requested ? requested : "", QtDesktopPrograms().currentDesktops(),
                                                      installedThemePluginKeys()));
    for (auto& argument : line.arguments) line.argv.push_back(argument.data());
    line.argv.push_back(nullptr);
    line.argc = static_cast<int>(line.arguments.size());
    return line;
}

}  // namespace

void keepEventLoopOffGLib() {
    ::setenv("QT_NO_GLIB", "1", 1);
    // Without it Qt adds "gtk3" (and any desktop's own name) to the theme names it looks for
    // plugins under, before its built-in themes; with it only the named theme and "generic".
    QGuiApplication::setDesktopSettingsAware(false);
}

std::string builtInPlatformTheme(std::string_view requested, const std::vector<std::string>& desktops,
                                 const std::vector<std::string>& pluginKeys) {
    const std::string wanted = wantedBuiltInTheme(requested, desktops);
    if (std::find(pluginKeys.begin(), pluginKeys.end(), wanted) != pluginKeys.end()) return "generic";
    return wanted;
}

std::vector<std::string> installedThemePluginKeys() {
    // Where Qt's theme plugin loader looks: "platformthemes" below every library path (Qt's own
    // plugin folder, QT_PLUGIN_PATH, the program's folder) and the platform plugin path.
    QStringList folders;
    for (const QString& path : QCoreApplication::libraryPaths()) folders << path + "/platformthemes";
    folders << QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + "/platformthemes";
    if (const QString extra = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !extra.isEmpty())
        folders << extra << extra + "/platformthemes";
    std::vector<std::string> keys;
    const auto addKeys = [&keys](const QJsonObject& metaData) {
        if (metaData.value("IID").toString() != QLatin1String(kThemePluginInterface)) return;
        for (const QJsonValue key : metaData.value("MetaData").toObject().value("Keys").toArray())
            keys.push_back(key.toString().toLower().toStdString());
    };
    for (const QStaticPlugin& plugin : QPluginLoader::staticPlugins()) addKeys(plugin.metaData());
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
            addKeys(QPluginLoader(file.absoluteFilePath()).metaData());
    }
    return keys;
}

std::vector<std::string> qtArguments(const std::vector<std::string>& arguments, const std::string& theme) {
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"-platformtheme", theme});
    return all;
}

bool loadQtChineseTexts() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

[[noreturn]] void runQtApplication(int argc, char** argv, const std::string& version,
                                   const std::function<ApplicationHooks()>& makeHooks) {
    // Before the first thread starts, so that none of them takes a quit signal itself.
    blockQuitSignals();
    watchQuitSignals();
    QtCommandLine& line = qtCommandLine(argc, argv);
    QApplication app(line.argc, line.argv.data());
    // The window class ("Quillon") is what the desktop entry's StartupWMClass names; the desktop
    // file name ties the windows to the entry where the desktop asks for it.
    QApplication::setApplicationName("Quillon");
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillon.app"));
    QApplication::setApplicationVersion(QString::fromStdString(version));
    // The program lives in the tray; closing its window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    preferSimplifiedChineseFaces();
    loadQtChineseTexts();

    QtMainQueue mainQueue;
    MainQueue::setShared(&mainQueue);
    QuitSignals quitSignals;
    // A quit asked for during the start ends it where it is: nothing more is set up, shown or
    // written for a program that is leaving.
    ApplicationHooks hooks = quitSignalReceived() ? ApplicationHooks{} : makeHooks();
    bool launched = false;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&hooks, &launched] {
        // Only what the launch set up is taken down: a start the quit cut short set up nothing.
        if (hooks.quitting && launched) hooks.quitting();
    });
    mainQueue.post([&hooks, &launched] {
        if (!hooks.launched || quitSignalReceived()) return;
        launched = true;
        hooks.launched();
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
