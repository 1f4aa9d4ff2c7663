#pragma once
// Text delivery into another application's focused field: the target snapshot and its
// re-check, Unicode typing, accessibility insertion, copy only, and the clipboard paste with
// verification and restore. Stateless operations over the platform ports; main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/PasteboardLease.h"
#include "delivery/PendingDelivery.h"
#include "delivery/TargetSnapshot.h"
#include "delivery/TargetWait.h"
#include "platform/Accessibility.h"
#include "platform/KeyPoster.h"
#include "platform/TerminalApplications.h"

namespace quillon::Injector {

// Hosts whose web text areas take typed text better than inserted text.
inline const std::vector<std::string> kWebEditorHosts = {"com.apple.Safari", "com.orvane.superagent"};
// Applications that always get typed text.
inline const std::vector<std::string> kUnicodeTypingApps = {"com.openai.codex", "com.tencent.xinWeChat"};

constexpr std::size_t kMaxChunkUnits = 20;
constexpr std::size_t kMaxTypedUnits = 20000;
constexpr std::size_t kMaxVerifiedValueUnits = 1000000;
constexpr Millis kVerifyInterval{50};
// The first look at a pasted field: time for the target to fetch the clipboard undisturbed.
constexpr Millis kFirstVerifyDelay{600};
// How long after the paste keys the field is watched: long enough for a busy application to
// show the text, short enough that a user who sees nothing land is told where the text is while
// still looking. A look that began before it may end past it, by its calls' time limits.
constexpr Millis kVerifyWatch{4000};
// After the watch, a paste that lands late (a busy or stopped target) still gives the user's
// clipboard back: the field is looked at this long after the last look answered, until this long
// after the paste keys.
constexpr Millis kLateWatch{30000};
constexpr Millis kLateWatchInterval{300};
// How long the paste keys wait, at most, for a target that asks a new clipboard owner for its
// types and drops a paste key that comes before the answer (GNOME Terminal): it asks within
// milliseconds on an idle desktop and a few hundred on a busy one.
constexpr Millis kNewOwnerAskWait{1000};
// Looks at a field after an accessibility insertion, for an application that applies the edit
// a moment after it answered: at most this many, this far apart.
constexpr int kInsertionLooks = 4;
constexpr Millis kInsertionLookInterval{25};
// How long one delivery waits, in all its checks together, for a target that leaves its reads
// unanswered: a busy desktop (a build, a video call) has an application answer after the
// accessibility call's time limit, and a late answer is slow, not a changed target. Five limits
// of AT-SPI's 500 ms, and still under the 3 s or so after which a user who sees nothing land
// takes the dictation for hung and starts typing or clicking elsewhere.
constexpr Millis kTargetAnswerBound{2500};
// At most this many unanswered looks per check: a read that comes back unanswered at once (no
// service at all) is not waited for.
constexpr int kTargetAnswerLooks = 6;
// A lone Alt, the shortcut's own tap among them, opens the menu bar of Firefox and Qt
// applications (F10 that of GTK ones), and a busy one gives the field the focus back up to a second later: the check
// looks again this often while a menu holds the focus, within the same bound.
constexpr Millis kMenuLookInterval{100};
// The most looks within the bound, menus included, should the clock not move between them.
constexpr int kTargetMenuLooks = static_cast<int>(kTargetAnswerBound / kMenuLookInterval) + kTargetAnswerLooks;

// Outcome of a direct route.
enum class DirectResult : std::uint8_t {
    notAttempted = 0,  // nothing was sent; another route may be tried
    submitted = 1,     // posted or set; nobody has seen the text appear
    uncertain = 2,     // gave up at the last step; deliver nothing more automatically
    shown = 3,         // set, and the field shows the text
    ignored = 4,       // set, the application said yes, and the field did not change: another route may be tried
};

// What the clipboard route did.
enum class PasteOutcome : std::uint8_t {
    notDispatched,  // nothing was pasted
    watched,        // pasted; the field is watched and the user's clipboard comes back once it shows the text
    unwatched,      // pasted into a field nobody can watch: the text stays on the clipboard
    abandoned,      // the wait before the keys was ended (a quit): no key went out, the user's clipboard is back
    waiting,        // the keys wait for the target on the main queue; the completion hears the rest
};
// Told on the main thread once a paste has gone out, or could not.
using PasteDone = std::function<void(PasteOutcome)>;

// ---- Target snapshot ----
// The front application with its focused element and selection; nothing without trust or
// without a front application. An unreadable focus gives an application-level snapshot; a menu
// of the application holding the focus gives the field the menu took it from, or, when it named
// none, a snapshot without element that no route writes to.
std::optional<TargetSnapshot> captureTarget();
// The focused element of `pid`, accepted only while that process is in front. When nothing
// is accepted, `unanswered` (if given) tells whether a read went unanswered in time or a menu
// holds the focus for now. A read the application leaves unanswered is not replaced by what the
// desktop heard of its focus earlier.
std::optional<platform::AccessibleElement> focusedElement(std::int32_t pid, bool* unanswered = nullptr);
std::optional<platform::TextRange> selectedRange(const platform::AccessibleElement& element);
// "AXRole", "AXSubrole", "AXValue" or "AXSelectedText" of the element; nothing otherwise.
std::optional<std::string> stringAttribute(std::string_view attribute, const platform::AccessibleElement& element);
std::optional<std::string> axValue(const platform::AccessibleElement& element);
// A non-secure text area inside a web area (within 64 elements) of a listed web-editor host.
bool isWebEditor(const platform::AccessibleElement& element, const std::optional<std::string>& bundleIdentifier);
// A terminal emulator, by its captured focused element's role, or, where that says nothing, the
// pseudo-terminal its process held or its window class (platform::isTerminalWindow): a line end or
// another control character there could run a command, and Ctrl+V reaches its shell.
bool isTerminalTarget(const TargetSnapshot& target);
// The target's paste key, told the same way.
platform::PasteKey pasteKeyOf(const TargetSnapshot& target);
// Whether delivery may still go to the target: the same application in front, the same element
// focused, and the captured selection unchanged. A target that leaves a read unanswered, or whose
// menu holds the field's focus, is asked again until kTargetAnswerBound has passed since the
// delivery's first look (`wait`, shared by the delivery's checks; without one, since this
// check's own); one that does not answer with its field focused in that time counts as changed,
// and `wait` records that the delivery gave up on it.
bool isTargetUnchanged(const TargetSnapshot& target, TargetWait* wait = nullptr);
// The part of that check that can change in the last moment before a write: the same
// application in front and the same element focused. The selection is not read again.
bool isTargetStillFocused(const TargetSnapshot& target, TargetWait* wait = nullptr);
// The last look before keys go out, after every slow read: the same application in front now,
// in the window captured where both windows are named (one process may own many windows, as
// every GNOME Terminal window is gnome-terminal-server's), and no key or click of the user's
// since the capture. Keys land wherever the focus is when the
// target gets to them, behind whatever the user did meanwhile.
bool mayPostKeys(const TargetSnapshot& target);

// ---- Typing, insertion, copy ----
bool prefersUnicodeTyping(const std::optional<TargetSnapshot>& target);
// Whether the text holds a C0 or C1 control character or DEL (CR and LF among them): typing
// refuses such a text.
bool containsControlCharacter(std::string_view text);
// What a terminal would act on in a text instead of showing it.
enum class TerminalControls : std::uint8_t {
    none,
    lineBreaks,  // line ends only (LF, CR, U+0085, U+2028, U+2029): each could run a command
    other,       // another control character (ESC, TAB, Ctrl+C, DEL...), line ends or not
};
TerminalControls terminalControls(std::string_view text);
// Whole characters in chunks of at most 20 UTF-16 units; nothing when the text cannot be typed.
std::optional<std::vector<std::string>> unicodeChunks(std::string_view text);
// Key-down, key-up per chunk, each carrying the chunk and no modifiers.
std::optional<std::vector<platform::UnicodeKeyEvent>> makeUnicodeEvents(std::string_view text);
// The routes check the target within the delivery's `wait` (their own when none is given); a
// route whose check gave up waiting writes nothing and answers notAttempted.
DirectResult typeUnicode(const std::string& text, const TargetSnapshot& target, TargetWait* wait = nullptr);
DirectResult insertViaAccessibility(const std::string& text, const TargetSnapshot& target, TargetWait* wait = nullptr);
// Puts the text with the concealed marker on the clipboard; whether the text was written.
bool copyToClipboard(const std::string& text);
// The same on the primary selection, for a terminal that pastes only that.
bool copyToPrimarySelection(const std::string& text);

// ---- Comparing a field's text ----
// A field's text the way its application presents it to the user: the characters toolkits add
// to their accessible text (U+FEFF, and U+FFFC standing for embedded objects) left out, and
// every line end (CR LF, CR, U+2028, U+2029) as a line feed. Both sides of a comparison go
// through it, so a field is judged by what it shows, not by how its toolkit spells it.
std::string presentedText(std::string_view text);
bool presentsSameText(std::string_view a, std::string_view b);

// ---- Clipboard paste ----
// The field's value once `text` replaces `range` (UTF-16 units) of `current`; nothing when the
// range lies outside the value or the value would not change.
std::optional<std::string> expectedValueAfterInsert(std::string_view text, std::string_view current,
                                                    const platform::TextRange& range);
// Writes the text and presses `key`; false when either failed.
bool writeAndPaste(const std::string& text, platform::PasteKey key);
// writeAndPaste while trusted; otherwise copy only, with a line for the user on standard error.
bool paste(const std::string& text, platform::PasteKey key = platform::PasteKey::controlV);
// How the watch of a paste ended without the field ever showing the text.
struct UnseenPaste {
    std::string reason;    // time_spent, front_changed, other_element, focus_lost, clipboard_changed
    bool textOnClipboard;  // the clipboard still holds the text: the user is to be told where it is
};
// Called on the main thread when the watch of a paste ends unseen.
using PasteUnseen = std::function<void(const UnseenPaste&)>;
// Pastes into the target and, when the field can be verified, restores the user's clipboard
// once the field shows the pasted text; a terminal's field counts as showing it once its screen
// holds the text once more than before the paste. A watch that ends without seeing the text
// leaves it on the clipboard and tells `unseen` (without one, a "[paste] watch_ended_unseen"
// line goes to standard error). A watch that ran out of time goes on until kLateWatch, and the
// user's clipboard still comes back once the field shows the whole text, while the clipboard
// holds it; a fetch of the text by the target is no landing. No look at the field waits on this
// thread, and none starts while the one before it is unanswered.
// `done` (if given) hears how the paste went, as this returns it, before it returns; except for a
// target that asks the new clipboard owner first (GNOME Terminal): its keys wait on the main
// queue until it has asked, within kNewOwnerAskWait, this returns `waiting`, `pending` (if given)
// gets the handle that tells the wait and can end it, and `done` hears the rest later. The keys
// go out after the wait, whether the target asked or the limit passed, only while the captured
// window and field are still the target's, read again within what is left of the delivery's
// kTargetAnswerBound; otherwise `done` hears notDispatched and the text stays on the clipboard.
// `wait` must live until `done` is told (the caller's `done` may own it).
PasteOutcome pasteAndVerify(const std::string& text, const TargetSnapshot& target, TargetWait* wait = nullptr,
                            PasteUnseen unseen = nullptr, PasteDone done = nullptr, PendingDelivery* pending = nullptr);

}  // namespace quillon::Injector
