#pragma once
// X keycodes (the evdev numbering of Xorg and Xvfb) to macOS virtual key codes, the form
// bindings are stored in. Keys are matched by position, so the table holds whatever the
// keyboard layout.
#include <cstdint>
#include <optional>

namespace quillon::platform::linux_impl {

// Codes given to keys without a counterpart start here (128 + the X keycode), so they are
// told apart from one another yet never pass as a supported key.
inline constexpr std::uint16_t kUnmappedKeyBase = 128;

// The macOS key code of an X keycode; nothing for the lock keys (Caps, Num, Scroll Lock),
// which are dropped: they toggle a state rather than take part in a shortcut.
std::optional<std::uint16_t> macKeyCodeForXKeycode(std::uint8_t xKeycode);

}  // namespace quillon::platform::linux_impl
