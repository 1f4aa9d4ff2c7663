#include "platform/linux/XTestKeyPoster.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "platform/KeyboardMapping.h"
#include "platform/KeycodeChoice.h"
#include "platform/OwnKeyInjection.h"
#include "platform/TerminalApplications.h"
#include "platform/linux/PseudoTerminalMaster.h"

namespace quillon::platform::linux_impl {

namespace {

template <typename Reply>
using ReplyPtr = UniqueCPtr<Reply, std::free>;

constexpr std::uint32_t kControlL = 0xffe3, kShiftL = 0xffe1, kAltL = 0xffe9, kLetterV = 0x0076;
constexpr auto kModifierWait = std::chrono::milliseconds(1000);
constexpr auto kModifierPoll = std::chrono::milliseconds(10);
// How long a question whether a window has read its text waits for the window's answer.
constexpr auto kAnswerWait = std::chrono::milliseconds(200);
constexpr auto kAnswerPoll = std::chrono::milliseconds(10);
// The root window's record of the keycodes typing mapped and of the texts that used them last,
// shared by every poster on the display: a program that ended without clearing them (a crash)
// leaves them to the next to use and clear.
constexpr const char* kTypedKeysProperty = "_QUILLON_TYPED_KEYS";
constexpr const char* kProtocols = "WM_PROTOCOLS";
constexpr const char* kPing = "_NET_WM_PING";

// Whether `window` lists _NET_WM_PING among its WM_PROTOCOLS.
bool takesPing(X11Windows& x, xcb_window_t window) {
    xcb_connection_t* c = x.connection();
    const xcb_atom_t protocols = x.atom(kProtocols), ping = x.atom(kPing);
    if (protocols == XCB_ATOM_NONE || ping == XCB_ATOM_NONE) return false;
    UniqueCPtr<xcb_get_property_reply_t, std::free> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!reply || reply->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const auto count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, ping) != atoms + count;
}

std::vector<char32_t> codePoints(const std::string& utf8) {
    const auto units = text::toUtf16(utf8);
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(cp);
    }
    return out;
}

// Settle time that lets every client reload a keymap of `size` changed keys (measured on Xvfb).
std::chrono::milliseconds settleTime(std::size_t size) {
    return std::chrono::milliseconds(size > 8 ? 100 : 50);
}

}  // namespace

struct XTestKeyPoster::Keymap {
    platform::KeyboardMapping mapping;
    // Keycodes that the record names and that still show what typing mapped there.
    platform::TypedKeys typed;
    std::vector<xcb_keycode_t> spare;  // keycodes without any keysym, or typed ones

    // The keyboard's own keycode for `keysym`, never one typing mapped: that one names its
    // character only until typing maps another there, and a client still behind reads it with
    // whatever keymap it has.
    xcb_keycode_t keycodeOf(std::uint32_t keysym) const {
        const auto& m = mapping;
        for (std::size_t i = 0; m.perKeycode && i < m.keysyms.size(); i += m.perKeycode) {
            const auto keycode = static_cast<xcb_keycode_t>(m.min + i / m.perKeycode);
            if (m.keysyms[i] == keysym && !typed.keys.count(keycode)) return keycode;
        }
        return 0;
    }
};

std::shared_ptr<XTestKeyPoster> XTestKeyPoster::open() {
    auto x = X11Windows::open();
    if (!x) return nullptr;
    const auto* ext = xcb_get_extension_data(x->connection(), &xcb_test_id);
    if (!ext || !ext->present) return nullptr;
    return std::shared_ptr<XTestKeyPoster>(new XTestKeyPoster(std::move(x)));
}

XTestKeyPoster::~XTestKeyPoster() {
    clearTypedKeys();
}

XTestKeyPoster::Keymap XTestKeyPoster::readKeymap() {
    Keymap map;
    auto& m = map.mapping;
    xcb_connection_t* c = x_->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    m.min = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto recorded = readTypedKeys();
    ReplyPtr<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
    if (!reply) return map;
    m.perKeycode = reply->keysyms_per_keycode;
    const auto* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    m.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    ReplyPtr<xcb_get_modifier_mapping_reply_t> mods(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (mods) {
        const auto* codes = xcb_get_modifier_mapping_keycodes(mods.get());
        for (int i = 0; i < xcb_get_modifier_mapping_keycodes_length(mods.get()); ++i)
            if (codes[i]) m.modifiers.push_back(codes[i]);
    }
    // Keycodes another program has mapped since, and entries naming keys of the layout, are not
    // typing's.
    map.typed = platform::typingsOwnKeys(m, recorded);
    for (int k = 0; m.perKeycode && k < count; ++k) {
        const auto keycode = static_cast<xcb_keycode_t>(m.min + k);
        if (m.isEmpty(keycode) || map.typed.keys.count(keycode)) map.spare.push_back(keycode);
    }
    return map;
}

platform::TypedKeys XTestKeyPoster::readTypedKeys() {
    xcb_connection_t* c = x_->connection();
    const xcb_atom_t name = x_->atom(kTypedKeysProperty);
    if (name == XCB_ATOM_NONE) return {};
    // A header and three values a keycode, and no more keycodes than X has.
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, x_->root(), name, XCB_ATOM_CARDINAL, 0, 2 + 3 * 256), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()) / 4);
    return platform::decodeTypedKeys({values, length});
}

