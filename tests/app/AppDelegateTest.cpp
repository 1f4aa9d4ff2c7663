#include <gtest/gtest.h>

#include <algorithm>

#include "app/AppDelegate.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

using platform::sim::SimKeychain;

class AppDelegateTest : public test::TempHomeTest {};

// Launch consults the Keychain for the data key first, then seals every listed store
// file that is still plain, and leaves other files alone.
TEST_F(AppDelegateTest, LaunchLoadsTheKeyThenSealsTheListedStoreFiles) {
    for (const auto& name : AppDelegate::storeFilesSealedAtLaunch()) test::writeText(home.dataFile(name), "[]");
    test::writeText(home.dataFile("notes.json"), "[]");

    AppDelegate delegate;
    home.keychain().clearCalls();
    delegate.setUpAtLaunch();

    const auto calls = home.keychain().calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().op, SimKeychain::Op::read);
    // No key yet: a new one was made and stored before anything was sealed with it.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.op == SimKeychain::Op::store; }));
    for (const auto& name : AppDelegate::storeFilesSealedAtLaunch()) {
        SCOPED_TRACE(name);
        const std::string bytes = test::readText(home.dataFile(name));
        ASSERT_TRUE(DataCrypto::isEncrypted(bytes));
        EXPECT_EQ(DataCrypto::decrypt(bytes), std::optional<std::string>("[]"));
    }
    EXPECT_EQ(test::readText(home.dataFile("notes.json")), "[]");
    // The configuration and shortcut files are plain by design.
    EXPECT_FALSE(DataCrypto::isEncrypted(test::readText(home.dataFile("config.json"))));
}

TEST_F(AppDelegateTest, LaunchWithALockedKeyringSealsNothing) {
    test::writeText(home.dataFile("history.json"), "[]");
    home.keychain().setLocked(true);
    AppDelegate delegate;
    delegate.setUpAtLaunch();
    EXPECT_EQ(test::readText(home.dataFile("history.json")), "[]");
}

TEST_F(AppDelegateTest, ShutDownWritesAConfigurationChangeStillWaitingForItsSave) {
    AppDelegate delegate;
    delegate.setUpAtLaunch();
    Config changed = ConfigStore::shared().cfg();
    changed.onboardingSeen = true;
    ConfigStore::shared().setCfg(changed);
    ASSERT_TRUE(ConfigStore::shared().hasPendingSave());

    delegate.shutDown();
    EXPECT_FALSE(ConfigStore::shared().hasPendingSave());
    EXPECT_NE(test::readText(home.dataFile("config.json")).find("\"onboardingSeen\" : true"), std::string::npos);
}

}  // namespace
}  // namespace quillon
