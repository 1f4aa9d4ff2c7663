/*
 * Sends one JSON line to a local host process and reads back one digit, on a fresh Unix socket
 * each time. send clears the stored response code and hands over to exchange, which checks the
 * folder, connects, identifies the peer through its kernel credentials and /proc, writes, reads,
 * and identifies the peer again. A failure at any of these steps ends the exchange with false and
 * leaves the code at -1. The self-test chains such exchanges and stops at the first unwanted
 * result.
 */
#include "delivery/IMEBridge.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/Files.h"
#include "base/Json.h"
#include "base/UniqueHandle.h"
#include "base/Uuid.h"

namespace quillon {
namespace {

constexpr const char* kDirectoryName = "quillon-ime-v3";
constexpr const char* kHostProgramName = "quillon-ime-host";

std::optional<std::string> canonicalPath(const std::string& path) {
    UniqueCPtr<char> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// Field 22 of /proc/<pid>/stat: when the process started, so a reused pid is told apart.
std::optional<unsigned long long> startTimeOf(int pid) {
    const files::ReadResult stat = files::readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat.ok()) return std::nullopt;
    // The command name (field 2) may hold spaces and parentheses: count from its last ')'.
    const std::size_t close = stat.bytes.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.bytes.substr(close + 1));
    std::string skipped;
    // Right after the ')' comes field 3, so fields 3 to 21, nineteen of them, are dropped and the
    // next read is field 22.
    for (int field = 3; field < 22; ++field) fields >> skipped;
    unsigned long long startTime = 0;
    if (!(fields >> startTime)) return std::nullopt;
    return startTime;
}

std::optional<IMEBridge::PeerIdentity> identityOf(int pid) {
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    const auto target = files::linkTarget(exe);
    const auto startTime = startTimeOf(pid);
    struct stat file {};
    // stat follows the exe link to the running file, so device and inode tell apart two files that
    // held the same path in turn.
    if (!target || !startTime || ::stat(exe.c_str(), &file) != 0) return std::nullopt;
    return IMEBridge::PeerIdentity{pid, *startTime, *target, static_cast<unsigned long long>(file.st_dev),
                                   static_cast<unsigned long long>(file.st_ino)};
}

bool setTimeouts(int fd) {
    timeval timeout{};
    timeout.tv_sec = IMEBridge::kTimeoutSeconds;
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

// Writes everything; MSG_NOSIGNAL keeps a host that went away from killing us with SIGPIPE.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> encodedRequest(const Json& request) {
    if (!request.is_object()) return std::nullopt;
    try {
        // Indent -1 keeps the JSON on one line, and line feeds inside strings are escaped, so the
        // appended one is the only raw line feed and ends the request. strict makes bad UTF-8
        // throw.
        return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict) + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8
    }
}

}  // namespace

IMEBridge::IMEBridge(Settings settings) : settings_(std::move(settings)) {}

IMEBridge& IMEBridge::shared() {
    // The environment and the program path are read once, at the first call; later changes to
    // XDG_RUNTIME_DIR do not reach this instance.
    static IMEBridge bridge(Settings{defaultDirectory(), defaultHostExecutable()});
    return bridge;
}

std::string IMEBridge::defaultDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The empty result makes directoryIsPrivate fail, so exchange stops before it connects.
    if (!runtime || runtime[0] != '/') return {};
    return std::string(runtime) + "/" + kDirectoryName;
}

std::string IMEBridge::directoryForArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() == 3 && arguments[1] == kSelfTestSwitch) return arguments[2];
    return defaultDirectory();
}

std::string IMEBridge::defaultHostExecutable() {
    const auto self = files::linkTarget("/proc/self/exe");
    if (!self) return {};
    const auto slash = self->rfind('/');
    return self->substr(0, slash + 1) + kHostProgramName;
}

std::optional<sockaddr_un> IMEBridge::socketAddress(const std::string& path) {
    // A path of 103 bytes copies 104 with its zero, within the 108 that Linux gives sun_path.
    if (path.size() > kMaxPathBytes) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool IMEBridge::directoryIsPrivate() const {
    if (settings_.directory.empty()) return false;
    struct stat info {};
    if (::stat(settings_.directory.c_str(), &info) != 0) return false;
    // One permission bit for group or others is enough to refuse the folder: 0700 & 077 is 0,
    // while 0750 & 077 leaves 050.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

std::optional<std::string> IMEBridge::trustedHostPath() const {
    if (settings_.hostExecutable.empty()) return std::nullopt;
    struct stat info {};
    // lstat: a link under the host's name could point at any program.
    if (::lstat(settings_.hostExecutable.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_uid != ::getuid() && info.st_uid != 0) return std::nullopt;
    // Resolves links in the parent folders, so that the path can equal the one /proc gives for a
    // running program.
    return canonicalPath(settings_.hostExecutable);
}

std::optional<IMEBridge::PeerIdentity> IMEBridge::verifiedPeer(int socket) const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    // Linux reports pid 0 for a peer outside our pid namespace, which leaves no /proc entry to
    // check.
    if (length != sizeof credentials || credentials.uid != ::getuid() || credentials.pid <= 0) return std::nullopt;
    const auto expected = trustedHostPath();
    const auto running = identityOf(credentials.pid);
    if (!expected || !running || running->executable != *expected) return std::nullopt;
    return running;
}

bool IMEBridge::verifyPeer(int socket) const {
    return verifiedPeer(socket).has_value();
}

bool IMEBridge::send(const Json& request) {
    responseCode_ = -1;
    return exchange(request);
}

bool IMEBridge::exchange(const Json& request) {
    const std::string path = settings_.directory + "/" + kSocketName;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The timeouts go on before connect because on Linux the send timeout also limits a connect
    // that blocks.
    if (!fd || !setTimeouts(fd.get())) return false;
    const auto address = socketAddress(path);
    if (!address || !directoryIsPrivate()) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return false;
    // Checked before the first write, so that no request text goes to a peer that fails the check.
    const auto peer = verifiedPeer(fd.get());
    if (!peer) return false;
    const auto bytes = encodedRequest(request);
    // The limit counts the closing line feed too.
    if (!bytes || bytes->size() > kMaxRequestBytes) return false;
    if (!sendAll(fd.get(), *bytes)) return false;
    char answer = 0;
    if (::recv(fd.get(), &answer, 1, 0) != 1 || answer < '0' || answer > '9') return false;
    // The credentials name the process that listened; it may have handed the connection to
    // another process or become another program while we waited. Such an answer is nobody's.
    if (verifiedPeer(fd.get()) != peer) return false;
    // Stored only after the second identity check. '1' gives 1 and true; '0' gives 0 and false,
    // which responseCode keeps apart from the -1 of a failure.
    responseCode_ = answer - '0';
    return responseCode_ == 1;
}

bool IMEBridge::runSelfTest() {
    if (!send(Json{{"op", "probe_version"}})) return false;
    if (!send(Json{{"op", "ping"}})) return false;
    const std::string session = Uuid::random().text();
    // The begin with pid -1 and the commit after it must not be answered 1; the closing cancel
    // must be.
    if (send(Json{{"op", "begin"}, {"session", session}, {"pid", -1}})) return false;
    if (send(Json{{"op", "commit"}, {"session", session}, {"text", "TEST_NOT_TO_BE_INSERTED"}})) return false;
    return send(Json{{"op", "cancel"}, {"session", session}});
}

}  // namespace quillon