void XTestKeyPoster::recordTypedKeys(const platform::TypedKeys& typed) {
    xcb_connection_t* c = x_->connection();
    const xcb_atom_t name = x_->atom(kTypedKeysProperty);
    if (name == XCB_ATOM_NONE) return;
    if (typed.keys.empty()) {
        xcb_delete_property(c, x_->root(), name);
        return;
    }
    const auto values = platform::encodeTypedKeys(typed);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, x_->root(), name, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
}

bool XTestKeyPoster::sync() {
    xcb_connection_t* c = x_->connection();
    ReplyPtr<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return r && !xcb_connection_has_error(c);
}

void XTestKeyPoster::fakeKey(std::uint8_t type, xcb_keycode_t keycode) {
    xcb_test_fake_input(x_->connection(), type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void XTestKeyPoster::mapKeycode(xcb_keycode_t keycode, std::uint32_t keysym) {
    // Both levels carry the keysym, so an upper-case letter is not lowered without Shift.
    const xcb_keysym_t syms[2] = {keysym, keysym};
    xcb_change_keyboard_mapping(x_->connection(), 1, keycode, 2, syms);
}

void XTestKeyPoster::releaseHeldModifiers(const Keymap& map) {
    xcb_connection_t* c = x_->connection();
    std::vector<xcb_keycode_t> held;
    const auto deadline = std::chrono::steady_clock::now() + kModifierWait;
    for (;;) {
        held.clear();
        ReplyPtr<xcb_query_keymap_reply_t> keys(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
        if (!keys) return;
        for (const auto code : map.mapping.modifiers)
            if (keys->keys[code / 8] & (1u << (code % 8))) held.push_back(code);
        if (held.empty() || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kModifierPoll);
    }
    for (const auto code : held) fakeKey(XCB_KEY_RELEASE, code);
    if (!held.empty()) (void)sync();
}

KeyPoster::Outcome XTestKeyPoster::postUnicodeEvents(const std::vector<UnicodeKeyEvent>& events, std::int32_t pid) {
    std::lock_guard lock(mutex_);
    // Key events go to the focused window: post nothing when it is not the target's.
    const auto front = x_->frontWindow();
    if (!front || front->pid != pid) return Outcome::notPosted;

    std::vector<std::uint32_t> keysyms;
    for (const auto& e : events)
        if (e.type == UnicodeKeyEvent::Type::keyDown)
            for (const char32_t cp : codePoints(e.text)) keysyms.push_back(platform::characterKeysym(cp));
    const Keymap map = readKeymap();
    if (keysyms.empty()) return Outcome::notPosted;

    // One mapping of the spare keycodes for the whole text, sparing the last text's. A client
    // turns a keycode into a character with the keymap it has when it gets to the key, and Xlib
    // fetches a new keymap as soon as it reads the change's notice, maybe ahead of keys queued
    // before it: a remapped keycode would turn unread keys into the new characters. X never tells
    // when a client has read a key, so a text that cannot be typed so is left to another route,
    // with nothing mapped and nothing pressed.
    // Nor those of a text whose window has not shown yet that it read them.
    const auto choice = platform::chooseKeycodes(map.spare, map.typed, keysyms, unreadTexts());
    if (!choice) return Outcome::notPosted;

    OwnKeyInjection injecting;
    releaseHeldModifiers(map);
    typing_ = true;
    // A keycode that already names its character is left alone: each change makes every client
    // reload its keymap.
    for (const auto& [code, sym] : choice->remap) mapKeycode(code, sym);
    recordTypedKeys(choice->typed);
    const bool mapped = sync();
    std::this_thread::sleep_for(settleTime(std::set(keysyms.begin(), keysyms.end()).size()));
    for (const auto code : choice->presses) {
        fakeKey(XCB_KEY_PRESS, code);
        fakeKey(XCB_KEY_RELEASE, code);
    }
    pingAfterText(front->id, choice->typed.lastText);
    // The mapping stays: a client that gets to the keys late still finds their characters.
    return mapped && sync() ? Outcome::posted : Outcome::interrupted;
}

void XTestKeyPoster::pingAfterText(xcb_window_t window, std::uint32_t text) {
    if (!takesPing(*x_, window)) return;
    xcb_connection_t* c = x_->connection();
    // The answer goes to the root window for whoever listens to its children's structure, or, as
    // Qt 5 sends it (Konsole), to the root's own. SubstructureRedirect, which Qt names too, is the
    // window manager's alone.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, x_->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_client_message_event_t ping{};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = window;
    ping.type = x_->atom(kProtocols);
    // The window echoes these; the text's number stands where the window manager puts a time.
    ping.data.data32[0] = x_->atom(kPing);
    ping.data.data32[1] = text;
    ping.data.data32[2] = window;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
    unread_.pinged(text, window, std::chrono::steady_clock::now());
}

void XTestKeyPoster::readAnswers() {
    xcb_connection_t* c = x_->connection();
    const xcb_atom_t protocols = x_->atom(kProtocols), ping = x_->atom(kPing);
    while (auto* event = xcb_poll_for_event(c)) {
        UniqueCPtr<xcb_generic_event_t, std::free> owned(event);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->type != protocols || message->format != 32 || message->data.data32[0] != ping) continue;
        unread_.answered(message->data.data32[1], message->data.data32[2]);
    }
    for (const auto window : unread_.windows()) {
        UniqueCPtr<xcb_get_window_attributes_reply_t, std::free> alive(xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), nullptr));
        if (!alive) unread_.windowGone(window);
    }
    unread_.expire(std::chrono::steady_clock::now());
    if (unread_.empty()) {
        // Nothing to hear any more: the root window's other news would only pile up.
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c, x_->root(), XCB_CW_EVENT_MASK, &none);
    }
}

