#pragma once
// The history and hotwords pages offscreen over fresh stores: one QApplication for the
// binary, a simulated clipboard and URL opener, mouse presses into list rows and PNG grabs.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <memory>

#include "platform/Pasteboard.h"
#include "platform/UrlOpener.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimUrlOpener.h"
#include "ui/PageFixture.h"
#include "ui/widgets/WidgetTestTools.h"

namespace quillon::test {

class PageWidgetFixture : public PageFixture, protected WidgetTestTools {
protected:
    static void SetUpTestSuite() { startTestApplication(); }
    void SetUp() override {
        PageFixture::SetUp();
        platform::setPasteboard(pasteboard);
        platform::setUrlOpener(opener);
    }
    void TearDown() override {
        // Dialogs the page opened are its children; let their deletions run here.
        settle();
        PageFixture::TearDown();
    }
    // A left click at `at` in the list's viewport.
    static void clickIn(QAbstractItemView* view, QPoint at) {
        QWidget* target = view->viewport();
        const QPointF global = target->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
    // Presses the button of a message box that has this text.
    static bool pressButton(QMessageBox* box, const QString& text) {
        if (!box) return false;
        for (auto* b : box->buttons()) {
            if (b->text() == text) {
                b->click();
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<platform::sim::SimPasteboard> pasteboard = std::make_shared<platform::sim::SimPasteboard>();
    std::shared_ptr<platform::sim::SimUrlOpener> opener = std::make_shared<platform::sim::SimUrlOpener>();
};

}  // namespace quillon::test
