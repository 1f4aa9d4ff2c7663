/*
 * Plays timed key events into the recognizer that turns raw presses into bindings. A binding
 * completes either when a lone modifier is pressed and released, or when an ordinary key is
 * released after going down with some set of modifiers held. Both must happen within the tap
 * limit, 800 ms unless changed. The recognizer keeps state between events, so the order of a
 * script matters and each script starts with a new recognizer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotkeys/ShortcutSequenceRecognizer.h"

namespace quillon {
namespace {

using Kind = ShortcutKeyEventKind;

// The time is absolute, but the scripts rely only on differences between events.
struct Event {
    Kind kind;
    KeyCode code;
    std::int64_t ms;
    bool repeat = false;
};

// Shorthands for scripts.
Event mdown(KeyCode c, std::int64_t ms) {
    return {Kind::modifierDown, c, ms};
}
Event mup(KeyCode c, std::int64_t ms) {
    return {Kind::modifierUp, c, ms};
}
Event down(KeyCode c, std::int64_t ms, bool repeat = false) {
    return {Kind::keyDown, c, ms, repeat};
}
Event up(KeyCode c, std::int64_t ms, bool repeat = false) {
    return {Kind::keyUp, c, ms, repeat};
}
Event resetEvent(std::int64_t ms) {
    // Code 0 is a filler for this kind, although it is also the code of kA.
    return {Kind::reset, 0, ms};
}

constexpr KeyCode kRightOption = 61, kRightControl = 62, kLeftShift = 56, kLeftCommand = 55, kA = 0, kB = 11;

// Feeds the script and returns "<event index>:<signature>" for every completed binding.
std::vector<std::string> run(const std::vector<Event>& script, std::vector<ShortcutDescriptor>* bindings = nullptr) {
    ShortcutSequenceRecognizer r;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Event& e = script[i];
        // A descriptor comes back just for the event that completes a binding; other events return
        // nothing.
        if (auto d = r.handle(e.kind, e.code, e.repeat, Millis{e.ms})) {
            out.push_back(std::to_string(i) + ":" + d->bindingSignature());
            // Signatures omit label and origin, so a caller that checks those needs the full
            // descriptors. They are appended, not replaced.
            if (bindings) bindings->push_back(*d);
        }
    }
    return out;
}

TEST(ShortcutSequenceRecognizerTest, Scripts) {
    struct Case {
        const char* name;
        // A second ordinary key, an auto-repeat, a reset or the release of a modifier that was
        // never seen pressed abandons the attempt. A modifier pressed while another key or
        // modifier is down cannot become a tap.
        std::vector<Event> script;
        // Event indexes count from zero, so "2:61:0" means that event 2 completed the signature
        // "61:0".
        std::vector<std::string> completed;
    };
    // A combination is timed from the ordinary key's press, not the modifier's. With the modifier
    // down at 0 and A at 100, release at 900 is exactly 800 ms and passes; 901 is 801 ms and
    // fails. The modifiers are also captured at that press: one released before the key still
    // counts, and one added afterwards does not.
    const std::vector<Case> cases = {
        // The tap boundary is inclusive and exact in whole milliseconds.
        {"Right Alt tap 0.5 s", {mdown(kRightOption, 10'000), mup(kRightOption, 10'500)}, {"1:61"}},
        {"Right Alt tap 0.8 s", {mdown(kRightOption, 10'000), mup(kRightOption, 10'800)}, {"1:61"}},
        {"Right Alt held 0.801 s", {mdown(kRightOption, 10'000), mup(kRightOption, 10'801)}, {}},
        {"Right Alt held 0.9 s", {mdown(kRightOption, 10'000), mup(kRightOption, 10'900)}, {}},
        {"two taps in a row",
         {mdown(kRightOption, 0), mup(kRightOption, 100), mdown(kRightControl, 200), mup(kRightControl, 300)},
         {"1:61", "3:62"}},
        {"Right Alt with A completes on A's release",
         {mdown(kRightOption, 0), down(kA, 100), up(kA, 200), mup(kRightOption, 300)},
         {"2:61:0"}},
        {"two modifiers are never a tap",
         {mdown(kLeftShift, 0), mdown(kRightOption, 50), mup(kRightOption, 100), mup(kLeftShift, 150)},
         {}},
        {"modifier released before the key still counts",
         {mdown(kLeftCommand, 0), down(kA, 100), mup(kLeftCommand, 150), up(kA, 200)},
         {"3:55:0"}},
        {"rolled keys", {down(kA, 0), down(kB, 50), up(kB, 100), up(kA, 150)}, {}},
        {"auto-repeat spoils", {down(kA, 0), down(kA, 500, true), up(kA, 600)}, {}},
        {"key up flagged as repeat", {down(kA, 0), up(kA, 100, true)}, {}},
        {"A alone is reported (validation rejects it)", {down(kA, 0), up(kA, 100)}, {"1:0"}},
        {"combination held too long", {mdown(kLeftCommand, 0), down(kA, 100), up(kA, 901)}, {}},
        {"combination at exactly 0.8 s", {mdown(kLeftCommand, 0), down(kA, 100), up(kA, 900)}, {"2:55:0"}},
        {"modifiers are those held at key down",
         {down(kA, 0), mdown(kLeftCommand, 50), up(kA, 100), mup(kLeftCommand, 150)},
         {"2:0"}},
        {"release of a modifier never seen, then a normal tap",
         {mup(kRightOption, 0), mdown(kRightOption, 100), mup(kRightOption, 200)},
         {"2:61"}},
        {"stale modifier release resets a pending combination",
         {mdown(kLeftCommand, 0), down(kA, 10), mup(kRightOption, 20), up(kA, 30)},
         {}},
        {"reset between down and up", {mdown(kRightOption, 0), resetEvent(100), mup(kRightOption, 200)}, {}},
        {"modifier tap after a combination's key is gone",
         {mdown(kRightOption, 0), down(kA, 10), up(kA, 20), mup(kRightOption, 30), mdown(kRightOption, 40),
          mup(kRightOption, 50)},
         {"2:61:0", "5:61"}},
        {"modifier pressed while a key is held is no tap",
         {down(kA, 0), mdown(kRightOption, 10), mup(kRightOption, 20), up(kA, 900)},
         {}},
        {"modifier pressed during a key and released after it is no tap",
         {down(kA, 0), mdown(kRightOption, 10), up(kA, 20), mup(kRightOption, 30)},
         {"2:0"}},
        {"releasing another key ends the attempt", {mdown(kLeftCommand, 0), down(kA, 10), up(kB, 20), up(kA, 30)}, {}},
        {"modifier codes sent as key events are ignored",
         {mdown(kRightOption, 0), down(kRightOption, 10), up(kRightOption, 20), mup(kRightOption, 30)},
         {"3:61"}},
        {"non-modifiers sent as modifier events are ignored",
         {mdown(63, 0), mdown(kRightOption, 10), mup(63, 20), mup(kRightOption, 30)},
         {"3:61"}},
        {"the same modifier down twice is still a tap",
         {mdown(kRightOption, 0), mdown(kRightOption, 10), mup(kRightOption, 20)},
         {"2:61"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.script), c.completed) << c.name;
}

// Shift goes down before Command, yet the codes come out as {55, 56}, which shows that the
// recognizer normalises what it returns. The later tap in the same run shows that a finished
// combination leaves nothing behind once its modifiers are released.
TEST(ShortcutSequenceRecognizerTest, CompletedBindingsAreNormalisedUserBindings) {
    std::vector<ShortcutDescriptor> bindings;
    run({mdown(kLeftShift, 0), mdown(kLeftCommand, 10), down(kA, 20), up(kA, 30), mup(kLeftCommand, 40),
         mup(kLeftShift, 50), mdown(kRightOption, 100), mup(kRightOption, 200)},
        &bindings);
    // Guards the indexing below, which would read past the end if a binding were missing.
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].modifierKeyCodes, (std::vector<KeyCode>{55, 56}));
    EXPECT_EQ(bindings[0].displayLabel, "⌘⇧ A");
    EXPECT_EQ(bindings[0].origin, ShortcutOrigin::user);
    EXPECT_EQ(bindings[0].trigger, ShortcutTrigger::tapToggle);
    EXPECT_FALSE(bindings[0].keyboardLayoutID.has_value());
    EXPECT_EQ(bindings[1], ShortcutDescriptor::modifierTap(kRightOption, ShortcutOrigin::user));
    EXPECT_EQ(bindings[1].displayLabel, "Right Alt");
}

// Reset forgets the keys in progress but not the configured limit.
TEST(ShortcutSequenceRecognizerTest, ResetKeepsTapDurationAndUnknownKindsChangeNothing) {
    ShortcutSequenceRecognizer r;
    r.maximumTapDuration = Millis{300};
    r.handle(Kind::modifierDown, kRightOption, false, Millis{0});
    r.reset();
    EXPECT_TRUE(r.pressedModifiers.empty());
    EXPECT_FALSE(r.modifierTapKey);
    EXPECT_EQ(r.maximumTapDuration, Millis{300});

    r.handle(Kind::modifierDown, kRightOption, false, Millis{1000});
    // A kind outside the known values yields nothing and leaves the pressed modifier in place.
    EXPECT_FALSE(r.handle(static_cast<Kind>(9), kRightOption, false, Millis{1100}));
    EXPECT_EQ(r.pressedModifiers.size(), 1u);
    // Pressed at 1000 and released at 1301, this is 301 ms: too long for the limit of 300, though
    // it would pass with 800.
    EXPECT_FALSE(r.handle(Kind::modifierUp, kRightOption, false, Millis{1301}));  // over the shorter limit
}

}  // namespace
}  // namespace quillon
