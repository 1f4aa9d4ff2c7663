#pragma once
// What every offscreen widget test of the main window uses: one QApplication for the binary,
// PNG grabs for people to review, letting queued work run, and finding children by name.
#include <QApplication>
#include <QDir>
#include <QObject>
#include <QWidget>

namespace quillon::test {

// The folder the grabs go to. A run at another text size or with other fonts names its own
// folder inside it (QUILLON_GRAB_CASE), so its grabs lie beside those of the usual run.
inline QString grabFolder() {
    const QString run = qEnvironmentVariable("QUILLON_GRAB_CASE");
    return run.isEmpty() ? QStringLiteral(QUILLON_GRAB_DIR) : QStringLiteral(QUILLON_GRAB_DIR) + "/" + run;
}

// The one QApplication of the binary, and the folder the grabs go to.
inline void startTestApplication() {
    static int argc = 1;
    static char name[] = "quillon_ui_widgets_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    QDir().mkpath(grabFolder());
}

class WidgetTestTools {
protected:
    // Writes a PNG of `w` for people to look at; returns whether it was written.
    static bool saveGrab(QWidget& w, const char* name) { return w.grab().save(grabFolder() + "/" + name + ".png"); }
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
