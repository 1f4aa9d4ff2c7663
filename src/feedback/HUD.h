#pragma once
// The status panel: made once at start-up with the dictation shortcut's hint and only ever
// ordered out by the core; it is never shown.
#include <functional>
#include <string>

namespace quillon::feedback {

class HUD {
public:
    explicit HUD(const std::string& dictationShortcutLabel);

    // "按 " + the shortcut's label + " 听写".
    const std::string& micText() const { return micText_; }
    // Hides the panel (it is never ordered front).
    void orderOut();
    // The window's way of hiding itself, when one was made.
    void setOrderOutHandler(std::function<void()> handler) { orderOutHandler_ = std::move(handler); }

private:
    std::string micText_;
    std::function<void()> orderOutHandler_;
};

}  // namespace quillon::feedback
