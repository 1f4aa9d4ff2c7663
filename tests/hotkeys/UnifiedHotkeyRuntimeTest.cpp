#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hotkeys/HotkeyTestSupport.h"
#include "hotkeys/ShortcutConfigurationStore.h"
#include "platform/UserInputCount.h"

namespace quillon {
namespace {

using namespace test;
using Health = ShortcutRuntimeHealth;
using Mode = UnifiedHotkeyRuntime::Mode;
using Result = ShortcutCaptureResult;

ShortcutDescriptor keys(KeyCode primary, std::vector<KeyCode> modifiers = {}) {
    ShortcutDescriptor d;
    d.primaryKeyCode = primary;
    d.modifierKeyCodes = std::move(modifiers);
    return d.normalized(ShortcutOrigin::user);
}

ShortcutConfiguration pair(ShortcutDescriptor dictation, ShortcutDescriptor quickAnswer) {
    ShortcutConfiguration c = ShortcutConfiguration::defaultConfiguration();
    c.dictation = std::move(dictation);
    c.quickAnswer = std::move(quickAnswer);
    return c;
}

class UnifiedHotkeyRuntimeTest : public HotkeyRuntimeTest {
protected:
    void SetUp() override { ASSERT_TRUE(runtime->start()); }
};

// One step of a scripted key sequence.
struct Step {
    enum Kind { press, release, repeat, click } kind;
    KeyCode key;
    int atMillis;
};

// Hands the steps to the source, `base` milliseconds on.
void play(platform::sim::SimKeyEventSource& source, const std::vector<Step>& steps, int base) {
    for (const Step& s : steps) {
        const Millis at{base + s.atMillis};
        switch (s.kind) {
            case Step::press: source.press(s.key, at); break;
            case Step::release: source.release(s.key, at); break;
            case Step::repeat: source.press(s.key, at, true); break;
            case Step::click: source.click(at); break;
        }
    }
}

TEST_F(UnifiedHotkeyRuntimeTest, RuntimeModeFiresTheBoundActions) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<ShortcutAction> expected;
    };
    const auto D = ShortcutAction::dictation;
    const auto Q = ShortcutAction::quickAnswer;
    const std::vector<Case> cases = {
        {"right Option tap", {{Step::press, kRightOption, 0}, {Step::release, kRightOption, 300}}, {D}},
        {"right Control tap", {{Step::press, kRightControl, 0}, {Step::release, kRightControl, 300}}, {Q}},
        {"0.8 s still counts", {{Step::press, kRightOption, 0}, {Step::release, kRightOption, 800}}, {D}},
        {"released after 1.2 s", {{Step::press, kRightOption, 0}, {Step::release, kRightOption, 1200}}, {}},
        {"right Option with A",
         {{Step::press, kRightOption, 0},
          {Step::press, kA, 50},
          {Step::release, kA, 100},
          {Step::release, kRightOption, 200}},
         {}},
        {"right Control with a click in between",
         {{Step::press, kRightControl, 0}, {Step::click, 0, 100}, {Step::release, kRightControl, 200}},
         {}},
        {"a click before the press spoils nothing",
         {{Step::click, 0, 0}, {Step::press, kRightControl, 100}, {Step::release, kRightControl, 300}},
         {Q}},
        {"a held modifier's repeated press",
         {{Step::press, kRightOption, 0}, {Step::repeat, kRightOption, 100}, {Step::release, kRightOption, 300}},
         {D}},
        {"left Option is not bound", {{Step::press, kLeftOption, 0}, {Step::release, kLeftOption, 300}}, {}},
        {"a key without a counterpart spoils the tap",
         {{Step::press, kRightOption, 0},
          {Step::press, 300, 50},
          {Step::release, 300, 100},
          {Step::release, kRightOption, 200}},
         {}},
        {"Esc is an ordinary key here",
         {{Step::press, kEsc, 0},
          {Step::release, kEsc, 100},
          {Step::press, kRightOption, 200},
          {Step::release, kRightOption, 300}},
         {D}},
        {"two taps, two actions",
         {{Step::press, kRightOption, 0},
          {Step::release, kRightOption, 200},
          {Step::press, kRightControl, 500},
          {Step::release, kRightControl, 700}},
         {D, Q}},
    };
    int base = 0;
    for (const auto& c : cases) {
        actions.clear();
        play(*source, c.steps, base);
        settle();
        EXPECT_EQ(actions, c.expected) << c.name;
        base += 10'000;
    }
}

