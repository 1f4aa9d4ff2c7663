#pragma once
// The page widgets offscreen over stores filled with realistic Chinese data.
#include <QLabel>

#include "WidgetTestSupport.h"
#include "ui/PageStores.h"

namespace quillon::test {

class PageWidgetsTest : public UiWidgetsTest, public PageStores {
protected:
    PageWidgetsTest() : PageStores(home) {}
    void SetUp() override { load({}); }

    // Lays the page out at the main window's page size and shows it.
    static void present(QWidget& page) {
        page.resize(760, 900);
        page.show();
        settle();
    }
    static QString labelText(const QWidget& parent, const char* name) {
        auto* label = child<QLabel>(&parent, name);
        return label ? label->text() : QString("<missing %1>").arg(name);
    }
};

}  // namespace quillon::test
