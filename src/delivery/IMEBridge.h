#pragma once
// The client of the local input-method host: one JSON request per connection over a
// Unix-domain stream socket, answered by one ASCII digit. Only a host that runs as this
// user from the configured executable is spoken to, and its answer counts only when the same
// process still runs that executable once the answer is in.
#include <sys/un.h>

#include <optional>
#include <string>
#include <vector>

#include "base/JsonFwd.h"

namespace quillon {

class IMEBridge {
public:
    static constexpr std::size_t kMaxPathBytes = 103;
    static constexpr std::size_t kMaxRequestBytes = 524287;
    static constexpr int kTimeoutSeconds = 2;
    static constexpr const char* kSocketName = "voice.sock";
    static constexpr const char* kSelfTestSwitch = "--ime-bridge-self-test";

    struct Settings {
        // The bridge folder; "voice.sock" inside it is the host's socket.
        std::string directory;
        // The host program a peer must be running; stands in for the host's code identity.
        std::string hostExecutable;
    };

    explicit IMEBridge(Settings settings);

    // The process-wide bridge with the default settings, made on first use.
    static IMEBridge& shared();

    // "$XDG_RUNTIME_DIR/quillon-ime-v3"; empty when XDG_RUNTIME_DIR is unset or relative.
    static std::string defaultDirectory();
    // The folder for a process started with `arguments` (program path included): the
    // self-test switch's argument when it is the one switch with one value, else the default.
    static std::string directoryForArguments(const std::vector<std::string>& arguments);
    // The host program installed beside this one ("quillon-ime-host" in our own folder).
    static std::string defaultHostExecutable();

    // -1 before any answer and after a failed exchange; else the digit of the last answer.
    int responseCode() const { return responseCode_; }

    // One exchange; true only when the host answered the digit 1. Blocks up to about 2 s per
    // blocked write or read. Never throws, never logs.
    bool send(const Json& request);
    // Which process runs which program: a pid alone can be reused, a program path can be
    // replaced, so the start time and the file's identity are part of it.
    struct PeerIdentity {
        int pid = 0;
        unsigned long long startTime = 0;  // clock ticks after boot
        std::string executable;
        unsigned long long device = 0;
        unsigned long long inode = 0;
        bool operator==(const PeerIdentity&) const = default;
    };

    // True when the connected peer runs as this user, has a process id, and runs the
    // configured host executable.
    bool verifyPeer(int socket) const;
    // The connected peer's identity when it passes verifyPeer; nothing otherwise.
    std::optional<PeerIdentity> verifiedPeer(int socket) const;
    // The address of `path` (with its terminating zero); nothing when it exceeds 103 bytes.
    static std::optional<sockaddr_un> socketAddress(const std::string& path);
    // The five exchanges of the integration check; true when all gave the required answers.
    bool runSelfTest();

    const Settings& settings() const { return settings_; }

private:
    // The folder must be ours and closed to everyone else, or the socket in it could be anyone's.
    bool directoryIsPrivate() const;
    // The configured host program, when it is a regular file of its own (no symbolic link
    // under the host's name) owned by this user or by root.
    std::optional<std::string> trustedHostPath() const;
    bool exchange(const Json& request);

    Settings settings_;
    int responseCode_ = -1;
};

}  // namespace quillon
