// A sealed store across three starts against the session's real gnome-keyring: key found,
// keyring locked while an entry is added, key found again. Nothing of either run is lost.
#include <gtest/gtest.h>

#include <cstdlib>

#include "StoreTestSupport.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "storage/HistoryStore.h"
#include "support/KeyringControl.h"

namespace quillon {
namespace {

class LockedKeyringStoresDesktop : public test::TempHomeTest {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (run under scripts/test)";
        const char* password = std::getenv("QUILLON_TEST_KEYRING_PASSWORD");
        if (!password) GTEST_SKIP() << "QUILLON_TEST_KEYRING_PASSWORD not set: cannot unlock the keyring again";
        password_ = password;
        if (!control_.connected()) GTEST_SKIP() << "no Secret Service: " << control_.error();
        keychain_ = std::make_shared<platform::linux_impl::SecretServiceKeychain>(std::chrono::seconds(10));
        platform::setKeychain(keychain_);
        // The session's keyring is the test's own. A data key that an earlier test's program
        // stored goes first: this test makes and locks away a key of its own.
        keychain_->remove(service(), account());
    }
    void TearDown() override {
        if (!keychain_) return;
        if (!unlocked_) static_cast<void>(control_.unlockDefault(password_));
        keychain_->remove(service(), account());
    }
    static std::string service() { return std::string(DataCrypto::keychainService); }
    static std::string account() { return std::string(DataCrypto::keychainAccount); }

    // A new start of the program: the data key is read from the keyring again.
    void start() {
        home.loop().manualClock().advance(std::chrono::minutes(5));
        DataCrypto::resetDataKeyForTesting();
        DataCrypto::loadOrCreateDataKey();
    }

    test::KeyringControl control_;
    std::shared_ptr<platform::linux_impl::SecretServiceKeychain> keychain_;
    std::string password_;
    bool unlocked_ = true;
};

TEST_F(LockedKeyringStoresDesktop, HistoryKeepsBothRunsAcrossALockedStart) {
    const std::string path = home.dataFile("history.json");
    const auto keepAll = [] { return std::optional<std::int64_t>(); };

    start();
    ASSERT_TRUE(DataCrypto::canSeal());
    HistoryStore(path, keepAll).addDictation("", "unlocked run", "", 0);
    const std::string sealed = test::readText(path);
    ASSERT_TRUE(DataCrypto::isEncrypted(sealed));

    ASSERT_TRUE(control_.lockDefault());
    unlocked_ = false;
    start();
    EXPECT_TRUE(DataCrypto::isKeyLocked());
    {
        HistoryStore store(path, keepAll);
        EXPECT_TRUE(store.entries->empty());
        store.addDictation("", "locked run", "", 0);
    }
    EXPECT_EQ(test::readText(path), sealed);
    EXPECT_TRUE(files::exists(path + ".locked-run.json"));

    ASSERT_TRUE(control_.unlockDefault(password_));
    unlocked_ = true;
    start();
    ASSERT_TRUE(DataCrypto::canSeal());
    HistoryStore store(path, keepAll);
    ASSERT_EQ(store.entries->size(), 2u);
    EXPECT_EQ(store.entries.get()[0].text, "locked run");
    EXPECT_EQ(store.entries.get()[1].text, "unlocked run");
    EXPECT_FALSE(files::exists(path + ".locked-run.json"));
    EXPECT_TRUE(test::keptAside(path).empty());
    EXPECT_TRUE(DataCrypto::isEncrypted(test::readText(path)));
}

}  // namespace
}  // namespace quillon
