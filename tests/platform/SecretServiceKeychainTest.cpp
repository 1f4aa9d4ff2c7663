// The libsecret Keychain where no Secret Service answers: nothing may read as "not found", and
// a store says the keyring is unavailable rather than that it merely failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux/SecretServiceKeychain.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace quillon::platform::linux_impl {
namespace {

TEST(SecretServiceKeychainNoService, UnreachableServiceReadsAsCannotReadAndStoresAsUnavailable) {
    // A bus address where nothing listens. The connection is made on first use and kept, so
    // this must be the process's first Secret Service call (ctest runs each test alone).
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillon-test-bus");
    SecretServiceKeychain keychain(std::chrono::seconds(2));
    EXPECT_EQ(keychain.read("quillon-test", "acct").status, Keychain::ReadStatus::cannotRead);
    EXPECT_EQ(keychain.store("quillon-test", "acct", "x"), Keychain::StoreStatus::unavailable);
    EXPECT_FALSE(keychain.remove("quillon-test", "acct"));
}

// A session bus of its own that can start no service: what a desktop without a keyring (plain
// openbox, i3, a minimal install) offers. The config names no service folder, so even an
// installed gnome-keyring is not started on demand.
TEST(SecretServiceKeychainNoService, ABusWithoutASecretsProviderStoresAsUnavailable) {
    if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    test::TempFolder folder("/tmp/quillon-bus-XXXXXX");
    test::PrivateBus privateBus(folder.path());
    ASSERT_FALSE(privateBus.address().empty());
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", privateBus.address());

    SecretServiceKeychain keychain(std::chrono::seconds(5));
    EXPECT_EQ(keychain.store("quillon-test", "acct", "x"), Keychain::StoreStatus::unavailable);
    EXPECT_EQ(keychain.read("quillon-test", "acct").status, Keychain::ReadStatus::cannotRead);
}

}  // namespace
}  // namespace quillon::platform::linux_impl
