/*
 * Checks that a label set to shrink lowers its font size to fit a narrower width, stops at 0.64 of
 * the full size, and returns to the full size once there is room again.
 */
#include "WidgetTestSupport.h"
#include "ui/widgets/TextLabel.h"

namespace quillon::ui::widgets {
namespace {

class TextLabelTest : public test::UiWidgetsTest {};

TEST_F(TextLabelTest, ShrinkingLabelFitsItsWidthDownToItsLimitAndGrowsBack) {
    TextLabel label("", 41, QFont::DemiBold, Qt::black);
    label.shrinking(0.64);
    label.setFittedText("123,456,789");
    label.show();  // a hidden widget hears of its resizes only when shown
    const double full = label.font().pointSizeF();
    // A zero minimum lets a layout make the label narrower than its text, which is when shrinking
    // is needed.
    EXPECT_EQ(label.minimumSizeHint().width(), 0);
    const int fullWidth = label.sizeHint().width();

    label.resize(fullWidth * 3 / 4, label.sizeHint().height());
    EXPECT_LT(label.font().pointSizeF(), full);
    EXPECT_LE(QFontMetricsF(label.font()).horizontalAdvance(label.text()), label.width());
    EXPECT_EQ(label.sizeHint().width(), fullWidth) << "the hint stays that of the full size";

    label.resize(10, label.height());
    EXPECT_DOUBLE_EQ(label.font().pointSizeF(), full * 0.64);

    label.resize(fullWidth + 10, label.height());
    EXPECT_DOUBLE_EQ(label.font().pointSizeF(), full);
}

}  // namespace
}  // namespace quillon::ui::widgets
