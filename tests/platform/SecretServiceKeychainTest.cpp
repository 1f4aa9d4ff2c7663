// The libsecret Keychain where no Secret Service answers: nothing may read as "not found".
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/linux/SecretServiceKeychain.h"

namespace quillon::platform::linux_impl {
namespace {

TEST(SecretServiceKeychainNoService, UnreachableServiceReadsAsCannotRead) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string restore = saved ? saved : "";
    // A bus address where nothing listens. The connection is made on first use and kept, so
    // this must be the process's first Secret Service call (ctest runs each test alone).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillon-test-bus", 1);
    SecretServiceKeychain keychain(std::chrono::seconds(2));
    EXPECT_EQ(keychain.read("quillon-test", "acct").status, Keychain::ReadStatus::cannotRead);
    EXPECT_FALSE(keychain.store("quillon-test", "acct", "x"));
    EXPECT_FALSE(keychain.remove("quillon-test", "acct"));
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace quillon::platform::linux_impl
