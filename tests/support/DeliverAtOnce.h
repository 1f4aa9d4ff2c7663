#pragma once
// The mode of a delivery that ends before deliver() returns, as every route does but a paste
// whose keys wait for the target's question to the new clipboard owner; such a wait fails the test.
#include <gtest/gtest.h>

#include <optional>

#include "app/DeliveryDecision.h"

namespace quillon::test {

inline DeliveryMode deliver(const DeliveryRequest& request, const DeliveryActions& actions, CopyReason* why = nullptr) {
    std::optional<DeliveryMode> told;
    const auto pending = quillon::deliver(request, actions, [&](DeliveryMode mode, CopyReason reason) {
        told = mode;
        if (why) *why = reason;
    });
    if (!told) ADD_FAILURE() << "the delivery waits for its target";
    return told.value_or(DeliveryMode::failed);
}

}  // namespace quillon::test
