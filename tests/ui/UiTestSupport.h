#pragma once
// The shortcut listener over the simulated key source, a shortcut store in the private home
// whose activator is that listener, and a permission monitor over simulated probes: what
// the set-up view, the settings page and the guide read.
#include <chrono>
#include <memory>
#include <vector>

#include "backend/APIClient.h"
#include "backend/AuthStore.h"
#include "hotkeys/HotkeyTestSupport.h"
#include "hotkeys/PermissionMonitor.h"
#include "hotkeys/ShortcutConfigurationStore.h"
#include "platform/sim/SimDesktopPrograms.h"
#include "platform/sim/SimHttpTransport.h"
#include "platform/sim/SimPermissionProbes.h"
#include "platform/sim/SimUrlOpener.h"

namespace quillon::test {

inline constexpr KeyCode kK = 40;
inline constexpr KeyCode kSpace = 49;
inline constexpr KeyCode kLeftShift = 56;

class UiModelTest : public HotkeyRuntimeTest {
public:  // the case tables drive the fixture from lambdas
    UiModelTest() {
        platform::setPermissionProbes(probes);
        platform::setUrlOpener(opener);
        platform::setDesktopPrograms(programs);
        monitor = PermissionMonitor::create(runtime);
        store->setRuntimeActivator([this](const ShortcutConfiguration& c) { return runtime->activate(c); });
        runtime->start();
        answerProbes();
    }
    ~UiModelTest() override {
        // No worker may still be about to report to a main loop that goes away.
        home.loop().runUntil([&] { return !monitor->probeInFlight(); });
    }

    // Lets the permission probes of every refresh so far answer and be published.
    void answerProbes() {
        ASSERT_TRUE(home.loop().runUntil([&] { return !monitor->probeInFlight(); }));
        home.loop().runUntilIdle();
    }
    // Presses the modifiers, taps `key` and lets go of the modifiers; one moment apart each.
    void combo(KeyCode key, const std::vector<KeyCode>& modifiers = {}) {
        for (KeyCode m : modifiers) source->press(m, next());
        source->press(key, next());
        source->release(key, next());
        for (KeyCode m : modifiers) source->release(m, next());
        clock_ += 2000;
        settle();
    }
    Millis next() { return Millis{clock_ += 50}; }
    // A sign-in store restored from a stored session (the backend's check never answers yes or no).
    std::shared_ptr<AuthStore> makeAuth(bool signedIn) {
        home.bundleInfo().set("QuillonBackendBaseURL", "https://" + std::string(APIClient::backendHost()));
        platform::setBackendHttpTransport(http);
        if (signedIn) {
            home.keychain().put(std::string(AuthStore::kKeychainService), std::string(AuthStore::kKeychainAccount),
                                R"({"token":"session-token"})");
        }
        auto auth = std::make_shared<AuthStore>();
        auth->restore();
        home.loop().runUntilIdle();
        return auth;
    }

    std::shared_ptr<ShortcutConfigurationStore> store =
        std::make_shared<ShortcutConfigurationStore>(home.dataFile("shortcut-configuration.json"), std::nullopt);
    std::shared_ptr<platform::sim::SimPermissionProbes> probes = std::make_shared<platform::sim::SimPermissionProbes>();
    std::shared_ptr<platform::sim::SimUrlOpener> opener = std::make_shared<platform::sim::SimUrlOpener>();
    // A desktop that names itself nothing and has no settings program installed.
    std::shared_ptr<platform::sim::SimDesktopPrograms> programs = std::make_shared<platform::sim::SimDesktopPrograms>();
    std::shared_ptr<PermissionMonitor> monitor;
    std::shared_ptr<platform::sim::SimHttpTransport> http = std::make_shared<platform::sim::SimHttpTransport>();

private:
    long clock_ = 0;
};

}  // namespace quillon::test
