// The libsecret Keychain where no Secret Service answers: nothing may read as "not found", and
// a store says the keyring is unavailable rather than that it merely failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/SecretServiceKeychain.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"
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
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    test::TempFolder folder("/tmp/quillon-bus-XXXXXX");
    const std::string config = folder.path() + "/session.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << folder.path()
                          << R"(/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    test::ChildProcess daemon({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
    const auto address = daemon.readLine(test::kHangLimit);
    ASSERT_TRUE(address && !address->empty()) << "dbus-daemon did not start";
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", *address);

    SecretServiceKeychain keychain(std::chrono::seconds(5));
    EXPECT_EQ(keychain.store("quillon-test", "acct", "x"), Keychain::StoreStatus::unavailable);
    EXPECT_EQ(keychain.read("quillon-test", "acct").status, Keychain::ReadStatus::cannotRead);
}

}  // namespace
}  // namespace quillon::platform::linux_impl
