#pragma once
// The process-wide shortcut listener and permission monitor over simulated keys and probes,
// for views that reach the shared instances (the settings page, the first-run guide).
#include <memory>

#include "hotkeys/PermissionMonitor.h"
#include "hotkeys/UnifiedHotkeyRuntime.h"
#include "platform/sim/SimKeyEventSource.h"
#include "platform/sim/SimPermissionProbes.h"
#include "platform/sim/SimSecureInput.h"
#include "support/TempHome.h"

namespace quillon::test {

class SharedListenerFixture {
public:
    explicit SharedListenerFixture(TempHome& home) : home_(home) {
        platform::setKeyEventSource(source);
        platform::setSecureInput(secure);
        platform::setPermissionProbes(probes);
        UnifiedHotkeyRuntime::resetSharedForTesting(runtime);
        monitor = PermissionMonitor::create(runtime);
        PermissionMonitor::resetSharedForTesting(monitor);
        // Its first probes answer now, so that a test starts with an empty main loop.
        home.loop().runUntil([&] { return !monitor->probeInFlight(); });
        home.loop().runUntilIdle();
    }
    ~SharedListenerFixture() {
        // No probe may still be about to report to a main loop that goes away.
        home_.loop().runUntil([&] { return !monitor->probeInFlight(); });
        PermissionMonitor::resetSharedForTesting();
        UnifiedHotkeyRuntime::resetSharedForTesting();
    }
    SharedListenerFixture(const SharedListenerFixture&) = delete;
    SharedListenerFixture& operator=(const SharedListenerFixture&) = delete;

    std::shared_ptr<platform::sim::SimKeyEventSource> source = std::make_shared<platform::sim::SimKeyEventSource>();
    std::shared_ptr<platform::sim::SimSecureInput> secure = std::make_shared<platform::sim::SimSecureInput>();
    std::shared_ptr<platform::sim::SimPermissionProbes> probes = std::make_shared<platform::sim::SimPermissionProbes>();
    std::shared_ptr<UnifiedHotkeyRuntime> runtime = UnifiedHotkeyRuntime::create();
    std::shared_ptr<PermissionMonitor> monitor;

private:
    TempHome& home_;
};

}  // namespace quillon::test
