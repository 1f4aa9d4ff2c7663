#pragma once
// An on/off switch (not a checkbox) with its title on the left.
#include <QAbstractButton>

namespace quillon::ui::widgets {

class ToggleSwitch : public QAbstractButton {
public:
    explicit ToggleSwitch(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillon::ui::widgets