// Delivery holds its keys back once the user has acted since the capture: every key-down and
// click of the user's counts, except the keys of either shortcut, which only ask for a session.
TEST_F(UnifiedHotkeyRuntimeTest, CountsTheUsersKeysAndClicksButNotTheShortcuts) {
    struct Case {
        const char* name;
        std::optional<ShortcutConfiguration> bindings;  // nothing: the defaults
        std::vector<Step> steps;
        std::uint64_t counted;
    };
    const std::vector<Case> cases = {
        {"the dictation tap", std::nullopt, {{Step::press, kRightOption, 0}, {Step::release, kRightOption, 300}}, 0},
        {"the quick-answer tap",
         std::nullopt,
         {{Step::press, kRightControl, 0}, {Step::release, kRightControl, 300}},
         0},
        {"a held shortcut key's repeated press",
         std::nullopt,
         {{Step::press, kRightOption, 0}, {Step::repeat, kRightOption, 100}, {Step::release, kRightOption, 300}},
         0},
        {"a letter typed", std::nullopt, {{Step::press, kA, 0}, {Step::release, kA, 50}}, 1},
        {"a letter held down",
         std::nullopt,
         {{Step::press, kA, 0}, {Step::repeat, kA, 100}, {Step::release, kA, 200}},
         2},
        {"Tab", std::nullopt, {{Step::press, 48, 0}, {Step::release, 48, 50}}, 1},
        {"the other Alt", std::nullopt, {{Step::press, kLeftOption, 0}, {Step::release, kLeftOption, 300}}, 1},
        {"a click", std::nullopt, {{Step::click, 0, 0}}, 1},
        {"a click during the shortcut's tap",
         std::nullopt,
         {{Step::press, kRightOption, 0}, {Step::click, 0, 100}, {Step::release, kRightOption, 200}},
         1},
        {"a combination shortcut's keys",
         pair(keys(kA, {kLeftCommand}), keys(kF5)),
         {{Step::press, kLeftCommand, 0},
          {Step::press, kA, 50},
          {Step::release, kA, 100},
          {Step::release, kLeftCommand, 150}},
         0},
        {"the default tap once the bindings changed",
         pair(keys(kA, {kLeftCommand}), keys(kF5)),
         {{Step::press, kRightOption, 0}, {Step::release, kRightOption, 300}},
         1},
    };
    int base = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime->setConfiguration(c.bindings.value_or(ShortcutConfiguration::defaultConfiguration()));
        const std::uint64_t before = platform::UserInputCount::current();
        play(*source, c.steps, base);
        settle();
        EXPECT_EQ(platform::UserInputCount::current() - before, c.counted);
        base += 10'000;
    }
}

TEST_F(UnifiedHotkeyRuntimeTest, ModifierDirectionComesFromTheEvent) {
    // Right Alt goes down, a mode change resets the recogniser, then it comes up: the
    // release must stay a release, and the next tap must fire once, on its release.
    source->press(kRightOption, 0ms);
    runtime->endCapture();
    source->release(kRightOption, 100ms);
    settle();
    EXPECT_TRUE(actions.empty());
    source->press(kRightOption, 500ms);
    settle();
    EXPECT_TRUE(actions.empty()) << "a press must never complete a tap";
    source->release(kRightOption, 700ms);
    settle();
    EXPECT_EQ(actions, std::vector<ShortcutAction>{ShortcutAction::dictation});
}

TEST_F(UnifiedHotkeyRuntimeTest, CaptureAndVerification) {
    runtime->beginCapture(recordResults());
    source->press(kLeftCommand, 0ms);
    tap(kA, 50ms, 100ms);
    source->release(kLeftCommand, 200ms);
    settle();
    ASSERT_EQ(results, std::vector<Result>{Result::candidate(keys(kA, {kLeftCommand}))});
    EXPECT_EQ(runtime->modeForTesting(), Mode::suspended);

    // Suspended: neither results nor actions until verification begins.
    tap(kRightOption, 1000ms);
    settle();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_TRUE(actions.empty());

    // Modifiers listed out of order and twice still verify the same keys.
    ShortcutDescriptor expected;
    expected.primaryKeyCode = kA;
    expected.modifierKeyCodes = {kLeftCommand, 56, kLeftCommand};
    runtime->beginVerification(expected, recordResults());
    source->press(56, 2000ms);
    source->press(kLeftCommand, 2010ms);
    tap(kA, 2050ms, 100ms);
    source->release(kLeftCommand, 2200ms);
    source->release(56, 2200ms);
    settle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], Result::verified());
    EXPECT_EQ(runtime->modeForTesting(), Mode::runtime);

    runtime->beginVerification(keys(kA, {kLeftCommand}), recordResults());
    tap(kRightControl, 3000ms);
    settle();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2], Result::mismatch(keys(kRightControl)));
    EXPECT_TRUE(actions.empty()) << "a binding used by verification fires nothing";

    // Back in runtime mode after a verification result.
    tap(kRightControl, 4000ms);
    settle();
    EXPECT_EQ(actions, std::vector<ShortcutAction>{ShortcutAction::quickAnswer});
}

