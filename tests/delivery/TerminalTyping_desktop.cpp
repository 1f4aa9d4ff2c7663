// Typing into real terminals, idle, beside busy processes and stopped for a while during the
// typing, one text or two in a row: a text shows exactly as dictated, or it is refused and
// nothing of it shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CatTerminal.h"
#include "DashTerminal.h"
#include "TestFieldsApp.h"
#include "base/Text.h"
#include "base/UniqueHandle.h"
#include "platform/KeycodeChoice.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestKeyPoster.h"
#include "support/ChildProcess.h"
#include "support/XTestKeys.h"

namespace quillon::test {
namespace {

using platform::KeyPoster;
using platform::UnicodeKeyEvent;
using platform::linux_impl::XTestKeyPoster;
using Kind = CatTerminal::Kind;

// Eighty distinct characters: a text of the first n of them needs n keysyms mapped at once.
const std::string kDistinct =
    "这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可里后小么心多天而能好都然没日于起还"
    "发成事只作当想看文无开手十用主行方又如前所本见经头面";

// The server's keyboard mapping, every keysym of every keycode, as a client reads it.
std::vector<xcb_keysym_t> keyboardMapping() {
    UniqueCPtr<xcb_connection_t, xcb_disconnect> c(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(c.get())) return {};
    const xcb_setup_t* setup = xcb_get_setup(c.get());
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    UniqueCPtr<xcb_get_keyboard_mapping_reply_t, std::free> reply(
        xcb_get_keyboard_mapping_reply(c.get(), xcb_get_keyboard_mapping(c.get(), setup->min_keycode, count), nullptr));
    if (!reply) return {};
    const auto* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    return {syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get())};
}

// The keys of the user's layout: every keycode that names a keysym, with its columns.
std::map<std::uint8_t, std::vector<xcb_keysym_t>> layoutKeys() {
    UniqueCPtr<xcb_connection_t, xcb_disconnect> c(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(c.get())) return {};
    const xcb_setup_t* setup = xcb_get_setup(c.get());
    const auto mapping = keyboardMapping();
    const auto count = static_cast<std::size_t>(setup->max_keycode - setup->min_keycode + 1);
    const std::size_t per = mapping.size() / count;
    std::map<std::uint8_t, std::vector<xcb_keysym_t>> keys;
    for (std::size_t i = 0; per && i < mapping.size(); i += per) {
        const std::vector<xcb_keysym_t> columns(mapping.begin() + i, mapping.begin() + i + per);
        if (std::any_of(columns.begin(), columns.end(), [](xcb_keysym_t s) { return s != 0; }))
            keys.emplace(static_cast<std::uint8_t>(setup->min_keycode + i / per), columns);
    }
    return keys;
}

// The keys of `layout` as the keyboard mapping has them now.
std::map<std::uint8_t, std::vector<xcb_keysym_t>> nowOf(
    const std::map<std::uint8_t, std::vector<xcb_keysym_t>>& layout) {
    auto now = layoutKeys();
    std::erase_if(now, [&](const auto& key) { return !layout.count(key.first); });
    for (const auto& [keycode, columns] : layout) now.try_emplace(keycode);
    return now;
}

// Writes `typed` as the root window's record of typed keys, as any client of the display can.
void writeTypedKeysRecord(const platform::TypedKeys& typed) {
    UniqueCPtr<xcb_connection_t, xcb_disconnect> c(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(c.get())) return;
    const std::string name = "_QUILLON_TYPED_KEYS";
    UniqueCPtr<xcb_intern_atom_reply_t, std::free> atom(xcb_intern_atom_reply(
        c.get(), xcb_intern_atom(c.get(), 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    if (!atom) return;
    const auto values = platform::encodeTypedKeys(typed);
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root,
                        atom->atom, XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(values.size()), values.data());
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
}

// Processes that keep every core busy for as long as they live (a bounded loop each).
class BusyProcesses {
public:
    explicit BusyProcesses(int count) {
        for (int i = 0; i < count; ++i)
            loops_.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{"/bin/sh", "-c", "i=0; while [ $i -lt 100000000 ]; do i=$((i+1)); done"}));
    }

private:
    std::vector<std::unique_ptr<ChildProcess>> loops_;  // each killed when it goes
};

enum class Load { idle, busy, stopped };

class TerminalTyping : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        if (auto workspace = platform::linux_impl::X11Workspace::open()) platform::setWorkspace(workspace);
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !platform::hasWorkspace())
            GTEST_SKIP() << "no X display (run under scripts/test)";
        poster_ = XTestKeyPoster::open();
        ASSERT_TRUE(poster_) << "no XTEST";
    }
    void TearDown() override {
        if (poster_) poster_->clearTypedKeys();
    }

    // Types texts of 10, 25, 40 and 80 distinct characters into one terminal under `load`, each
    // followed by a key of the keyboard's own, and compares what the terminal's shell read.
    void typeEveryLength(Kind kind, Load load) {
        const std::unique_ptr<BusyProcesses> busy = load == Load::busy ? std::make_unique<BusyProcesses>(8) : nullptr;
        CatTerminal terminal("quillon-terminal-typing-out", kind);
        ASSERT_TRUE(terminal.waitUntilReading());
        ASSERT_TRUE(pumpUntil([&] { return keyboardFocusPid() == terminal.pid(); }))
            << "the terminal is active but never got the keyboard";
        struct Case {
            std::size_t length;
            std::chrono::milliseconds stopped;  // under Load::stopped
        };
        const Case cases[] = {{10, std::chrono::milliseconds(100)},
                              {25, std::chrono::milliseconds(300)},
                              {40, std::chrono::milliseconds(600)},
                              {80, std::chrono::milliseconds(1000)}};
        std::string shown;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.length) + " characters");
            const std::string text = text::prefixCharacters(kDistinct, c.length);
            const auto before = keyboardMapping();
            std::thread resume;
            if (load == Load::stopped) {
                ::kill(terminal.pid(), SIGSTOP);
                resume = std::thread([&] {
                    std::this_thread::sleep_for(c.stopped);
                    ::kill(terminal.pid(), SIGCONT);
                });
            }
            const auto outcome = poster_->postUnicodeEvents(
                {{UnicodeKeyEvent::Type::keyDown, text, 0}, {UnicodeKeyEvent::Type::keyUp, text, 0}}, terminal.pid());
            if (resume.joinable()) resume.join();
            const bool refused = outcome == KeyPoster::Outcome::notPosted;
            const auto after = keyboardMapping();

            // Once the terminal has read the key after the text, it has read the text too.
            XTestDriver keys;
            keys.tap(kXA, std::chrono::milliseconds(20));
            const std::string expected = shown + (refused ? "" : text) + "a";
            const bool read = pumpUntil([&] {
                const auto out = readFile(terminal.out()).value_or("");
                return std::count(out.begin(), out.end(), 'a') == std::count(expected.begin(), expected.end(), 'a');
            });
            const auto out = readFile(terminal.out()).value_or("");
            std::printf("[ measured ] %s, %s: %zu characters %s\n", kind == Kind::xterm ? "xterm" : "xfce4-terminal",
                        load == Load::idle   ? "idle"
                        : load == Load::busy ? "8 busy processes"
                                             : "stopped",
                        c.length,
                        refused           ? "refused"
                        : out == expected ? "typed exactly"
                                          : "typed WRONG");
            ASSERT_TRUE(read) << "the terminal never read the key after the text";
            EXPECT_NE(outcome, KeyPoster::Outcome::interrupted);
            if (c.length == 10) {
                EXPECT_FALSE(refused) << "a text one mapping holds is typed";
            }
            if (refused) {
                EXPECT_EQ(after, before) << "a refused text changed the keyboard mapping";
            }
            EXPECT_EQ(out, expected);
            shown = out;
        }
    }

    // Types two texts in a row into one terminal that reads none of their keys until both are
    // posted, then a key of the keyboard's own, and compares what the terminal's shell read: the
    // first text exactly, then the second exactly, or nothing of it when it was refused.
    void typeTwoWhileStopped(Kind kind) {
        CatTerminal terminal("quillon-terminal-two-texts-out", kind);
        ASSERT_TRUE(terminal.waitUntilReading());
        ASSERT_TRUE(pumpUntil([&] { return keyboardFocusPid() == terminal.pid(); }))
            << "the terminal is active but never got the keyboard";
        struct Case {
            std::string what;
            std::string first, second;
            bool together;  // one mapping of the spare keycodes holds both
            bool nextRun;   // the second typed by a poster of its own, as the program's next run would
        };
        // The pairs follow one another: each first text fits beside the text typed before it, and
        // the last pair fills the 19 spare keycodes of Xvfb exactly.
        const Case cases[] = {
            {"10 then 15 characters, 25 together", "别处总才场师书比住员", "九笑性通目华报立马命张活难神数", false,
             false},
            {"9 then 15 by the next run, 24 together", "这中大来上国个到说", "们为子和你地出道也时年得就那要", false,
             true},
            {"8 then 9 characters, 17 together", "以生会自着去之过", "家学对可里后小么心", true, false},
            {"10 then 14 sharing 5, 19 together", "多天而能好都然没日于", "没日于好都起还发成事只作当想", true, true},
        };
        // Alive to the end: a poster that goes empties the keycodes it typed with.
        const auto nextRun = XTestKeyPoster::open();
        ASSERT_TRUE(nextRun);
        const auto type = [&](const std::string& text, XTestKeyPoster& poster) {
            return poster.postUnicodeEvents(
                {{UnicodeKeyEvent::Type::keyDown, text, 0}, {UnicodeKeyEvent::Type::keyUp, text, 0}}, terminal.pid());
        };
        std::string shown;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ::kill(terminal.pid(), SIGSTOP);
            const auto first = type(c.first, *poster_);
            const auto between = keyboardMapping();
            const auto second = type(c.second, c.nextRun ? *nextRun : *poster_);
            const auto after = keyboardMapping();
            ::kill(terminal.pid(), SIGCONT);

            XTestDriver keys;
            keys.tap(kXA, std::chrono::milliseconds(20));
            const bool refused = second == KeyPoster::Outcome::notPosted;
            const std::string expected = shown + c.first + (refused ? "" : c.second) + "a";
            const bool read = pumpUntil([&] {
                const auto out = readFile(terminal.out()).value_or("");
                return std::count(out.begin(), out.end(), 'a') == std::count(expected.begin(), expected.end(), 'a');
            });
            const auto out = readFile(terminal.out()).value_or("");
            std::printf("[ measured ] %s stopped across two texts, %s: second %s, %s\n",
                        kind == Kind::xterm ? "xterm" : "xfce4-terminal", c.what.c_str(), refused ? "refused" : "typed",
                        out == expected ? "shown exactly" : "shown WRONG");
            ASSERT_TRUE(read) << "the terminal never read the key after the texts";
            EXPECT_EQ(first, KeyPoster::Outcome::posted);
            EXPECT_NE(second, KeyPoster::Outcome::interrupted);
            if (c.together) {
                EXPECT_FALSE(refused) << "two texts one mapping holds are both typed";
            }
            if (refused) {
                EXPECT_EQ(after, between) << "a refused text changed the keyboard mapping";
            }
            EXPECT_EQ(out, expected);
            shown = out;
        }
    }

    std::shared_ptr<XTestKeyPoster> poster_;
};

