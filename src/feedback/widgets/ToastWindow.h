#pragma once
// The toast's window: a white floating card with the logo, the message and one text button.
#include <QPointer>
#include <QWidget>

#include "feedback/ToastView.h"

namespace quillon::feedback::widgets {

class ToastWindow final : public ToastView {
public:
    ToastWindow() = default;
    ~ToastWindow() override;

    double measureButtonTitle(const std::string& title) override;
    double measureMessage(const std::string& message, double width) override;
    std::optional<RectF> mainScreenVisibleFrame() override;
    void present(const ToastCard& card) override;
    void dismiss() override;

    // The notice window shown, or null. Tests and grabs.
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};

}  // namespace quillon::feedback::widgets
