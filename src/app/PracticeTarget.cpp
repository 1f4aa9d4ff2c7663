/*
 * Keeps one process-wide slot for a sink, which install fills and take offers text to, returning
 * false when the text must go elsewhere.
 */
#include "app/PracticeTarget.h"

#include <memory>

#include "base/Dispatch.h"
#include "platform/Workspace.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

struct Slot {
    std::uint64_t generation = 0;
    PracticeTarget::Sink sink;
};

Slot& slot() {
    static Slot s;
    return s;
}

// A known target decides alone; the frontmost application is asked about when there is none.
bool aimsAtOwnProcess(const std::optional<Injector::TargetSnapshot>& target, std::int32_t ownPID) {
    if (target) return target->appPID == ownPID;
    if (!platform::hasWorkspace()) return false;
    const auto front = platform::workspace().frontmostApplication();
    return front && front->pid == ownPID;
}

}  // namespace

Subscription PracticeTarget::install(Sink sink) {
    assertMainThread();
    Slot& s = slot();
    // Installs A and B get generations 1 and 2; when A's subscription ends, 1 differs from 2 and
    // B's sink stays.
    const std::uint64_t generation = ++s.generation;
    s.sink = std::move(sink);
    return Subscription([generation] {
        // A later install owns the slot now; this one must not clear it.
        if (slot().generation == generation) slot().sink = nullptr;
    });
}

bool PracticeTarget::installed() {
    return static_cast<bool>(slot().sink);
}

bool PracticeTarget::take(const std::string& text, const std::optional<Injector::TargetSnapshot>& target,
                          const std::function<std::int32_t()>& ownPID) {
    assertMainThread();
    // Called through a copy, so a sink that ends its own subscription does not destroy itself
    // while running.
    const Sink sink = slot().sink;
    if (!sink || !ownPID || !aimsAtOwnProcess(target, ownPID())) return false;
    AppLog::write("[delivery] practice_target=true");
    sink(text);
    return true;
}

}  // namespace quillon