TEST_F(TerminalTyping, XtermShowsTheTextExactlyOrNothingOfIt) {
    for (const Load load : {Load::idle, Load::busy, Load::stopped}) {
        SCOPED_TRACE(static_cast<int>(load));
        typeEveryLength(Kind::xterm, load);
        if (HasFatalFailure()) return;
    }
}

TEST_F(TerminalTyping, VteTerminalShowsTheTextExactlyOrNothingOfIt) {
    for (const Load load : {Load::idle, Load::busy, Load::stopped}) {
        SCOPED_TRACE(static_cast<int>(load));
        typeEveryLength(Kind::vte, load);
        if (HasFatalFailure()) return;
    }
}

// Any client can write the record of typed keys, and a crash leaves one behind. A record that names
// the user's own keys, as the least recently used, leaves every one of them as it was through a
// text that needs every spare keycode and through the clearing at the program's end.
TEST_F(TerminalTyping, ARecordNamingTheUsersKeysChangesNoneOfThem) {
    const std::uint32_t userKeys[] = {0xff0d /* Return */, 0xff1b /* Escape */,    0xff08 /* BackSpace */,
                                      0x20 /* space */,    0xffe3 /* Control_L */, 0xffe1 /* Shift_L */};
    const auto layout = layoutKeys();
    platform::TypedKeys forged{1, {}};
    for (const auto keysym : userKeys) {
        const auto key =
            std::find_if(layout.begin(), layout.end(), [&](const auto& k) { return k.second[0] == keysym; });
        ASSERT_NE(key, layout.end()) << std::hex << keysym;
        forged.keys[key->first] = {keysym, 0};
    }
    CatTerminal terminal("quillon-terminal-forged-record-out", Kind::xterm);
    ASSERT_TRUE(terminal.waitUntilReading());
    ASSERT_TRUE(pumpUntil([&] { return keyboardFocusPid() == terminal.pid(); }))
        << "the terminal is active but never got the keyboard";
    writeTypedKeysRecord(forged);

    // As many distinct characters as Xvfb has spare keycodes.
    const std::string text = text::prefixCharacters(kDistinct, 19);
    const auto outcome = poster_->postUnicodeEvents(
        {{UnicodeKeyEvent::Type::keyDown, text, 0}, {UnicodeKeyEvent::Type::keyUp, text, 0}}, terminal.pid());
    EXPECT_EQ(outcome, KeyPoster::Outcome::posted);
    EXPECT_EQ(nowOf(layout), layout) << "typing remapped a key of the user's";
    XTestDriver keys;
    keys.tap(kXA, std::chrono::milliseconds(20));
    EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()).value_or("").ends_with("a"); }));
    EXPECT_EQ(readFile(terminal.out()), text + "a");

    poster_->clearTypedKeys();
    EXPECT_EQ(nowOf(layout), layout) << "clearing emptied a key of the user's";
}

