#pragma once
// Marks the moments in which this program posts synthetic key events itself (typing a
// text, pressing Ctrl+V), so that the global shortcut listener can tell them from the
// user's own keys. The X server hands injected events to listeners a little later, so
// the mark stays up for a short grace time after the last injection ends.
#include <chrono>

namespace quillon::platform {

class OwnKeyInjection {
public:
    // How long after an injection its events may still reach a listener.
    static constexpr std::chrono::milliseconds kGrace{250};

    OwnKeyInjection();
    ~OwnKeyInjection();
    OwnKeyInjection(const OwnKeyInjection&) = delete;
    OwnKeyInjection& operator=(const OwnKeyInjection&) = delete;

    // True while an injection runs in this process, or ended less than kGrace ago.
    static bool active();
};

}  // namespace quillon::platform
