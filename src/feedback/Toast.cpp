/*
 * Runs one notice at a time: the view measures the texts, the layout follows from them, the card
 * is presented, and a timer on the main queue ends in dismiss(). The flag showing_ is set by
 * show() and cleared by dismiss(), so a repeated dismiss() does not reach the view again.
 */
#include "feedback/Toast.h"

#include <cmath>
#include <utility>

namespace quillon::feedback {

Toast::Toast(std::shared_ptr<ToastView> view) : view_(std::move(view)) {}

Toast::~Toast() {
    if (view_ && showing_) view_->dismiss();
}

void Toast::setView(std::shared_ptr<ToastView> view) {
    view_ = std::move(view);
}

void Toast::show(const std::string& message, const std::string& buttonTitle, std::function<void()> action,
                 double seconds) {
    assertMainThread();
    dismiss();
    undoAction_ = std::move(action);
    showing_ = true;
    if (view_) {
        ToastCard card;
        card.message = message;
        card.buttonTitle = buttonTitle;
        const double titleWidth = view_->measureButtonTitle(buttonTitle);
        const double messageWidth = ToastGeometry::messageWidthFor(ToastGeometry::buttonWidthFor(titleWidth));
        card.layout = ToastGeometry::layout(titleWidth, view_->measureMessage(message, messageWidth));
        if (auto screen = view_->mainScreenVisibleFrame())
            card.origin = ToastGeometry::windowOrigin(*screen, card.layout.height);
        card.onButton = [this] { tapUndo(); };
        view_->present(card);
    }
    // Zero, negative, infinite and NaN durations become a delay of 0; 2.5 seconds becomes 2500 ms.
    const auto delay = Millis{std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1000) : 0};
    timer_ = MainQueue::shared().postAfter(delay, [this] { dismiss(); });
}

void Toast::dismiss() {
    assertMainThread();
    timer_.cancel();
    if (!showing_) return;
    showing_ = false;
    if (view_) view_->dismiss();
}

void Toast::tapUndo() {
    // Emptied before the call, so a second tap runs nothing and just dismisses.
    if (auto action = std::exchange(undoAction_, nullptr)) action();
    dismiss();
}

}  // namespace quillon::feedback
