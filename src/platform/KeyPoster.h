#pragma once
// Synthetic key input into other applications: text carried by key events, and the paste
// shortcut. Events go to the window that has the keyboard focus, so callers re-check their
// target just before posting.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/TerminalApplications.h"

namespace quillon::platform {

// One key event that carries text instead of a key: the text appears when the key goes down.
struct UnicodeKeyEvent {
    enum class Type { keyDown, keyUp };
    Type type = Type::keyDown;
    std::string text;         // UTF-8
    std::uint64_t flags = 0;  // modifier flags; always none for text events

    friend bool operator==(const UnicodeKeyEvent&, const UnicodeKeyEvent&) = default;
};

class KeyPoster {
public:
    enum class Outcome {
        posted,       // every event was posted
        notPosted,    // nothing was posted (no input service, text not typable here)
        interrupted,  // some events were posted, then posting failed
    };

    virtual ~KeyPoster() = default;
    // Posts the events in order for the application of `pid`; notPosted, with no key pressed, for
    // a text this poster cannot type so that exactly it shows.
    virtual Outcome postUnicodeEvents(const std::vector<UnicodeKeyEvent>& events, std::int32_t pid) = 0;
    // Presses and releases `key` in the focused window; false when nothing could be posted, and
    // always for a key that pastes no clipboard (noKnownKey, Shift+Insert) or for Ctrl+V into a
    // window whose class names a terminal, whose shell would read it as a control character,
    // unless its process is seen to hold no pseudo-terminal.
    virtual bool postPasteShortcut(PasteKey key) = 0;
    // Whether text typed into window `window` (RunningApplication::window) has not yet shown that
    // it was read there, so that text put in by another route now could land ahead of it. False
    // where nothing could show it (a window that takes no ping, past kUnreadTextBound, window 0)
    // and without an input service.
    virtual bool typedTextUnread(std::uint64_t window) = 0;
};

// The process-wide KeyPoster: installed once at start-up. Aborts when none was installed.
KeyPoster& keyPoster();
void setKeyPoster(std::shared_ptr<KeyPoster> instance);
bool hasKeyPoster();

}  // namespace quillon::platform
