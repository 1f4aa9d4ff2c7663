#pragma once
// How long one delivery has waited for its target, shared by every check the delivery makes.
#include <optional>

#include "base/Clock.h"

namespace quillon::Injector {

// One delivery checks its target several times: in the decision, in the route, and right before
// the keys. A target that leaves its looks unanswered, or whose menu holds the focus, is waited
// for once per delivery, not once per check: the delivery's first look starts the bound, and each
// later check of the same delivery waits only for what is left of it. Once a check has given up
// waiting, the delivery's later checks fail at once. Main thread; one per delivery.
class TargetWait {
public:
    // When the delivery's first look began: `now` on the first call.
    MonoTime firstLook(MonoTime now) {
        if (!firstLook_) firstLook_ = now;
        return *firstLook_;
    }
    void giveUp() { gaveUp_ = true; }
    // A check of this delivery stopped waiting for an answer: the target stays silent, or a menu
    // holds its focus, past the bound.
    bool gaveUp() const { return gaveUp_; }

private:
    std::optional<MonoTime> firstLook_;
    bool gaveUp_ = false;
};

}  // namespace quillon::Injector