TEST_F(UnifiedHotkeyRuntimeTest, EscAndCancellation) {
    std::vector<Result> first;
    runtime->beginCapture([&](const Result& r) { first.push_back(r); });
    // A second capture drops the first callback without calling it.
    runtime->beginCapture(recordResults());
    source->press(kEsc, 0ms);
    source->release(kEsc, 50ms);
    settle();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(results, std::vector<Result>{Result::cancelled()});
    EXPECT_EQ(runtime->modeForTesting(), Mode::runtime);

    runtime->beginVerification(keys(kA, {kLeftCommand}), recordResults());
    source->press(kEsc, 100ms);
    settle();
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(results.back(), Result::cancelled());

    // cancelCapture calls back only a pending capture or verification.
    runtime->cancelCapture();
    settle();
    EXPECT_EQ(results.size(), 2u);
    runtime->beginCapture(recordResults());
    runtime->cancelCapture();
    settle();
    EXPECT_EQ(results.size(), 3u);
    EXPECT_EQ(results.back(), Result::cancelled());

    // endCapture drops a pending callback silently and fires shortcuts again.
    runtime->beginCapture(recordResults());
    runtime->endCapture();
    tap(kRightOption, 1000ms);
    settle();
    EXPECT_EQ(results.size(), 3u);
    EXPECT_EQ(actions, std::vector<ShortcutAction>{ShortcutAction::dictation});
}

TEST_F(HotkeyRuntimeTest, HealthTransitions) {
    // No access: refused, nothing created.
    source->setAccessAllowed(false);
    EXPECT_FALSE(runtime->start());
    EXPECT_EQ(health(), Health::permissionDenied);
    EXPECT_EQ(source->startCount(), 0);

    // The source cannot be set up.
    source->setAccessAllowed(true);
    source->setCreationFails(true);
    EXPECT_FALSE(runtime->start());
    EXPECT_EQ(health(), Health::unavailable);

    source->setCreationFails(false);
    EXPECT_TRUE(runtime->start());
    EXPECT_TRUE(runtime->start());
    EXPECT_EQ(source->startCount(), 1) << "a running listener is not created twice";
    EXPECT_EQ(health(), Health::active);

    // The system switched listening off for a moment: recovering, then active, and a key
    // held across it is forgotten.
    healthChanges.clear();
    source->press(kRightOption, 0ms);
    source->disableTap();
    settle();
    EXPECT_EQ(healthChanges, (std::vector<Health>{Health::recovering, Health::active}));
    source->release(kRightOption, 100ms);
    settle();
    EXPECT_TRUE(actions.empty());

    // Access withdrawn: the next start stops the source, passing through stopped.
    healthChanges.clear();
    source->setAccessAllowed(false);
    EXPECT_FALSE(runtime->start());
    EXPECT_FALSE(source->running());
    EXPECT_EQ(healthChanges, (std::vector<Health>{Health::stopped, Health::permissionDenied}));

    // The display went away while listening.
    source->setAccessAllowed(true);
    ASSERT_TRUE(runtime->start());
    source->loseConnection();
    settle();
    EXPECT_EQ(health(), Health::unavailable);
    EXPECT_TRUE(runtime->start());
    EXPECT_EQ(health(), Health::active);

    runtime->accessLost();
    EXPECT_EQ(health(), Health::permissionDenied);
    EXPECT_FALSE(source->running());
    runtime->accessLost();  // not running: nothing to report
    EXPECT_EQ(health(), Health::permissionDenied);

    ASSERT_TRUE(runtime->start());
    runtime->stop();
    EXPECT_EQ(health(), Health::stopped);
    EXPECT_FALSE(source->running());
}

TEST_F(UnifiedHotkeyRuntimeTest, SecureInputSilencesAndRecovers) {
    secure->setState(platform::SecureInput::State::on);
    runtime->beginCapture(recordResults());
    tap(kRightOption, 0ms);
    settle();
    EXPECT_TRUE(results.empty()) << "no recording completes under secure input";
    EXPECT_EQ(health(), Health::secureInput);
    runtime->endCapture();
    tap(kRightOption, 500ms);
    settle();
    EXPECT_TRUE(actions.empty());

    // The first key without secure input brings the health back and counts again.
    secure->setState(platform::SecureInput::State::off);
    tap(kRightOption, 1000ms);
    settle();
    EXPECT_EQ(health(), Health::active);
    EXPECT_EQ(actions, std::vector<ShortcutAction>{ShortcutAction::dictation});

    // Unknown (no field could be read) is not secret.
    secure->setState(platform::SecureInput::State::unknown);
    tap(kRightControl, 2000ms);
    settle();
    EXPECT_EQ(actions.back(), ShortcutAction::quickAnswer);
}

