#pragma once
// A D-Bus session bus of a test's own, which starts no service on demand: its configuration names
// no service folder, so only what the test starts owns a name there (no keyring, no launcher of
// the machine's). Anyone may own and watch names on it. The daemon ends with the owner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/ChildProcess.h"
#include "support/HangLimit.h"

namespace quillon::test {

class PrivateBus {
public:
    static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

    static bool available() { return ::access(kDaemon, X_OK) == 0; }

    // Listens on a socket in `folder`, where its configuration is written too; a daemon that
    // does not start fails the test and leaves address() empty.
    explicit PrivateBus(const std::string& folder)
        : daemon_({kDaemon, "--config-file=" + writeConfig(folder), "--nofork", "--print-address=1"}) {
        address_ = daemon_.readLine(kHangLimit).value_or("");
        if (address_.empty()) ADD_FAILURE() << "dbus-daemon did not start";
    }

    const std::string& address() const { return address_; }

private:
    static std::string writeConfig(const std::string& folder) {
        const std::string path = folder + "/session.conf";
        std::ofstream(path) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << folder
                            << R"(/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        return path;
    }

    ChildProcess daemon_;
    std::string address_;
};

}  // namespace quillon::test
