#pragma once
// Key input through the XTEST extension. X has no "key event carrying a string": each
// character's keysym is mapped onto a spare keycode and that key is pressed. A client reads a
// key's symbol only when it gets to the key, from the keymap of that moment, and X never tells
// when that was: a text is typed only when one mapping of the spare keycodes holds all its
// characters, with settle time before its keys, and none of the keycodes the text before used
// (see KeycodeChoice.h); any other is refused untouched. The mapping stays until typing needs
// the keycodes again, or the poster is told to clear them (at the program's end) or goes. Every
// change of the mapping makes every X client reload its keymap. The root window records which
// keycodes typing mapped and which texts used them; keys pressed by name (the paste shortcut)
// are never those. A window that takes _NET_WM_PING answers a ping only once it has read the
// events sent before it: after each text its window is pinged, and until it answers, that text's
// keycodes are not mapped anew, for kUnreadTextBound at most (see UnreadTexts.h). xterm takes no
// ping: there only the last text's are spared.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "platform/KeyPoster.h"
#include "platform/KeycodeChoice.h"
#include "platform/UnreadTexts.h"
#include "platform/linux/X11Windows.h"

namespace quillon::platform::linux_impl {

class XTestKeyPoster final : public KeyPoster {
public:
    // Nothing without an X server with the XTEST extension.
    static std::shared_ptr<XTestKeyPoster> open();
    ~XTestKeyPoster() override;
    XTestKeyPoster(const XTestKeyPoster&) = delete;
    XTestKeyPoster& operator=(const XTestKeyPoster&) = delete;

    Outcome postUnicodeEvents(const std::vector<UnicodeKeyEvent>& events, std::int32_t pid) override;
    bool postPasteShortcut(PasteKey key) override;
    bool typedTextUnread(std::uint64_t window) override;
    // Empties the spare keycodes that typed text left mapped, this run or one that ended without
    // clearing them; those another program has mapped since are left alone. For the program's
    // orderly end: keys posted a moment before may then name nothing for a client still behind.
    void clearTypedKeys();

private:
    explicit XTestKeyPoster(std::unique_ptr<X11Windows> x) : x_(std::move(x)) {}

    struct Keymap;
    Keymap readKeymap();
    // The keycodes, with their keysyms and last texts, that the root window records as mapped for
    // typing; nothing without a record.
    platform::TypedKeys readTypedKeys();
    // Replaces that record; one without keycodes removes it.
    void recordTypedKeys(const platform::TypedKeys& typed);
    // Waits a moment for the user to let go of held modifiers, then releases what is still held.
    void releaseHeldModifiers(const Keymap& map);
    bool sync();
    void fakeKey(std::uint8_t type, xcb_keycode_t keycode);
    void mapKeycode(xcb_keycode_t keycode, std::uint32_t keysym);
    // Pings `window` after the keys of text `text`, when it takes pings.
    void pingAfterText(xcb_window_t window, std::uint32_t text);
    // Takes in the answers that came, and forgets the texts of windows that are gone and those
    // left unanswered past kUnreadTextBound.
    void readAnswers();
    // The texts whose window has not yet answered the ping sent after their keys, once the
    // answers that came are read.
    std::set<std::uint32_t> unreadTexts();

    std::mutex mutex_;
    std::unique_ptr<X11Windows> x_;
    bool typing_ = false;  // this poster has typed since it last cleared the keycodes
    // The texts pinged and not answered yet, with the window each was typed into.
    platform::UnreadTexts unread_;
};

}  // namespace quillon::platform::linux_impl