std::set<std::uint32_t> XTestKeyPoster::unreadTexts() {
    readAnswers();
    return unread_.texts();
}

bool XTestKeyPoster::typedTextUnread(std::uint64_t window) {
    std::lock_guard lock(mutex_);
    if (window == 0 || !unread_.unreadIn(window)) return false;
    // A window that reads its events answers within moments, even on a busy desktop: it gets that
    // long. After a round trip every answer the server has is in.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    for (;;) {
        (void)sync();
        readAnswers();
        if (!unread_.unreadIn(window) || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kAnswerPoll);
    }
    return unread_.unreadIn(window);
}

void XTestKeyPoster::clearTypedKeys() {
    std::lock_guard lock(mutex_);
    // A poster that has not typed leaves the keys alone: they may be another poster's, typing now.
    if (!typing_) return;
    typing_ = false;
    const Keymap map = readKeymap();
    for (const auto& [code, key] : map.typed.keys) mapKeycode(code, 0);
    recordTypedKeys({});
    if (!sync()) std::fprintf(stderr, "quillon: the spare keycodes could not be cleared again\n");
}

bool XTestKeyPoster::postPasteShortcut(PasteKey key) {
    std::lock_guard lock(mutex_);
    // xterm's keys paste the primary selection, and a terminal whose key is not known could read
    // any key as a control character.
    if (!pastesClipboard(key)) return false;
    const Keymap map = readKeymap();
    const auto control = map.keycodeOf(kControlL), v = map.keycodeOf(kLetterV);
    if (!control || !v) return false;
    // The caller named the key for its target; a terminal that came to the front meanwhile would
    // take Ctrl+V as a quoted insert. A name alone proves no terminal (terminatorX, an audio
    // program, is named like one, and its fields paste with Ctrl+V), nor does a pseudo-terminal
    // alone (an editor with a terminal pane holds one): a window named like a terminal is
    // refused unless its process is seen to hold none.
    const auto front = x_->frontWindow();
    if (key == PasteKey::controlV && front && isTerminalWindow(front->instance, front->wmClass) &&
        pseudoTerminalMasterOf(front->pid) != PseudoTerminalMaster::none)
        return false;
    // The second modifier: Shift in most terminals; Alt in rxvt-unicode, whose Meta it is.
    xcb_keycode_t second = 0;
    if (key == PasteKey::controlShiftV) second = map.keycodeOf(kShiftL);
    if (key == PasteKey::controlAltV) second = map.keycodeOf(kAltL);
    if (key != PasteKey::controlV && !second) return false;

    OwnKeyInjection injecting;
    releaseHeldModifiers(map);
    fakeKey(XCB_KEY_PRESS, control);
    if (second) fakeKey(XCB_KEY_PRESS, second);
    fakeKey(XCB_KEY_PRESS, v);
    fakeKey(XCB_KEY_RELEASE, v);
    if (second) fakeKey(XCB_KEY_RELEASE, second);
    fakeKey(XCB_KEY_RELEASE, control);
    return sync();
}

}  // namespace quillon::platform::linux_impl
