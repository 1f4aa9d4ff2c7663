#include "app/LaunchHandoff.h"

#include <utility>

#include "base/Dispatch.h"

namespace quillon {

LaunchHandoff::LaunchHandoff(std::shared_ptr<platform::ActivationChannel> channel)
    : channel_(std::move(channel)), reopen_(std::make_shared<std::function<void()>>()) {}

LaunchHandoff::Outcome LaunchHandoff::claimOrHandOver() {
    assertMainThread();
    using Claim = platform::ActivationChannel::Claim;
    const Claim claim = channel_->claim([reopen = reopen_] {
        if (*reopen) (*reopen)();
    });
    // Without a session bus nothing can be reached: every launch runs, as before.
    if (claim != Claim::heldElsewhere) return Outcome::runHere;
    // Only the same installation may take over: another one (a different build, the test
    // copy, an older package) has its own files and runs beside it.
    const std::string own = channel_->ownExecutable();
    const auto holder = channel_->holderExecutable();
    if (own.empty() || holder != own) return Outcome::runHere;
    // A holder that does not answer may be stuck or ending: starting here beats showing nothing.
    return channel_->activateHolder() ? Outcome::handedOver : Outcome::runHere;
}

void LaunchHandoff::setReopenHandler(std::function<void()> handler) {
    assertMainThread();
    *reopen_ = std::move(handler);
}

}  // namespace quillon
