#pragma once
// A private PulseAudio server for one test, listening on a socket in its own folder, with one
// recording source (or only an output, whose monitor does not count); stopped and reaped when
// the owner goes. start() after stop() brings a new server up on the same socket, as a
// restarted sound server would.
#include <sys/socket.h>
#include <sys/un.h>

#include <fstream>
#include <memory>
#include <string>

#include "base/UniqueHandle.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/TempFolder.h"

namespace quillon::test {

class SoundServerForTest {
public:
    enum class Devices { recordingSource, outputOnly };

    explicit SoundServerForTest(Devices devices = Devices::recordingSource) : folder_("/tmp/quillon-pulse-XXXXXX") {
        std::ofstream(folder_.path() + "/server.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socketPath() << "\n"
            << (devices == Devices::recordingSource ? "load-module module-null-source source_name=testmic\n"
                                                    : "load-module module-null-sink sink_name=testout\n");
    }

    // Starts the server; true once it accepts connections.
    bool start() {
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "-F", folder_.path() + "/server.pa", "--daemonize=no",
                                     "--use-pid-file=false", "--exit-idle-time=-1", "--system=false",
                                     "--log-level=error"},
            // Off the session bus, whose server name the session's own sound server holds.
            std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_.path() + "/no-bus"});
        return waitUntil([this] { return acceptsConnections(); });
    }
    void stop() { server_.reset(); }
    // Sends `signal` to the running server (SIGSTOP / SIGCONT hold it and let it go on).
    void signal(int signal) {
        if (server_) server_->signal(signal);
    }

    // The value for PULSE_SERVER.
    std::string address() const { return "unix:" + socketPath(); }

private:
    std::string socketPath() const { return folder_.path() + "/pulse.sock"; }

    bool acceptsConnections() const {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath().copy(address.sun_path, sizeof(address.sun_path) - 1);
        return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }

    TempFolder folder_;
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace quillon::test
