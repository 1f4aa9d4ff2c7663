#pragma once
// What every offscreen widget test of the main window uses: one QApplication for the binary,
// PNG grabs for people to review, letting queued work run, and finding children by name.
#include <QApplication>
#include <QDir>
#include <QObject>
#include <QWidget>

namespace quillon::test {

// The one QApplication of the binary, and the folder the grabs go to.
inline void startTestApplication() {
    static int argc = 1;
    static char name[] = "quillon_ui_widgets_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    QDir().mkpath(QUILLON_GRAB_DIR);
}

class WidgetTestTools {
protected:
    // Writes a PNG of `w` for people to look at; returns whether it was written.
    static bool saveGrab(QWidget& w, const char* name) {
        return w.grab().save(QString(QUILLON_GRAB_DIR) + "/" + name + ".png");
    }
    // Lets deferred deletions, posted events and repaints happen.
    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    template <typename T>
    static T* child(const QObject* parent, const char* name) {
        return parent ? parent->findChild<T*>(name) : nullptr;
    }
};

}  // namespace quillon::test
