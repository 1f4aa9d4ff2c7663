#include <gtest/gtest.h>

#include <memory>

#include "app/LaunchHandoff.h"
#include "platform/sim/SimActivationChannel.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

using platform::sim::SimActivationChannel;
using Claim = platform::ActivationChannel::Claim;
using Outcome = LaunchHandoff::Outcome;

class LaunchHandoffTest : public test::TempHomeTest {
protected:
    std::shared_ptr<SimActivationChannel> channel = std::make_shared<SimActivationChannel>();
    LaunchHandoff handoff{channel};
};

// Only a running copy of the same installation that answers takes a launch over; in every other
// case this process starts, and asks nobody to show themselves.
TEST_F(LaunchHandoffTest, HandsOverOnlyToAnAnsweringCopyOfTheSameInstallation) {
    struct Case {
        const char* name;
        Claim claim;
        std::optional<std::string> holder;
        bool holderAnswers;
        Outcome expected;
        int activationsSent;
    };
    const std::string own = "/usr/bin/quillon";
    const Case cases[] = {
        {"first launch", Claim::owned, std::nullopt, true, Outcome::runHere, 0},
        {"no session bus", Claim::unavailable, std::nullopt, true, Outcome::runHere, 0},
        {"the same installation runs", Claim::heldElsewhere, own, true, Outcome::handedOver, 1},
        {"the same installation does not answer", Claim::heldElsewhere, own, false, Outcome::runHere, 1},
        {"another installation runs", Claim::heldElsewhere, "/opt/quillon/bin/quillon", true, Outcome::runHere, 0},
        {"the holder cannot be told", Claim::heldElsewhere, std::nullopt, true, Outcome::runHere, 0},
    };
    for (const auto& c : cases) {
        auto sim = std::make_shared<SimActivationChannel>();
        sim->setClaim(c.claim);
        sim->setOwnExecutable(own);
        sim->setHolderExecutable(c.holder);
        sim->setHolderAnswers(c.holderAnswers);
        LaunchHandoff launch(sim);
        EXPECT_EQ(launch.claimOrHandOver(), c.expected) << c.name;
        EXPECT_EQ(sim->activationsSent(), c.activationsSent) << c.name;
    }
}

// An unreadable own executable matches nothing, not even an unreadable holder.
TEST_F(LaunchHandoffTest, AnUnknownOwnExecutableNeverHandsOver) {
    channel->setClaim(Claim::heldElsewhere);
    channel->setOwnExecutable("");
    channel->setHolderExecutable("");
    EXPECT_EQ(handoff.claimOrHandOver(), Outcome::runHere);
    EXPECT_EQ(channel->activationsSent(), 0);
}

// The running copy shows its main window for every later launch, once it knows how to; requests
// before that change nothing (the launch under way shows the window itself).
TEST_F(LaunchHandoffTest, TheOwnerReopensForEveryLaterLaunch) {
    ASSERT_EQ(handoff.claimOrHandOver(), Outcome::runHere);
    int reopened = 0;
    EXPECT_TRUE(channel->receiveActivation());
    EXPECT_EQ(reopened, 0);
    handoff.setReopenHandler([&] { ++reopened; });
    EXPECT_TRUE(channel->receiveActivation());
    EXPECT_TRUE(channel->receiveActivation());
    EXPECT_EQ(reopened, 2);
}

}  // namespace
}  // namespace quillon
