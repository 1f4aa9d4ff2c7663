#pragma once
// A pop-up picker whose choice changes only from its open list: a click, or Space, Enter,
// Alt+Down or F4, opens the list, where its own keys and clicks choose as usual. On the
// closed picker the arrow and page keys, Home, End, typed text and the wheel change nothing
// and go on to the page around it, so keys meant to scroll never change a setting that
// deletes data.
#include <QComboBox>

namespace quillon::ui::widgets {

class OpenListPicker final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace quillon::ui::widgets
