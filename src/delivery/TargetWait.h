#pragma once
// How long one delivery has waited for its target, shared by every check the delivery makes.
#include <cstdint>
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
    // What a check waited on past the bound: a target that left its looks unanswered, or one that
    // answered each look at once with its own menu holding the focus its field had.
    enum class Reason : std::uint8_t { silence, menu };

    // When the delivery's first look began: `now` on the first call.
    MonoTime firstLook(MonoTime now) {
        if (!firstLook_) firstLook_ = now;
        return *firstLook_;
    }
    void giveUp(Reason why) { gaveUp_ = why; }
    // A check of this delivery stopped waiting for an answer: the target stays silent, or a menu
    // holds its focus, past the bound.
    bool gaveUp() const { return gaveUp_.has_value(); }
    // It stopped because the target stayed silent, not because the target's menu held the focus.
    bool targetSilent() const { return gaveUp_ == Reason::silence; }

private:
    std::optional<MonoTime> firstLook_;
    std::optional<Reason> gaveUp_;
};

}  // namespace quillon::Injector
