#pragma once
// The main window's widgets offscreen: one QApplication for the binary, a private home with
// a virtual clock, a simulated clipboard, URL opener and sign-in, and PNG grabs for people to review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <memory>

#include "platform/Pasteboard.h"
#include "platform/sim/SimPasteboard.h"
#include "support/TempHome.h"
#include "ui/SignInFixture.h"

namespace quillon::test {

class UiWidgetsTest : public TempHomeTest {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "quillon_ui_widgets_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
        QDir().mkpath(QUILLON_GRAB_DIR);
    }
    UiWidgetsTest() {
        platform::setPasteboard(pasteboard);
        // Computed once per process: every test here runs without a version.
        home.bundleInfo().erase("CFBundleShortVersionString");
    }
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
    static T* child(const QWidget* parent, const char* name) {
        return parent ? parent->findChild<T*>(name) : nullptr;
    }

    std::shared_ptr<platform::sim::SimPasteboard> pasteboard = std::make_shared<platform::sim::SimPasteboard>();
    SignInFixture auth{home};
};

}  // namespace quillon::test
