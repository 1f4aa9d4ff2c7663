#include "ui/widgets/OpenListPicker.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace quillon::ui::widgets {
namespace {

// The keys that open the list of a closed picker. Enter opens it too, as on a button: Qt
// leaves Enter to a dialog's default button, which the pages have none of.
bool opensList(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F4: return modifiers == Qt::NoModifier;
        case Qt::Key_Down: return modifiers == Qt::AltModifier;
        default: return false;
    }
}

}  // namespace

// Only the closed picker hears keys: while the list is open they go to the list. QComboBox
// would step the choice on an arrow, page key, Home or End and jump to a choice on typed
// text, each time as if the user had picked it.
void OpenListPicker::keyPressEvent(QKeyEvent* event) {
    if (opensList(*event)) {
        showPopup();
        return;
    }
    event->ignore();
}

// QComboBox steps the choice on a wheel turned over the closed picker; it goes to the page.
void OpenListPicker::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

}  // namespace quillon::ui::widgets
