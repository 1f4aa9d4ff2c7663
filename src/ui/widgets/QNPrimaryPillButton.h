#pragma once
// The capsule button of every view in the main window, in three kinds: `primary` (near-black
// with a white label), `secondary` (pale green with a dark green label) and `ghost`
// (translucent white with a muted label). 34 points high, 14 points of padding either side.
#include <QFont>

#include "feedback/widgets/PillButton.h"

namespace quillon::ui::widgets {

struct QNPrimaryPillStyle {
    enum class Kind { primary, secondary, ghost };
    Kind kind = Kind::primary;
    QFont::Weight textWeight = QFont::Medium;
};

class QNPrimaryPillButton : public feedback::widgets::PillButton {
public:
    explicit QNPrimaryPillButton(const QString& title, QNPrimaryPillStyle style = {}, QWidget* parent = nullptr);

    QNPrimaryPillStyle style() const { return style_; }

    // As wide as the label plus the padding (it follows a changed title), 34 points high.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QNPrimaryPillStyle style_;
};

}  // namespace quillon::ui::widgets
