// The clipboard route: saving the user's clipboard, the expected field value, the paste and
// the verification that restores the clipboard only while the program still owns it.
#include <gtest/gtest.h>

#include <algorithm>

#include "DeliveryFixture.h"
#include "app/DeliveryDecision.h"
#include "base/Text.h"
#include "platform/UserInputCount.h"
#include "support/DeliverAtOnce.h"

namespace quillon::test {
namespace {

using platform::Pasteboard;
using platform::PasteboardItem;
using platform::TextRange;

TEST(ExpectedValueAfterInsert, Table) {
    struct Case {
        const char* text;
        const char* current;
        TextRange range;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"世界", "你好", {2, 0}, "你好世界"},
        {"好", "你好", {1, 1}, std::nullopt},  // unchanged
        {"好", "你好", {10, 0}, std::nullopt},
        {"好", "你好", {1, 2}, std::nullopt},
        {"好", "你好", {-1, 0}, std::nullopt},
        {"好", "你好", {0, -1}, std::nullopt},
        {"中", "😀x", {2, 1}, "😀中"},         // after a surrogate pair
        {"中", "😀x", {1, 0}, std::nullopt},  // inside a surrogate pair
        {"a", "", {0, 0}, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " into " + c.current);
        EXPECT_EQ(Injector::expectedValueAfterInsert(c.text, c.current, c.range), c.expected);
    }
    const std::string huge(1000001, 'a');
    EXPECT_FALSE(Injector::expectedValueAfterInsert("b", huge, {0, 0}));
    EXPECT_TRUE(Injector::expectedValueAfterInsert("b", huge.substr(1), {0, 0}));
}

// A field's text as its application presents it: characters toolkits add and line-end spellings
// do not make two texts differ.
TEST(PresentedText, Table) {
    struct Case {
        const char* name;
        const char* accessible;  // what the toolkit's accessible text reads
        const char* page;        // what the application itself holds
        bool same;
    };
    const std::vector<Case> cases = {
        {"U+FEFF after an emoji (Firefox)", "请把周报发给张伟 OK 👍\uFEFF。", "请把周报发给张伟 OK 👍。", true},
        {"embedded object", "图\uFFFC在这里", "图在这里", true},
        {"CR LF", "第一行\r\n第二行", "第一行\n第二行", true},
        {"lone CR", "第一行\r第二行", "第一行\n第二行", true},
        {"line separator", "第一行\u2028第二行", "第一行\n第二行", true},
        {"paragraph separator", "第一行\u2029第二行", "第一行\n第二行", true},
        {"CR LF against CR", "a\r\nb", "a\rb", true},
        {"a character missing", "请把周报发给张伟 OK 。", "请把周报发给张伟 OK 👍。", false},
        {"two line ends are not one", "a\n\nb", "a\r\nb", false},
        {"a space is no line end", "a b", "a\nb", false},
        {"a zero-width space stays", "a\u200Bb", "ab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Injector::presentsSameText(c.accessible, c.page), c.same);
        EXPECT_EQ(Injector::presentsSameText(c.page, c.accessible), c.same);
    }
    EXPECT_EQ(Injector::presentedText("x\r\n\uFEFF\uFFFCy\u2028"), "x\ny\n");
}

class PasteboardLeaseTest : public DeliveryFixture {
protected:
    const std::string binary{"\x00\x01\xff", 3};
    std::vector<PasteboardItem> userClipboard() {
        return {{{Pasteboard::kTextType, "原剪贴板"}, {"application/x-quillon-test", binary}}};
    }
};

TEST_F(PasteboardLeaseTest, RestoresEveryTypeOnceWhileOwned) {
    board().setItems(userClipboard());
    auto lease = Injector::PasteboardLease::create(board());
    ASSERT_TRUE(lease);
    ASSERT_TRUE(Injector::copyToClipboard("听写"));
    lease->markOwned("听写", board().changeCount());
    EXPECT_TRUE(lease->ownsPasteboard());
    EXPECT_TRUE(lease->restore(true));
    EXPECT_EQ(board().items(), userClipboard());
    EXPECT_FALSE(lease->restore(true));
    EXPECT_EQ(board().items(), userClipboard());
}

TEST_F(PasteboardLeaseTest, NoRestoreWhenNotWantedOrOwnershipLost) {
    board().setItems(userClipboard());
    auto lease = Injector::PasteboardLease::create(board());
    ASSERT_TRUE(lease);
    EXPECT_FALSE(lease->restore(true));  // never owned
    ASSERT_TRUE(Injector::copyToClipboard("听写"));
    lease->markOwned("听写", board().changeCount());
    EXPECT_FALSE(lease->restore(false));
    board().setItems({{{Pasteboard::kTextType, "newer"}}});
    EXPECT_FALSE(lease->restore(true));
    EXPECT_EQ(board().string(), "newer");
    // Same text written again by someone else: the count tells it apart.
    board().setItems({{{Pasteboard::kTextType, "听写"}}});
    EXPECT_FALSE(lease->ownsPasteboard());
}

TEST_F(PasteboardLeaseTest, EmptyClipboardComesBackEmpty) {
    auto lease = Injector::PasteboardLease::create(board());
    ASSERT_TRUE(lease);
    EXPECT_TRUE(lease->items().empty());
    ASSERT_TRUE(Injector::copyToClipboard("听写"));
    lease->markOwned("听写", board().changeCount());
    EXPECT_TRUE(lease->restore(true));
    EXPECT_TRUE(board().items().empty());
}

TEST_F(PasteboardLeaseTest, SaveFails) {
    struct Case {
        const char* name;
        std::function<void(PasteboardLeaseTest&)> setup;
    };
    const std::vector<Case> cases = {
        {"type without data", [](auto& t) { t.board().setUnavailableType("application/x-quillon-test"); }},
        {"over 16 MiB",
         [](auto& t) {
             t.board().setItems(
                 {{{"a", std::string(8 * 1024 * 1024, 'a')}}, {{"b", std::string(8 * 1024 * 1024 + 1, 'b')}}});
         }},
        {"changed while read",
         [](auto& t) {
             t.board().onDataRead([&t] {
                 t.board().onDataRead(nullptr);
                 t.board().setItems({{{Pasteboard::kTextType, "copied meanwhile"}}});
             });
         }},
        {"out of time", [](auto& t) { t.board().onDataRead([&t] { t.loop().manualClock().advance(Millis{2000}); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        c.setup(*this);
        EXPECT_FALSE(Injector::PasteboardLease::create(board()));
        board().onDataRead(nullptr);
    }
}

TEST_F(PasteboardLeaseTest, ExactlySixteenMiBIsKept) {
    board().setItems({{{"a", std::string(16 * 1024 * 1024 - 1, 'a')}, {"b", "b"}}});
    EXPECT_TRUE(Injector::PasteboardLease::create(board()));
}

class PasteAndVerifyTest : public PasteboardLeaseTest {
protected:
    PasteAndVerifyTest() {
        board().setItems(userClipboard());
        // The target application pastes what is on the clipboard into its field.
        keys().onPaste([this] {
            auto& field = ax().node("field");
            const auto text = board().string().value_or("");
            field.value =
                *text::replaceUtf16Range(*field.value, field.selection->location, field.selection->length, text);
            field.selection = TextRange{field.selection->location + (std::int64_t)text::utf16Length(text), 0};
        });
    }
    // Lets the verification, the late watch included, run its course on the virtual clock.
    void runVerification() { home.loop().advance(Injector::kLateWatch + Millis{1000}); }
};

TEST_F(PasteAndVerifyTest, ConfirmedPasteRestoresTheUserClipboard) {
    const auto target = capture();
    ASSERT_EQ(Injector::pasteAndVerify("世界", target), Injector::PasteOutcome::watched);
    EXPECT_EQ(keys().pasteCount(), 1);
    EXPECT_EQ(ax().node("field").value, "你好世界");
    EXPECT_EQ(board().string(), "世界");
    home.loop().advance(Injector::kFirstVerifyDelay);
    EXPECT_EQ(board().items(), userClipboard());
    EXPECT_EQ(home.loop().pendingCount(), 0u);
}

// A field that never shows the text is watched every kVerifyInterval until kVerifyWatch after the
// paste keys, then more slowly until kLateWatch, then no more; the text stays on the clipboard.
TEST_F(PasteAndVerifyTest, FieldThatNeverShowsTheTextIsWatchedUntilTheWatchEnds) {
    keys().onPaste(nullptr);
    const auto target = capture();
    std::vector<MonoTime> reads;
    ax().onValueRead([&](const std::string&, int) { reads.push_back(loop().clock().now()); });
    const auto pasted = loop().clock().now();
    ASSERT_EQ(Injector::pasteAndVerify("世界", target), Injector::PasteOutcome::watched);
    runVerification();
    ASSERT_GT(reads.size(), 2u);
    EXPECT_EQ(reads[1] - pasted, Injector::kFirstVerifyDelay);
    const auto lastInWatch =
        std::find_if(reads.rbegin(), reads.rend(), [&](MonoTime t) { return t - pasted < Injector::kVerifyWatch; });
    ASSERT_NE(lastInWatch, reads.rend());
    EXPECT_GE(*lastInWatch - pasted, Injector::kVerifyWatch - Injector::kVerifyInterval);
    for (auto late = lastInWatch.base(); late != reads.end() && late + 1 != reads.end(); ++late)
        EXPECT_EQ(*(late + 1) - *late, Injector::kLateWatchInterval);
    EXPECT_LT(reads.back() - pasted, Injector::kLateWatch);
    EXPECT_GE(reads.back() - pasted, Injector::kLateWatch - Injector::kLateWatchInterval);
    EXPECT_EQ(board().string(), "世界");
    EXPECT_EQ(home.loop().pendingCount(), 0u);
}

// A field that leaves every look unanswered costs each look the call's time limit: the watch
// still ends by its clock, and the user hears where the text is seconds after the paste, not
// once sixty silent looks have passed.
TEST_F(PasteAndVerifyTest, ASilentFieldIsToldWhenTheWatchsTimeIsUp) {
    keys().onPaste(nullptr);
    ax().node("field").ignoresSet = true;
    const auto target = capture();
    std::optional<MonoTime> told;
    std::string reason;
    DeliveryRequest request{"世界", target, true, false, [&](const Injector::UnseenPaste& unseen) {
                                told = loop().clock().now();
                                reason = unseen.reason;
                            }};
    ASSERT_EQ(deliver(request, DeliveryActions::live()), DeliveryMode::pasted);
    const auto pasted = loop().clock().now();
    answerLate(platform::sim::SimAccessibility::Read::focus, 1000);
    home.loop().advance(Millis{60000});
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(reason, "time_spent");
    EXPECT_LE(*told - pasted, Injector::kVerifyWatch + kCallLimit + Injector::kVerifyInterval);
    EXPECT_EQ(board().string(), "世界");
    EXPECT_EQ(home.loop().pendingCount(), 0u);
}

// The field is judged by what it shows: a paste that landed is confirmed, and the user's
// clipboard comes back, however the field's toolkit spells the text; a paste that did not land
// keeps the text on the clipboard.
TEST_F(PasteAndVerifyTest, ALandedPasteIsConfirmedHoweverTheFieldSpellsIt) {
    struct Case {
        const char* name;
        const char* fieldShows;
        bool restored;
    };
    const std::vector<Case> cases = {
        {"exactly", "你好OK 👍。\n下一行", true},
        {"U+FEFF after the emoji (Firefox)", "你好OK 👍\uFEFF。\n下一行", true},
        {"CR LF", "你好OK 👍。\r\n下一行", true},
        {"line separator", "你好OK 👍。\u2028下一行", true},
        {"an embedded object before it", "\uFFFC你好OK 👍。\n下一行", true},
        {"the emoji lost", "你好OK 。\n下一行", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        ax().node("field").value = "你好";
        ax().node("field").selection = TextRange{2, 0};
        keys().onPaste([&] { ax().node("field").value = c.fieldShows; });
        const auto target = capture();
        ASSERT_EQ(Injector::pasteAndVerify("OK 👍。\n下一行", target), Injector::PasteOutcome::watched);
        runVerification();
        EXPECT_EQ(board().items() == userClipboard(), c.restored) << board().string().value_or("(none)");
        EXPECT_EQ(home.loop().pendingCount(), 0u);
    }
}

// An application that answers an accessibility insertion with yes and changes nothing (Firefox's
// pages) gets the text pasted, once, and the user's clipboard comes back.
TEST_F(PasteAndVerifyTest, AnInsertionThatChangedNothingIsPastedInstead) {
    ax().node("field").ignoresSet = true;
    const auto target = capture();
    EXPECT_EQ(deliver({"世界", target, true, false}, DeliveryActions::live()), DeliveryMode::pasted);
    EXPECT_EQ(ax().insertedTexts(), std::vector<std::string>{"世界"});
    EXPECT_EQ(keys().pasteCount(), 1);
    EXPECT_EQ(ax().node("field").value, "你好世界");
    runVerification();
    EXPECT_EQ(board().items(), userClipboard());
}

// A paste whose watch ends without the field ever showing the text still counts as pasted, and
// the watch tells once how it ended and whether the clipboard, which keeps the text, still holds
// it. A paste the field shows gives the user's clipboard back and tells nothing; a clipboard the
// user has filled since keeps what the user put there.
TEST_F(PasteAndVerifyTest, AWatchThatNeverSeesTheTextTellsTheUserOnce) {
    struct Case {
        const char* name;
        std::function<void(PasteAndVerifyTest&)> afterPaste;
        const char* endedUnseen;  // the reason the watch gives; nothing: it saw the text
        bool textOnClipboard;
        const char* clipboard;
    };
    const std::vector<Case> cases = {
        {"the field never shows it", [](auto&) {}, "time_spent", true, "世界"},
        {"another window in front", [](auto& t) { t.bringToFront(7); }, "front_changed", true, "世界"},
        {"another element focused",
         [](auto& t) {
             t.ax().addElement("other", N(kPid, "AXTextField"));
             t.ax().setApplicationFocus(kPid, "other");
             t.ax().setSystemWideFocus("other");
         },
         "other_element", true, "世界"},
        {"the field shows it", [](auto& t) { t.ax().node("field").value = "你好世界"; }, nullptr, false, "原剪贴板"},
        {"the user copies something else",
         [](auto& t) {
             t.board().setItems({{{Pasteboard::kTextType, "newer"}}});
         },
         "clipboard_changed", false, "newer"},
    };
    // Firefox's page: the insertion changes nothing, so the text goes by the paste keys.
    ax().node("field").ignoresSet = true;
    keys().onPaste(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        ax().node("field").value = "你好";
        ax().setApplicationFocus(kPid, "field");
        ax().setSystemWideFocus("field");
        bringToFront(kPid);
        const auto target = capture();
        std::vector<Injector::UnseenPaste> ended;
        const DeliveryRequest request{"世界", target, true, false,
                                      [&ended](const Injector::UnseenPaste& unseen) { ended.push_back(unseen); }};
        EXPECT_EQ(deliver(request, DeliveryActions::live()), DeliveryMode::pasted);
        c.afterPaste(*this);
        runVerification();
        EXPECT_EQ(board().string(), c.clipboard);
        if (c.endedUnseen) {
            ASSERT_EQ(ended.size(), 1u);
            EXPECT_EQ(ended[0].reason, c.endedUnseen);
            EXPECT_EQ(ended[0].textOnClipboard, c.textOnClipboard);
        } else {
            EXPECT_TRUE(ended.empty());
        }
        EXPECT_EQ(home.loop().pendingCount(), 0u);
    }
}

// A paste that shows after the watch's end: the user is told at the watch's end where the text
// is, and the user's clipboard still comes back once the field shows the whole text, unless the
// user has copied something since. A fetch of the text, the target's own or a clipboard
// manager's, is no landing: the target may drop the paste or keep only part of it (an editor keeps
// what comes before a NUL), and the text then stays on the clipboard for the user to paste.
TEST_F(PasteAndVerifyTest, APasteThatLandsAfterTheWatchGivesTheClipboardBackOnlyOnceTheWholeTextShows) {
    constexpr std::uint64_t kClipboardManager = 0x800001;
    const std::string text = std::string("世界") + '\0' + "之后";
    struct Case {
        const char* name;
        std::function<void(PasteAndVerifyTest&)> atSixSeconds;
        bool restored;
        const char* clipboard;  // what the clipboard holds when it is not restored; nothing: the text
    };
    const std::vector<Case> cases = {
        {"the field shows it", [&](auto& t) { t.ax().node("field").value = "你好" + text; }, true, nullptr},
        {"the target fetches it and the field never shows it", [](auto& t) { t.board().fetchText(kWindow); }, false,
         nullptr},
        {"the field shows what comes before the NUL",
         [](auto& t) {
             t.board().fetchText(kWindow);
             t.ax().node("field").value = "你好世界";
         },
         false, nullptr},
        {"the field never shows it", [](auto&) {}, false, nullptr},
        {"a clipboard manager fetches it", [](auto& t) { t.board().fetchText(kClipboardManager); }, false, nullptr},
        {"the user copied something before it showed",
         [&](auto& t) {
             t.board().setItems({{{Pasteboard::kTextType, "newer"}}});
             t.ax().node("field").value = "你好" + text;
         },
         false, "newer"},
    };
    keys().onPaste(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        ax().node("field").value = "你好";
        const auto target = capture();
        std::vector<std::pair<Millis, Injector::UnseenPaste>> told;
        const auto pasted = loop().clock().now();
        ASSERT_EQ(Injector::pasteAndVerify(
                      text, target, nullptr,
                      [&](const Injector::UnseenPaste& unseen) {
                          told.emplace_back(std::chrono::duration_cast<Millis>(loop().clock().now() - pasted), unseen);
                      }),
                  Injector::PasteOutcome::watched);
        home.loop().advance(Millis{6000});
        ASSERT_EQ(told.size(), 1u);
        EXPECT_GE(told[0].first, Injector::kVerifyWatch);
        EXPECT_LT(told[0].first, Injector::kVerifyWatch + Injector::kVerifyInterval);
        EXPECT_EQ(told[0].second.reason, "time_spent");
        EXPECT_TRUE(told[0].second.textOnClipboard);
        EXPECT_EQ(board().string(), text) << "given back before it landed";
        c.atSixSeconds(*this);
        runVerification();
        if (c.restored) {
            EXPECT_EQ(board().items(), userClipboard());
        } else {
            EXPECT_EQ(board().string(), c.clipboard ? std::string(c.clipboard) : text);
        }
        EXPECT_EQ(told.size(), 1u);
        EXPECT_EQ(home.loop().pendingCount(), 0u);
    }
}

// A stopped target leaves a look at its field unanswered: no other look starts meanwhile, however
// long it stays so, and the user is still told at the watch's end where the text is. Once the look
// answers with the text shown, the user's clipboard comes back.
TEST_F(PasteAndVerifyTest, NoLookStartsWhileTheLastOneIsUnanswered) {
    keys().onPaste(nullptr);
    const auto target = capture();
    std::vector<Millis> told;
    const auto pasted = loop().clock().now();
    ax().holdLooks(true);
    ASSERT_EQ(
        Injector::pasteAndVerify("世界", target, nullptr,
                                 [&](const Injector::UnseenPaste&) {
                                     told.push_back(std::chrono::duration_cast<Millis>(loop().clock().now() - pasted));
                                 }),
        Injector::PasteOutcome::watched);
    home.loop().advance(Injector::kVerifyWatch + Millis{10000});
    EXPECT_EQ(ax().looksAsked(), 1);
    EXPECT_EQ(ax().looksHeld(), 1);
    EXPECT_EQ(told, std::vector<Millis>{Injector::kVerifyWatch});
    EXPECT_EQ(board().string(), "世界");

    ax().holdLooks(false);
    ax().node("field").value = "你好世界";
    ax().answerHeldLooks();
    home.loop().runUntilIdle();
    EXPECT_EQ(board().items(), userClipboard());
    EXPECT_EQ(ax().looksAsked(), 1);
    EXPECT_EQ(home.loop().pendingCount(), 0u);
}

// GNOME Terminal asks a new clipboard owner for its types and drops a paste key that comes
// before the answer: the keys wait on the main queue for its request, within a limit, and go out
// once it has asked or the limit has passed. Terminals and applications that ask only when they
// paste are not waited for: their paste ends before pasteAndVerify returns.
TEST_F(PasteAndVerifyTest, PasteKeysWaitForATargetThatAsksTheNewOwnerFirst) {
    struct Case {
        const char* identifier;
        const char* name;
        bool waits;
        bool asks;  // the target asks within the limit
    };
    const std::vector<Case> cases = {
        {"gnome-terminal-server", "Gnome-terminal", true, true},
        {"org.gnome.Terminal", "Terminal", true, true},
        {"gnome-terminal-server", "Gnome-terminal", true, false},
        {"xfce4-terminal", "Xfce4-terminal", false, false},
        {"firefox-esr", "Firefox-esr", false, false},
        {"org.gnome.TextEditor", "Gnome-text-editor", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + (c.asks ? " asks" : ""));
        home.workspace().setFrontmostApplication(
            platform::RunningApplication{.pid = kPid, .bundleIdentifier = c.identifier, .name = c.name, .window = kWindow});
        const auto target = capture();
        const auto waitsBefore = board().requestWaits().size();
        const int pastesBefore = keys().pasteCount();
        std::optional<Injector::PasteOutcome> told;
        Injector::PendingDelivery pending;
        const auto outcome = Injector::pasteAndVerify(
            "世界", target, nullptr, nullptr, [&](Injector::PasteOutcome o) { told = o; }, &pending);
        if (!c.waits) {
            EXPECT_EQ(outcome, Injector::PasteOutcome::watched);
            EXPECT_EQ(told, Injector::PasteOutcome::watched);
            EXPECT_EQ(board().requestWaits().size(), waitsBefore);
            EXPECT_EQ(keys().pasteCount(), pastesBefore + 1);
            runVerification();
            continue;
        }
        ASSERT_EQ(outcome, Injector::PasteOutcome::waiting);
        ASSERT_EQ(board().requestWaits().size(), waitsBefore + 1);
        EXPECT_EQ(board().requestWaits().back(), std::make_pair(kWindow, Injector::kNewOwnerAskWait));
        EXPECT_TRUE(pending.waiting());
        // The main queue runs on while the keys wait, and they stay unsent until the target asks.
        home.loop().advance(Injector::kNewOwnerAskWait - Millis{1});
        EXPECT_EQ(keys().pasteCount(), pastesBefore);
        EXPECT_FALSE(told);
        if (c.asks) {
            board().askFor(kWindow);
            home.loop().runUntilIdle();
        } else {
            home.loop().advance(Millis{1});
        }
        EXPECT_EQ(keys().pasteCount(), pastesBefore + 1);
        EXPECT_EQ(told, Injector::PasteOutcome::watched);
        EXPECT_FALSE(pending.waiting());
        runVerification();
    }
}

// The keys wait for GNOME Terminal's question, and every GNOME Terminal window belongs to one
// process: what changes in front meanwhile, another application, another window of the same
// terminal, another tab of the same window (the dictated one closed), or a key of the user's,
// leaves the keys unsent; the text is left to the copy. So whether the terminal asks or the wait
// runs to its limit: one that never asks (slow under load, or reached over TCP) says nothing of
// which tab is in front.
TEST_F(PasteAndVerifyTest, NoPasteKeysAfterTheTargetWindowChangedDuringTheWait) {
    const platform::RunningApplication terminal{
        .pid = kPid, .bundleIdentifier = "gnome-terminal-server", .name = "Gnome-terminal", .window = kWindow};
    ax().addElement("otherTab", N(kPid, "terminal", std::nullopt, "$ "));
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
    };
    const std::vector<Case> cases = {
        {"another application in front",
         [&] {
             home.workspace().setFrontmostApplication(
                 platform::RunningApplication{kPid + 1, "firefox-esr", "Firefox-esr"});
         }},
        {"another window of the terminal raised, or the target window closed",
         [&] {
             auto other = terminal;
             other.window = kWindow + 1;
             home.workspace().setFrontmostApplication(other);
         }},
        {"the dictated tab closed and another tab of the window came up",
         [&] {
             ax().setApplicationFocus(kPid, "otherTab");
             ax().setSystemWideFocus("otherTab");
         }},
        {"a key of the user's", [] { platform::UserInputCount::record(); }},
    };
    for (const bool asks : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (asks ? ", the terminal asks" : ", the wait runs to its limit"));
            home.workspace().setFrontmostApplication(terminal);
            ax().setApplicationFocus(kPid, "field");
            ax().setSystemWideFocus("field");
            const auto target = capture();
            ASSERT_EQ(target.window, kWindow);
            std::optional<Injector::PasteOutcome> told;
            ASSERT_EQ(
                Injector::pasteAndVerify("世界", target, nullptr, nullptr, [&](Injector::PasteOutcome o) { told = o; }),
                Injector::PasteOutcome::waiting);
            c.meanwhile();
            if (asks) {
                board().askFor(kWindow);
                home.loop().runUntilIdle();
            } else {
                home.loop().advance(Injector::kNewOwnerAskWait);
            }
            EXPECT_EQ(told, Injector::PasteOutcome::notDispatched);
            EXPECT_EQ(keys().pasteCount(), 0);
            EXPECT_EQ(board().string(), "世界") << "the text is left for the copy";
            board().setItems(userClipboard());
        }
    }
}

// A terminal that never asked within the wait may be busy or stopped: its focus is read again
// within what is left of the delivery's bound, which began with the delivery's first look. One
// that answers within it gets the keys; one silent past it gets none, and the check waits on it
// no longer than the bound.
TEST_F(PasteAndVerifyTest, AfterAWaitRunToItsLimitATargetSilentPastTheDeliverysBoundGetsNoKeys) {
    struct Case {
        const char* name;
        int unansweredReads;  // after the wait
        Injector::PasteOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"answers on the second read", 1, Injector::PasteOutcome::watched},
        {"stays silent", 100, Injector::PasteOutcome::notDispatched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home.workspace().setFrontmostApplication(
            platform::RunningApplication{
                .pid = kPid, .bundleIdentifier = "gnome-terminal-server", .name = "Gnome-terminal", .window = kWindow});
        const auto target = capture();
        const int pastesBefore = keys().pasteCount();
        Injector::TargetWait wait;
        std::optional<Injector::PasteOutcome> told;
        const MonoTime began = loop().clock().now();
        ASSERT_EQ(Injector::pasteAndVerify("世界", target, &wait, nullptr, [&](Injector::PasteOutcome o) { told = o; }),
                  Injector::PasteOutcome::waiting);
        home.loop().advance(Injector::kNewOwnerAskWait - Millis{1});
        answerLate(platform::sim::SimAccessibility::Read::focus, c.unansweredReads);
        home.loop().advance(Millis{1});
        EXPECT_EQ(told, c.outcome);
        EXPECT_EQ(keys().pasteCount() - pastesBefore, c.outcome == Injector::PasteOutcome::watched ? 1 : 0);
        EXPECT_LE(loop().clock().now() - began, Injector::kTargetAnswerBound + kCallLimit);
        EXPECT_EQ(wait.gaveUp(), c.outcome == Injector::PasteOutcome::notDispatched);
        answerLate(platform::sim::SimAccessibility::Read::focus, 0);
        runVerification();
        board().setItems(userClipboard());
    }
}

TEST_F(PasteAndVerifyTest, AWaitEndedEarlySendsNoKeysAndGivesTheClipboardBack) {
    home.workspace().setFrontmostApplication(
        platform::RunningApplication{
                .pid = kPid, .bundleIdentifier = "gnome-terminal-server", .name = "Gnome-terminal", .window = kWindow});
    const auto target = capture();
    std::vector<Injector::PasteOutcome> told;
    Injector::PendingDelivery pending;
    ASSERT_EQ(Injector::pasteAndVerify(
                  "世界", target, nullptr, nullptr, [&](Injector::PasteOutcome o) { told.push_back(o); }, &pending),
              Injector::PasteOutcome::waiting);
    EXPECT_EQ(board().string(), "世界");
    pending.abandon();
    EXPECT_EQ(told, std::vector<Injector::PasteOutcome>{Injector::PasteOutcome::abandoned});
    EXPECT_FALSE(pending.waiting());
    EXPECT_EQ(board().items(), userClipboard());
    // The target's question and the limit that come afterwards send nothing and tell nothing.
    board().askFor(kWindow);
    home.loop().advance(Injector::kNewOwnerAskWait);
    EXPECT_EQ(keys().pasteCount(), 0);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(board().pendingRequestWaits(), 0u);
}

TEST_F(PasteAndVerifyTest, FieldShowingTheTextLateStillRestores) {
    keys().onPaste(nullptr);
    const auto target = capture();
    ax().onValueRead([this](const std::string&, int n) {
        if (n == 40) ax().node("field").value = "你好世界";
    });
    ASSERT_EQ(Injector::pasteAndVerify("世界", target), Injector::PasteOutcome::watched);
    runVerification();
    EXPECT_EQ(board().items(), userClipboard());
}

TEST_F(PasteAndVerifyTest, UnansweredFocusReadsKeepTheVerificationGoing) {
    // The target is busy fetching the clipboard from us: its focus reads time out for a while.
    keys().onPaste(nullptr);
    const auto target = capture();
    ASSERT_EQ(Injector::pasteAndVerify("世界", target), Injector::PasteOutcome::watched);
    ax().setApplicationFocus(kPid, std::nullopt);
    ax().setSystemWideFocus(std::nullopt);
    ax().setApplicationFocusError(platform::AccessibilityStatus::cannotComplete);
    home.loop().advance(Millis{500});
    ax().setApplicationFocus(kPid, "field");
    ax().node("field").value = "你好世界";
    runVerification();
    EXPECT_EQ(board().items(), userClipboard());
}

TEST_F(PasteAndVerifyTest, AnsweredEmptyFocusStopsTheVerification) {
    keys().onPaste(nullptr);
    const auto target = capture();
    ASSERT_EQ(Injector::pasteAndVerify("世界", target), Injector::PasteOutcome::watched);
    ax().setApplicationFocus(kPid, std::nullopt);
    ax().setSystemWideFocus(std::nullopt);
    home.loop().advance(Injector::kFirstVerifyDelay + Millis{50});
    ax().setApplicationFocus(kPid, "field");
    ax().node("field").value = "你好世界";
    runVerification();
    EXPECT_EQ(board().string(), "世界");
}

TEST_F(PasteAndVerifyTest, NewerClipboardContentIsNeverOverwritten) {
    keys().onPaste(nullptr);
    const auto target = capture();
    ASSERT_EQ(Injector::pasteAndVerify("世界", target), Injector::PasteOutcome::watched);
    board().setItems({{{Pasteboard::kTextType, "newer"}}});
    ax().node("field").value = "你好世界";
    runVerification();
    EXPECT_EQ(board().string(), "newer");
}

TEST_F(PasteAndVerifyTest, LeavingTheApplicationOrFieldStopsTheVerification) {
    for (bool leaveApp : {true, false}) {
        SCOPED_TRACE(leaveApp ? "application" : "field");
        keys().onPaste(nullptr);
        board().setItems(userClipboard());
        ax().node("field").value = "你好";
        ax().node("field").selection = TextRange{2, 0};
        ax().setApplicationFocus(kPid, "field");
        ax().setSystemWideFocus("field");
        bringToFront(kPid);
        const auto target = capture();
        ASSERT_EQ(Injector::pasteAndVerify("世界", target), Injector::PasteOutcome::watched);
        if (leaveApp) {
            bringToFront(7);
        } else {
            ax().addElement("other", N(kPid, "AXTextField"));
            ax().setApplicationFocus(kPid, "other");
            ax().setSystemWideFocus("other");
        }
        ax().node("field").value = "你好世界";
        runVerification();
        EXPECT_EQ(board().string(), "世界");
    }
}

TEST_F(PasteAndVerifyTest, UnverifiableTargetsArePastedButNeverRestored) {
    struct Case {
        const char* name;
        std::function<void(Injector::TargetSnapshot&, PasteAndVerifyTest&)> setup;
    };
    const std::vector<Case> cases = {
        {"no captured range", [](auto& t, auto&) { t.selectedRange.reset(); }},
        {"application-level target",
         [](auto& t, auto&) {
             t.focusedElement.reset();
             t.selectedRange.reset();
             t.appLevelOnly = true;
         }},
        {"unreadable value", [](auto&, auto& f) { f.ax().node("field").value.reset(); }},
        {"clipboard cannot be saved",
         [](auto&, auto& f) { f.board().setUnavailableType("application/x-quillon-test"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board().setItems(userClipboard());
        ax().node("field").value = "你好";
        ax().node("field").selection = TextRange{2, 0};
        auto target = capture();
        c.setup(target, *this);
        const int pastes = keys().pasteCount();
        ASSERT_EQ(Injector::pasteAndVerify("世界", target), Injector::PasteOutcome::unwatched);
        EXPECT_EQ(keys().pasteCount(), pastes + 1);
        EXPECT_EQ(home.loop().pendingCount(), 0u);
        EXPECT_EQ(board().string(), "世界");
    }
}

TEST_F(PasteAndVerifyTest, ChangedTargetIsRefusedUntouched) {
    const auto target = capture();
    bringToFront(7);
    EXPECT_EQ(Injector::pasteAndVerify("世界", target), Injector::PasteOutcome::notDispatched);
    EXPECT_EQ(keys().pasteCount(), 0);
    EXPECT_EQ(board().items(), userClipboard());
}

TEST_F(PasteAndVerifyTest, WithoutTrustTheTextIsOnlyCopied) {
    ax().setTrusted(false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Injector::paste("世界"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[inject] 未授予辅助功能权限，已复制到剪贴板，请手动 Ctrl+V。\n");
    EXPECT_EQ(keys().pasteCount(), 0);
    EXPECT_EQ(board().string(), "世界");
    EXPECT_EQ(board().items()[0].size(), 2u);
    // pasteAndVerify stops before touching anything.
    const auto target = Injector::TargetSnapshot{kPid, "Notes", std::nullopt, std::nullopt, std::nullopt, true, false};
    EXPECT_EQ(Injector::pasteAndVerify("x", target), Injector::PasteOutcome::notDispatched);
}

TEST_F(PasteAndVerifyTest, FailedPasteShortcutReportsNotDispatched) {
    keys().setPasteSucceeds(false);
    const auto target = capture();
    EXPECT_EQ(Injector::pasteAndVerify("世界", target), Injector::PasteOutcome::notDispatched);
    EXPECT_EQ(home.loop().pendingCount(), 0u);
}

}  // namespace
}  // namespace quillon::test
