// A library that says it is a Qt platform theme plugin for the name "gnome", as a third-party
// theme (QGnomePlatform) does. Qt loads it whenever it looks for a theme plugin by that name;
// it provides no theme, so a test sees it only in the process's mapped files.
#include <QObject>
#include <QtPlugin>

class FakeThemePlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE "keys.json")
};

#include "FakeThemePlugin.moc"