TEST_F(UnifiedHotkeyRuntimeTest, StaleHealthFromAnEarlierListenerIsDropped) {
    // A key under secure input is recognised, but the listener stops (and restarts) before
    // its health report reaches the main thread.
    secure->setState(platform::SecureInput::State::on);
    source->press(kRightOption, 0ms);
    runtime->stop();
    home.loop().runUntilIdle();
    EXPECT_EQ(health(), Health::stopped);

    source->setAccessAllowed(true);
    ASSERT_TRUE(runtime->start());
    source->press(kRightControl, 100ms);  // secure input: this one is current
    runtime->waitForEventQueue();
    runtime->stop();
    ASSERT_TRUE(runtime->start());
    home.loop().runUntilIdle();
    EXPECT_EQ(health(), Health::active);
}

TEST_F(UnifiedHotkeyRuntimeTest, ActivationSwapsThePairWhole) {
    ASSERT_TRUE(runtime->activate(pair(keys(kF5), keys(kA, {kLeftCommand}))));
    EXPECT_EQ(runtime->configuration().dictation, keys(kF5));
    tap(kRightOption, 0ms);
    tap(kF5, 1000ms);
    source->press(kLeftCommand, 2000ms);
    tap(kA, 2050ms, 100ms);
    source->release(kLeftCommand, 2200ms);
    settle();
    EXPECT_EQ(actions, (std::vector<ShortcutAction>{ShortcutAction::dictation, ShortcutAction::quickAnswer}));

    // A colliding pair is refused and the pair in force stays.
    EXPECT_FALSE(runtime->activate(pair(keys(kF5), keys(kF5))));
    EXPECT_EQ(runtime->configuration().dictation, keys(kF5));

    // Swapping the two taps back and forth while keys arrive: every tap matches exactly one
    // binding of one whole pair, never a mix of two.
    const auto forward = pair(keys(kRightOption), keys(kRightControl));
    const auto backward = pair(keys(kRightControl), keys(kRightOption));
    ASSERT_TRUE(runtime->activate(forward));
    actions.clear();
    constexpr int kTaps = 200;
    std::thread typist([this] {
        for (int i = 0; i < kTaps; ++i) tap(kRightOption, Millis{10'000 + i * 1000});
    });
    for (int i = 0; i < kTaps; ++i) ASSERT_TRUE(runtime->activate(i % 2 ? forward : backward));
    typist.join();
    settle();
    EXPECT_EQ(actions.size(), static_cast<std::size_t>(kTaps));
}

TEST_F(HotkeyRuntimeTest, DestroyingTheListenerStopsItsSource) {
    ASSERT_TRUE(runtime->start());
    runtime.reset();
    EXPECT_FALSE(source->running());
}

// The start-up wiring: the store activates through the listener, and the listener's refusal
// rolls the store back.
TEST_F(HotkeyRuntimeTest, StoreActivatesThroughTheListener) {
    ShortcutConfigurationStore store(home.dataFile("shortcut-configuration.json"), std::nullopt);
    store.setRuntimeActivator([this](const ShortcutConfiguration& c) { return runtime->activate(c); });
    const ShortcutConfiguration stored = store.configuration().get();
    ASSERT_EQ(stored.firstValidationIssue(), std::nullopt);
    runtime->setConfiguration(stored);
    ASSERT_TRUE(runtime->start());

    ASSERT_TRUE(store.save(keys(kF5), ShortcutAction::dictation).ok());
    tap(kF5, 0ms);
    tap(kRightOption, 1000ms);
    settle();
    EXPECT_EQ(actions, std::vector<ShortcutAction>{ShortcutAction::dictation});

    // Without access the listener refuses, and the previous pair stays in force.
    source->setAccessAllowed(false);
    const auto refused = store.save(keys(kA, {kLeftCommand}), ShortcutAction::dictation);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ShortcutStoreError::Kind::runtimeRejected);
    EXPECT_EQ(runtime->configuration().dictation.bindingSignature(), keys(kF5).bindingSignature());
    EXPECT_EQ(health(), ShortcutRuntimeHealth::permissionDenied);
}

}  // namespace
}  // namespace quillon
