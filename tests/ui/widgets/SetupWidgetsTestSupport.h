#pragma once
// The set-up view, the settings page and the guide offscreen, over the simulated listener,
// shortcut store and permission monitor of the page-model tests.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "WidgetTestSupport.h"
#include "platform/sim/SimPasteboard.h"
#include "ui/UiTestSupport.h"

namespace quillon::test {

class SetupWidgetsTest : public UiModelTest {
public:
    static void SetUpTestSuite() { startTestApplication(); }
    SetupWidgetsTest() { platform::setPasteboard(pasteboard); }

    // Lets queued rebuilds, deferred deletions and repaints happen, and the listener report.
    void pump() {
        for (int i = 0; i < 3; ++i) {
            settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        // A changed text lays out one nesting level per pass: its row, the row's column, the
        // card, the page... each when the level below has posted its request.
        for (int level = 0; level < 16; ++level) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    static void grab(QWidget& w, const std::string& name) {
        EXPECT_TRUE(w.grab().save(grabFolder() + "/" + QString::fromStdString(name) + ".png")) << name;
    }
    template <typename T = QWidget>
    static T* find(const QWidget& parent, const char* name) {
        T* found = parent.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString text(const QWidget& parent, const char* name) {
        auto* label = find<QLabel>(parent, name);
        return label ? label->text() : QString();
    }
    // Clicks the named button, which must be shown and enabled.
    void click(const QWidget& parent, const char* name) {
        auto* button = find<QPushButton>(parent, name);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisibleTo(button->window())) << name;
        EXPECT_TRUE(button->isEnabled()) << name;
        button->click();
        pump();
    }

    std::shared_ptr<platform::sim::SimPasteboard> pasteboard = std::make_shared<platform::sim::SimPasteboard>();
};

}  // namespace quillon::test
