#pragma once
// Key input through the XTEST extension. X has no "key event carrying a string": each
// character's keysym is mapped onto a spare keycode and that key is pressed. Every change
// of the keyboard mapping makes every X client reload its keymap, so characters go in
// batches (one mapping per batch) with settle time around each, and long texts are refused.
#include <memory>
#include <mutex>

#include "platform/KeyPoster.h"
#include "platform/linux/X11Windows.h"

namespace quillon::platform::linux_impl {

class XTestKeyPoster final : public KeyPoster {
public:
    // The most keymap batches one text may need; longer texts are left to other routes.
    static constexpr std::size_t kMaxBatches = 8;

    // Nothing without an X server with the XTEST extension.
    static std::shared_ptr<XTestKeyPoster> open();

    Outcome postUnicodeEvents(const std::vector<UnicodeKeyEvent>& events, std::int32_t pid) override;
    bool postPasteShortcut() override;

private:
    explicit XTestKeyPoster(std::unique_ptr<X11Windows> x) : x_(std::move(x)) {}

    struct Keymap;
    Keymap readKeymap();
    // Waits a moment for the user to let go of held modifiers, then releases what is still held.
    void releaseHeldModifiers(const Keymap& map);
    bool sync();
    void fakeKey(std::uint8_t type, xcb_keycode_t keycode);
    void mapKeycode(xcb_keycode_t keycode, std::uint32_t keysym);

    std::mutex mutex_;
    std::unique_ptr<X11Windows> x_;
};

}  // namespace quillon::platform::linux_impl
