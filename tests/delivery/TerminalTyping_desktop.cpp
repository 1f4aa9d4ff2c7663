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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CatTerminal.h"
#include "TestFieldsApp.h"
#include "base/Text.h"
#include "base/UniqueHandle.h"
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

TEST_F(TerminalTyping, TwoTextsIntoAStoppedXtermNeverMixTheirCharacters) {
    typeTwoWhileStopped(Kind::xterm);
}

TEST_F(TerminalTyping, TwoTextsIntoAStoppedVteTerminalNeverMixTheirCharacters) {
    typeTwoWhileStopped(Kind::vte);
}

}  // namespace
}  // namespace quillon::test
