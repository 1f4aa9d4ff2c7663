// Unicode typing, accessibility insertion and copy only.
#include <gtest/gtest.h>

#include "DeliveryFixture.h"
#include "base/Text.h"

namespace quillon::test {
namespace {

using platform::TextRange;
using platform::UnicodeKeyEvent;
using R = Injector::DirectResult;

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += p;
    return out;
}

// Each case gives the expected chunk sizes in UTF-16 units, or nothing when the whole text must be
// refused. The limits are 20 units a chunk and 20000 a text. With 15 letters before the 8-unit
// family, filling the first chunk to 20 would cut the emoji, so it ends at 15. The 21-unit cluster
// fits no chunk, and the "ab" before it is not delivered alone.
TEST(UnicodeChunks, Table) {
    const std::string family = "👩‍👩‍👧";  // one character, 8 UTF-16 units
    // "e" followed by 20 combining acute accents: one character of 21 units.
    std::string combining = "e";
    for (int i = 0; i < 20; ++i) combining += "\u0301";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::vector<std::size_t>> chunkUnits;  // nothing: no chunks
    };
    const std::vector<Case> cases = {
        {"empty", "", std::nullopt},
        {"21 letters", std::string(21, 'a'), std::vector<std::size_t>{20, 1}},
        {"20000 units", std::string(20000, 'a'), std::vector<std::size_t>(1000, 20)},
        {"20001 units", std::string(20001, 'a'), std::nullopt},
        {"ZWJ emoji never split", std::string(15, 'a') + family, std::vector<std::size_t>{15, 8}},
        {"21-unit cluster", "ab" + combining, std::nullopt},
        {"line feed", "多行\n文字", std::nullopt},
        {"tab", "制表\t符", std::nullopt},
        {"escape", "\x1b", std::nullopt},
        {"U+0085", "\u0085", std::nullopt},
        {"U+009F", "a\u009f", std::nullopt},
        {"U+00A0 is no control", "a\u00a0b", std::vector<std::size_t>{3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chunks = Injector::unicodeChunks(c.text);
        // This must be an ASSERT: the code below dereferences c.chunkUnits whenever chunks has a
        // value.
        ASSERT_EQ(chunks.has_value(), c.chunkUnits.has_value());
        if (!chunks) continue;
        std::vector<std::size_t> units;
        for (const auto& ch : *chunks) units.push_back(text::utf16Length(ch));
        EXPECT_EQ(units, *c.chunkUnits);
        EXPECT_EQ(join(*chunks), c.text);
    }
}

// In the first repeat 13 units precede the family emoji, which takes 11 (four surrogate pairs and
// three joiners). Together they make 24, so a chunk has to end before the emoji is reached or
// right in front of it.
TEST(UnicodeChunks, MixedTextRejoinsExactlyWithinTheLimit) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += "中文 English 😀👨‍👩‍👧‍👦é。";
    const auto chunks = Injector::unicodeChunks(text);
    ASSERT_TRUE(chunks);
    EXPECT_EQ(join(*chunks), text);
    for (const auto& c : *chunks) {
        EXPECT_LE(text::utf16Length(c), 20u);
        // No character is split: every chunk is whole characters.
        EXPECT_EQ(join(text::characters(c)), c);
    }
}

// The text is 25 + 2 + 2 = 29 units, too long for one chunk, so the pairing is checked across at
// least two. Events 2i and 2i + 1 are the key down and key up of chunk i, and both carry its text.
TEST(UnicodeEvents, KeyDownThenKeyUpPerChunkWithoutModifiers) {
    const std::string text = std::string(25, 'x') + "中文😀";
    const auto chunks = Injector::unicodeChunks(text);
    const auto events = Injector::makeUnicodeEvents(text);
    ASSERT_TRUE(chunks && events);
    ASSERT_EQ(events->size(), chunks->size() * 2);
    for (std::size_t i = 0; i < events->size(); ++i) {
        EXPECT_EQ((*events)[i].type, i % 2 ? UnicodeKeyEvent::Type::keyUp : UnicodeKeyEvent::Type::keyDown);
        EXPECT_EQ((*events)[i].text, (*chunks)[i / 2]);
        EXPECT_EQ((*events)[i].flags, 0u);
    }
    // Text that cannot be chunked gives no events at all, not the events of its acceptable part.
    EXPECT_FALSE(Injector::makeUnicodeEvents("a\nb"));
}

TEST(UnicodeTyping, PreferredForWebEditorsAndListedAppsOnly) {
    // The snapshot is filled by position, so a change in the order of its members changes what
    // this line sets.
    Injector::TargetSnapshot t{0, "test", std::nullopt, std::nullopt, std::nullopt, true, false};
    EXPECT_FALSE(Injector::prefersUnicodeTyping(std::nullopt));
    EXPECT_FALSE(Injector::prefersUnicodeTyping(t));
    t.webEditorUnicode = true;
    EXPECT_TRUE(Injector::prefersUnicodeTyping(t));
    // Cleared so that from here on only the bundle identifier can decide.
    t.webEditorUnicode = false;
    for (const char* id : {"com.openai.codex", "com.tencent.xinWeChat"}) {
        t.bundleIdentifier = id;
        EXPECT_TRUE(Injector::prefersUnicodeTyping(t)) << id;
    }
    // The last identifier extends a listed one and the first shares its vendor prefix with one, so
    // matching by prefix would fail here.
    for (const char* id : {"com.tencent.WeWorkMac", "com.apple.Notes", "com.openai.codex.other"}) {
        t.bundleIdentifier = id;
        EXPECT_FALSE(Injector::prefersUnicodeTyping(t)) << id;
    }
}

class DirectRouteTest : public DeliveryFixture {};

// The text is 11 units, a single chunk. The whole event list must reach the poster as one posting,
// addressed to the process that was captured.
TEST_F(DirectRouteTest, TypingPostsToTheTargetProcess) {
    const auto target = capture();
    EXPECT_EQ(Injector::typeUnicode("中文 Hello 😀", target), R::submitted);
    ASSERT_EQ(keys().postings().size(), 1u);
    EXPECT_EQ(keys().postings()[0].pid, kPid);
    EXPECT_EQ(keys().postings()[0].events, *Injector::makeUnicodeEvents("中文 Hello 😀"));
}

// Empty and unchunkable texts are turned down before typing. An interrupted posting is uncertain
// because part of the text may have arrived, whereas notPosted means none did.
TEST_F(DirectRouteTest, TypingOutcomes) {
    const auto target = capture();
    EXPECT_EQ(Injector::typeUnicode("", target), R::notAttempted);
    EXPECT_EQ(Injector::typeUnicode("line\nbreak", target), R::notAttempted);
    keys().setTypingOutcome(platform::KeyPoster::Outcome::notPosted);
    EXPECT_EQ(Injector::typeUnicode("ok", target), R::notAttempted);
    keys().setTypingOutcome(platform::KeyPoster::Outcome::interrupted);
    EXPECT_EQ(Injector::typeUnicode("ok", target), R::uncertain);
    // Set back to posted before the other process comes to the front, so that the last uncertain
    // result can only come from the changed target.
    keys().setTypingOutcome(platform::KeyPoster::Outcome::posted);
    bringToFront(7);
    EXPECT_EQ(Injector::typeUnicode("ok", target), R::uncertain);
    EXPECT_TRUE(keys().postings().empty());
}

TEST_F(DirectRouteTest, InsertionReplacesTheSelection) {
    ax().node("field").value = "ab😀cd";
    // The range is a start and a length in UTF-16 units: one for "b" and two for the emoji.
    ax().node("field").selection = TextRange{1, 3};  // "b😀"
    const auto target = capture();
    EXPECT_EQ(Injector::insertViaAccessibility("中文", target), R::shown);
    EXPECT_EQ(ax().node("field").value, "a中文cd");
}

// An insertion counts by what the field shows afterwards: an application may answer yes and
// change nothing, apply the edit a moment later, or spell the text its own way.
TEST_F(DirectRouteTest, InsertionIsJudgedByWhatTheFieldShows) {
    // shows() has three answers: nothing leaves the field as it is, an empty string makes it
    // unreadable, and other text becomes its value.
    struct Case {
        const char* name;
        bool ignoresSet;
        // What the field reads on the value read `n` (the first is the one before the write).
        std::function<std::optional<std::string>(int n)> shows;
        R expected;
    };
    const auto nothingElse = [](int) { return std::optional<std::string>(); };
    // Read 1 comes before the write, so n >= 2 takes effect at the first look after it and n >= 4
    // at the third. The unchanged text is ignored, the expected text is shown even with the added
    // U+FEFF, and a different or unreadable value is only submitted.
    const std::vector<Case> cases = {
        {"takes it", false, nothingElse, R::shown},
        {"answers yes and changes nothing", true, nothingElse, R::ignored},
        {"applies it on the third look", true,
         [](int n) { return n >= 4 ? std::optional<std::string>("你好OK 👍") : std::nullopt; }, R::shown},
        {"shows it with a U+FEFF after the emoji", true,
         [](int n) { return n >= 2 ? std::optional<std::string>("你好OK 👍\uFEFF") : std::nullopt; }, R::shown},
        {"changes in some other way", true,
         [](int n) { return n >= 2 ? std::optional<std::string>("你好OK") : std::nullopt; }, R::submitted},
        {"cannot be read afterwards", true,
         [](int n) { return n >= 2 ? std::optional<std::string>("") : std::nullopt; }, R::submitted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Value, selection and ignoresSet are set anew each time because the previous case changed
        // them. The selection is a caret after the two characters.
        ax().node("field").value = "你好";
        ax().node("field").selection = TextRange{2, 0};
        ax().node("field").ignoresSet = c.ignoresSet;
        const auto target = capture();
        // The read counter runs on across cases, so it is taken after capture() and subtracted;
        // the insertion's own first read is then n = 1.
        const int readsBefore = ax().valueReads("field");
        ax().onValueRead([&, readsBefore](const std::string&, int n) {
            const auto shown = c.shows(n - readsBefore);
            if (!shown) return;
            ax().node("field").value = shown->empty() ? std::nullopt : shown;
        });
        EXPECT_EQ(Injector::insertViaAccessibility("OK 👍", target), c.expected);
        // The callback refers to this iteration's c and must be removed before the next case
        // starts.
        ax().onValueRead(nullptr);
    }
}

// Each setup runs after a valid capture and spoils one condition, either in the snapshot or in the
// live application. The settable flag has three states: true, false, and unset for a check that
// fails.
TEST_F(DirectRouteTest, InsertionRefusesWithoutTouchingTheElement) {
    struct Case {
        const char* name;
        std::function<void(Injector::TargetSnapshot&, DirectRouteTest&)> setup;
    };
    const std::vector<Case> cases = {
        {"Codex", [](auto& t, auto&) { t.bundleIdentifier = "com.openai.codex"; }},
        {"WeChat", [](auto& t, auto&) { t.bundleIdentifier = "com.tencent.xinWeChat"; }},
        {"web editor", [](auto& t, auto&) { t.webEditorUnicode = true; }},
        {"app level", [](auto& t, auto&) { t.appLevelOnly = true; }},
        {"no element", [](auto& t, auto&) { t.focusedElement.reset(); }},
        {"no range", [](auto& t, auto&) { t.selectedRange.reset(); }},
        {"target changed", [](auto&, auto& f) { f.bringToFront(7); }},
        {"not settable", [](auto&, auto& f) { f.ax().node("field").settable = false; }},
        {"settable check fails", [](auto&, auto& f) { f.ax().node("field").settable.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what an earlier case may have left behind, such as another process in front or a
        // field that is not settable.
        bringToFront(kPid);
        ax().node("field").settable = true;
        auto target = capture();
        c.setup(target, *this);
        EXPECT_EQ(Injector::insertViaAccessibility("x", target), R::notAttempted);
    }
    // Checked once for all cases, so a single write in any of them fails the test.
    EXPECT_TRUE(ax().insertedTexts().empty());
}

TEST_F(DirectRouteTest, InsertionUncertainWhenTheTargetChangesAfterTheSettableCheckOrSettingFails) {
    const auto target = capture();
    ax().addElement("other", N(kPid, "AXTextField"));
    // Moves the focus from within the settable check, which is after the first target check and
    // before the write. The result is uncertain although nothing was inserted.
    ax().onSettableCheck([this] { ax().setApplicationFocus(kPid, "other"); });
    EXPECT_EQ(Injector::insertViaAccessibility("x", target), R::uncertain);
    EXPECT_TRUE(ax().insertedTexts().empty());

    // With the hook gone and the focus back, the old snapshot matches again, so the second result
    // depends on the refused write alone.
    ax().onSettableCheck(nullptr);
    ax().setApplicationFocus(kPid, "field");
    ax().node("field").acceptsSet = false;
    EXPECT_EQ(Injector::insertViaAccessibility("x", target), R::uncertain);
}

TEST_F(DirectRouteTest, CopyLeavesExactlyTheTextAndTheConcealedMarker) {
    // Starts with an image on the board to show that a copy replaces earlier contents instead of
    // adding to them.
    board().setItems({{{"image/png", "\x89PNG"}}});
    EXPECT_TRUE(Injector::copyToClipboard("听写"));
    // Both types belong to one item; two items with one type each would not compare equal.
    const std::vector<platform::PasteboardItem> expected = {
        {{platform::Pasteboard::kTextType, "听写"},
         {platform::Pasteboard::kConcealedType, platform::Pasteboard::kConcealedValue}}};
    EXPECT_EQ(board().items(), expected);
    board().setWritesFail(true);
    EXPECT_FALSE(Injector::copyToClipboard("x"));
}

}  // namespace
}  // namespace quillon::test
