#include "base/SharedInstance.h"

#include <algorithm>
#include <utility>

namespace quillon {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<const void*, std::function<void()>>> resets;
};

Registry& registry() {
    // Never destroyed: slots that are function-local statics unregister during exit.
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

void resetAllSharedInstances() {
    std::vector<std::function<void()>> resets;
    {
        std::lock_guard lock(registry().mutex);
        for (auto it = registry().resets.rbegin(); it != registry().resets.rend(); ++it) resets.push_back(it->second);
    }
    // Outside the lock: a dropped instance's destructor may reach another slot.
    for (const auto& reset : resets) reset();
}

namespace detail {

void registerSharedReset(const void* slot, std::function<void()> reset) {
    std::lock_guard lock(registry().mutex);
    registry().resets.emplace_back(slot, std::move(reset));
}

void unregisterSharedReset(const void* slot) {
    std::lock_guard lock(registry().mutex);
    auto& resets = registry().resets;
    resets.erase(std::remove_if(resets.begin(), resets.end(), [slot](const auto& r) { return r.first == slot; }),
                 resets.end());
}

}  // namespace detail
}  // namespace quillon
