#pragma once
// One short notice at a time near the bottom of the screen, for a given number of seconds.
#include <functional>
#include <memory>
#include <string>

#include "base/Dispatch.h"
#include "feedback/ToastView.h"

namespace quillon::feedback {

class Toast {
public:
    explicit Toast(std::shared_ptr<ToastView> view = nullptr);
    ~Toast();
    Toast(const Toast&) = delete;
    Toast& operator=(const Toast&) = delete;

    void setView(std::shared_ptr<ToastView> view);

    // Replaces the notice shown (if any) and shows `message` for `seconds`. Main thread only.
    void show(const std::string& message, const std::string& buttonTitle, std::function<void()> action, double seconds);
    // Stops the timer and removes the notice; safe when nothing is shown.
    void dismiss();
    // The button: runs the action once, then dismisses.
    void tapUndo();

    bool isShowing() const { return showing_; }

private:
    std::shared_ptr<ToastView> view_;
    // Owned: a replaced or dropped notice's timer can never fire.
    ScheduledTask timer_;
    std::function<void()> undoAction_;
    bool showing_ = false;
};

}  // namespace quillon::feedback