// rxvt-unicode answers a ping once it has read the keys sent before it. Three texts into it while
// it reads nothing, the third needing keycodes the first was typed with: the third is refused
// untouched, and typed once the terminal has read the first two.
TEST_F(TerminalTyping, ATextIsNotTypedOverKeysAStoppedTerminalHasNotRead) {
    CatTerminal terminal("quillon-terminal-three-texts-out", Kind::urxvt);
    ASSERT_TRUE(terminal.waitUntilReading());
    ASSERT_TRUE(pumpUntil([&] { return keyboardFocusPid() == terminal.pid(); }))
        << "the terminal is active but never got the keyboard";
    const auto type = [&](const std::string& text) {
        return poster_->postUnicodeEvents(
            {{UnicodeKeyEvent::Type::keyDown, text, 0}, {UnicodeKeyEvent::Type::keyUp, text, 0}}, terminal.pid());
    };
    // Ten and nine characters fill the 19 spare keycodes; the third's five take the first's.
    const std::string first = "别处总才场师书比住员", second = "九笑性通目华报立马", third = "命张活难神";
    ::kill(terminal.pid(), SIGSTOP);
    EXPECT_EQ(type(first), KeyPoster::Outcome::posted);
    EXPECT_EQ(type(second), KeyPoster::Outcome::posted);
    const auto before = keyboardMapping();
    EXPECT_EQ(type(third), KeyPoster::Outcome::notPosted) << "typed over keys the terminal had not read";
    EXPECT_EQ(keyboardMapping(), before) << "a refused text changed the keyboard mapping";
    ::kill(terminal.pid(), SIGCONT);
    XTestDriver keys;
    keys.tap(kXA, std::chrono::milliseconds(20));
    EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()).value_or("").ends_with("a"); }));
    EXPECT_EQ(readFile(terminal.out()), first + second + "a");

    // The terminal has answered: the first's keycodes are free again.
    EXPECT_EQ(type(third), KeyPoster::Outcome::posted);
    keys.tap(kXA, std::chrono::milliseconds(20));
    EXPECT_TRUE(pumpUntil([&] { return readFile(terminal.out()).value_or("").ends_with(third + "a"); }));
    EXPECT_EQ(readFile(terminal.out()), first + second + "a" + third + "a");
}

