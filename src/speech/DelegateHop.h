#pragma once
// Connection callbacks arrive on the transport's thread; the recognisers handle them on a
// serial queue of their own, as a URL session's delegate queue would, holding themselves
// weakly so that a dropped recogniser ends its callbacks.
#include <memory>
#include <utility>

#include "base/Dispatch.h"

namespace quillon {

// A callback that runs `step(owner, args...)` on the owner's `queue` while the owner lives.
template <typename Owner, typename Step>
auto hopOnto(const std::shared_ptr<Owner>& owner, SerialQueue Owner::*queue, Step step) {
    return [weak = std::weak_ptr<Owner>(owner), queue, step = std::move(step)](auto... args) {
        auto self = weak.lock();
        if (!self) return;
        ((*self).*queue).async([self, step, args...]() mutable { step(*self, std::move(args)...); });
    };
}

}  // namespace quillon
