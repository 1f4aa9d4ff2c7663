// The process-wide instances that sessions reach through shared(): a test's fresh home must
// give fresh ones, or one test's listener, monitor, pool or panel leaks into the next.
#include <gtest/gtest.h>

#include <functional>

#include "base/SharedInstance.h"
#include "feedback/FeedbackSound.h"
#include "feedback/QAPanel.h"
#include "hotkeys/PermissionMonitor.h"
#include "hotkeys/UnifiedHotkeyRuntime.h"
#include "platform/sim/SimPermissionProbes.h"
#include "speech/BackendASRServices.h"
#include "speech/BackendASRWarmPool.h"
#include "support/TempHome.h"

namespace quillon::test {
namespace {

class SharedInstancesTest : public TempHomeTest {
protected:
    SharedInstancesTest() { install(); }
    // What start-up installs rather than makes on first use.
    static void install() {
        platform::setPermissionProbes(std::make_shared<platform::sim::SimPermissionProbes>());
        BackendASRServices::setShared(std::make_shared<BackendASRServices>());
    }
};

TEST_F(SharedInstancesTest, ResettingAllGivesEveryHolderAFreshInstance) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<const void>()> instance;
    };
    const Case cases[] = {
        {"UnifiedHotkeyRuntime", [] { return UnifiedHotkeyRuntime::shared(); }},
        {"PermissionMonitor", [] { return PermissionMonitor::shared(); }},
        {"BackendASRServices", [] { return BackendASRServices::shared(); }},
        {"BackendASRWarmPool", [] { return BackendASRWarmPool::shared(); }},
        {"QAPanel", [] { return feedback::QAPanel::sharedPtr(); }},
        {"FeedbackSound", [] { return feedback::FeedbackSound::sharedPtr(); }},
    };
    std::vector<std::shared_ptr<const void>> before;
    for (const auto& c : cases) {
        before.push_back(c.instance());
        EXPECT_EQ(c.instance(), before.back()) << c.name << " is one instance until reset";
    }
    resetAllSharedInstances();
    EXPECT_EQ(before[2].use_count(), 2) << "only the test and the old pool still hold the old services";
    install();
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_NE(cases[i].instance(), before[i]) << cases[i].name;
}

}  // namespace
}  // namespace quillon::test
