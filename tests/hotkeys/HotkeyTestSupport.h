/*
 * Runs a hotkey runtime on simulated key and secure-input sources, so tests need no keyboard. A
 * test feeds keys through tap or the source, calls settle, then reads the vectors that the
 * callbacks filled. Reading before settle may miss reports still under way.
 */
#pragma once
// A listener over the simulated key source, with what it reports collected for checking.
#include <chrono>
#include <memory>
#include <vector>

#include "hotkeys/UnifiedHotkeyRuntime.h"
#include "platform/sim/SimKeyEventSource.h"
#include "platform/sim/SimSecureInput.h"
#include "support/TempHome.h"

namespace quillon::test {

using namespace std::chrono_literals;

inline constexpr KeyCode kRightOption = 61;
inline constexpr KeyCode kRightControl = 62;
inline constexpr KeyCode kLeftOption = 58;
inline constexpr KeyCode kLeftCommand = 55;
inline constexpr KeyCode kEsc = 53;
inline constexpr KeyCode kA = 0;
inline constexpr KeyCode kF5 = 96;

class HotkeyRuntimeTest : public TempHomeTest {
protected:
    // The runtime already exists when this body runs, as members are initialised first; the
    // simulated sources are in place before a test starts it.
    HotkeyRuntimeTest() {
        platform::setKeyEventSource(source);
        platform::setSecureInput(secure);
        runtime->setOnAction([this](ShortcutAction a) { actions.push_back(a); });
        healthSubscription = runtime->subscribeHealth([this](ShortcutRuntimeHealth h) { healthChanges.push_back(h); });
    }

    // Everything the key source handed on has been recognised and reported.
    void settle() {
        // Queue first, then loop: recognised keys are reported through the main loop.
        runtime->waitForEventQueue();
        home.loop().runUntilIdle();
    }
    // Times are passed in, not waited for: with the default hold, a tap at 0ms is released at
    // 300ms.
    void tap(KeyCode key, Millis at, Millis hold = 300ms) {
        source->press(key, at);
        source->release(key, at + hold);
    }
    UnifiedHotkeyRuntime::ResultCallback recordResults() {
        return [this](const ShortcutCaptureResult& r) { results.push_back(r); };
    }
    ShortcutRuntimeHealth health() const { return runtime->health().get(); }

    std::shared_ptr<platform::sim::SimKeyEventSource> source = std::make_shared<platform::sim::SimKeyEventSource>();
    std::shared_ptr<platform::sim::SimSecureInput> secure = std::make_shared<platform::sim::SimSecureInput>();
    std::shared_ptr<UnifiedHotkeyRuntime> runtime = UnifiedHotkeyRuntime::create();
    std::vector<ShortcutAction> actions;
    std::vector<ShortcutCaptureResult> results;
    std::vector<ShortcutRuntimeHealth> healthChanges;
    // Declared last, so destroyed first, before the vector its callback fills.
    Subscription healthSubscription;
};

}  // namespace quillon::test
