#include "platform/qt/QtApplication.h"

#include <QApplication>

#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QuitSignals.h"

namespace quillon::platform::qt_impl {

int runQtApplication(int argc, char** argv, const std::string& version,
                     const std::function<ApplicationHooks()>& makeHooks) {
    // Before the first thread starts, so that none of them takes a quit signal itself.
    blockQuitSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon");
    QApplication::setApplicationVersion(QString::fromStdString(version));
    // The program lives in the tray; closing its window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    QtMainQueue mainQueue;
    MainQueue::setShared(&mainQueue);
    int rc = 0;
    {
        QuitSignals quitSignals;
        ApplicationHooks hooks = makeHooks();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&hooks] {
            if (hooks.quitting) hooks.quitting();
        });
        mainQueue.post([&hooks] {
            if (hooks.launched) hooks.launched();
        });
        rc = QApplication::exec();
    }
    MainQueue::setShared(nullptr);
    return rc;
}

}  // namespace quillon::platform::qt_impl