// Konsole (Qt 5) sends its answer to a ping to the root window's own structure, not to its
// children's. Two texts into it fill the spare keycodes; once its shell has run the line they make,
// it has answered, and a text into xterm that needs the first one's keycodes is typed there.
TEST_F(TerminalTyping, KonsolesAnswerIsHeardAndFreesTheKeycodesItRead) {
    DashTerminal konsole;
    ASSERT_TRUE(konsole.waitUntilReading()) << "Konsole never came up with dash reading";
    const auto type = [&](const std::string& text, pid_t pid) {
        return poster_->postUnicodeEvents(
            {{UnicodeKeyEvent::Type::keyDown, text, 0}, {UnicodeKeyEvent::Type::keyUp, text, 0}}, pid);
    };
    // Ten distinct characters and nine: the 19 spare keycodes of Xvfb. Together a command.
    const std::string first = "touch 别处总才", second = "九笑性通目华报立马", third = "命张活难神";
    ASSERT_EQ(type(first, konsole.pid()), KeyPoster::Outcome::posted);
    ASSERT_EQ(type(second, konsole.pid()), KeyPoster::Outcome::posted);
    XTestDriver keys;
    keys.tap(kXReturn, std::chrono::milliseconds(20));
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(konsole.folder() + "/别处总才九笑性通目华报立马"); }))
        << "Konsole's shell never ran the typed line";
    const auto front = platform::workspace().frontmostApplication();
    ASSERT_TRUE(front && front->pid == konsole.pid());
    EXPECT_FALSE(poster_->typedTextUnread(front->window)) << "Konsole's answer was not heard";

    CatTerminal xterm("quillon-terminal-after-konsole-out", Kind::xterm);
    ASSERT_TRUE(xterm.waitUntilReading());
    ASSERT_TRUE(pumpUntil([&] { return keyboardFocusPid() == xterm.pid(); }))
        << "the terminal is active but never got the keyboard";
    EXPECT_EQ(type(third, xterm.pid()), KeyPoster::Outcome::posted) << "the keycodes Konsole read stayed blocked";
    keys.tap(kXA, std::chrono::milliseconds(20));
    EXPECT_TRUE(pumpUntil([&] { return readFile(xterm.out()).value_or("").ends_with("a"); }));
    EXPECT_EQ(readFile(xterm.out()), third + "a");
}

TEST_F(TerminalTyping, TwoTextsIntoAStoppedXtermNeverMixTheirCharacters) {
    typeTwoWhileStopped(Kind::xterm);
}

TEST_F(TerminalTyping, TwoTextsIntoAStoppedVteTerminalNeverMixTheirCharacters) {
    typeTwoWhileStopped(Kind::vte);
}

}  // namespace
}  // namespace quillon::test
