// The libsecret Keychain against a real Secret Service (gnome-keyring on a private bus).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/Uuid.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "support/KeyringControl.h"

namespace quillon::platform::linux_impl {
namespace {

// Runs store, read and remove against a live keyring, first unlocked, then locked and unlocked
// again. keychain_ does the work under test, while control_ tells whether a service answers and
// switches the lock. SetUp picks a random prefix that goes in front of each service name, and
// TearDown removes what was stored under it.
class SecretServiceKeychainDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (run under scripts/test)";
        if (!control_.connected()) GTEST_SKIP() << "no Secret Service: " << control_.error();
        // Each run uses services of its own, so runs never see each other's items.
        prefix_ = "quillon-test-" + Uuid::random().text() + "-";
    }
    // Runs after a skip in SetUp too, hence the second check of the connection. The names listed
    // must cover each suffix a test stores under, or its item stays in the keyring; removing one
    // that was not stored is harmless here, as the result is ignored.
    void TearDown() override {
        if (!control_.connected()) return;
        for (const char* name : {"key", "replace", "locked"}) keychain_.remove(prefix_ + name, "acct");
    }

    test::KeyringControl control_;
    SecretServiceKeychain keychain_{std::chrono::seconds(10)};
    std::string prefix_;
};

TEST_F(SecretServiceKeychainDesktop, StoresReadsReplacesAndRemovesBinaryKey) {
    std::string key(32, '\0');
    for (int i = 0; i < 32; ++i) key[static_cast<std::size_t>(i)] = static_cast<char>(i * 37 + 1);
    // The formula gives no zero byte in this range, so one is set by hand: code that took the key
    // for a C string would keep 5 of the 32 bytes.
    key[5] = '\0';
    key[31] = '\xff';
    const std::string service = prefix_ + "key";

    EXPECT_EQ(keychain_.read(service, "acct").status, Keychain::ReadStatus::notFound);
    ASSERT_EQ(keychain_.store(service, "acct", key), Keychain::StoreStatus::stored);
    const auto found = keychain_.read(service, "acct");
    ASSERT_EQ(found.status, Keychain::ReadStatus::found);
    EXPECT_EQ(found.data, key);
    EXPECT_EQ(found.data.size(), 32u);
    // Service and account both select the item.
    EXPECT_EQ(keychain_.read(service, "other").status, Keychain::ReadStatus::notFound);
    EXPECT_EQ(keychain_.read(prefix_ + "replace", "acct").status, Keychain::ReadStatus::notFound);

    ASSERT_EQ(keychain_.store(service, "acct", "second"), Keychain::StoreStatus::stored);
    EXPECT_EQ(keychain_.read(service, "acct").data, "second");

    EXPECT_TRUE(keychain_.remove(service, "acct"));
    EXPECT_EQ(keychain_.read(service, "acct").status, Keychain::ReadStatus::notFound);
    EXPECT_FALSE(keychain_.remove(service, "acct"));
}

TEST_F(SecretServiceKeychainDesktop, LockedKeyringReadsAsCannotReadAndStoresAsUnavailable) {
    // Looked up before anything is stored or locked, so a skip leaves no keyring locked behind it.
    const char* password = std::getenv("QUILLON_TEST_KEYRING_PASSWORD");
    if (!password) GTEST_SKIP() << "QUILLON_TEST_KEYRING_PASSWORD not set: cannot unlock the keyring again";
    const std::string service = prefix_ + "locked";
    ASSERT_EQ(keychain_.store(service, "acct", "secret"), Keychain::StoreStatus::stored);
    ASSERT_TRUE(control_.lockDefault());

    SecretServiceKeychain fresh(std::chrono::seconds(5));
    // The checks made under the lock are EXPECTs, so a failure among them still reaches the unlock
    // below.
    EXPECT_EQ(fresh.read(service, "acct").status, Keychain::ReadStatus::cannotRead);
    EXPECT_EQ(fresh.read(prefix_ + "never-stored", "acct").status, Keychain::ReadStatus::cannotRead)
        << "a locked default keyring may hide any item";
    EXPECT_EQ(fresh.store(service, "acct", "replacement"), Keychain::StoreStatus::unavailable)
        << "a locked keyring needs the user, not a retry";

    ASSERT_TRUE(control_.unlockDefault(password));
    const auto after = fresh.read(service, "acct");
    EXPECT_EQ(after.status, Keychain::ReadStatus::found);
    // Still the first value: the refused store must not have put "replacement" in its place.
    EXPECT_EQ(after.data, "secret");
}

}  // namespace
}  // namespace quillon::platform::linux_impl
