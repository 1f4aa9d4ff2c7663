/*
 * Reads, replaces, renames and cleans up files and folders through direct POSIX calls. A write
 * goes to a temporary file beside the target, which is synced, closed and renamed into place while
 * the writer holds a process-wide gate shared; the exit takes the same gate exclusively and keeps
 * it. The writer and the clean-up of leftovers build temporary names from the same two constants,
 * so they agree on what such a name looks like. Where a clean-up call follows a failure, errno is
 * saved first, since that call could overwrite it.
 */
#include "base/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <shared_mutex>
#include <vector>

#include "base/UniqueHandle.h"
#include "base/Uuid.h"

namespace quillon::files {

namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";
// Eight characters end just before the first dash of a UUID's text, so the suffix is hex digits
// only, as removeStaleTemporaries expects.
constexpr std::size_t kTemporarySuffixLength = 8;

// Held shared by every atomic write from its temporary file to its rename; held for good by a
// process that ends on the spot.
std::shared_mutex& writeGate() {
    // Never destroyed: a write may still run on another thread while the process exits.
    static auto* gate = new std::shared_mutex;
    return *gate;
}

void setError(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
}

}  // namespace

// Each pass moves on by what the kernel accepted: of 10 bytes with 4 taken, the next write starts
// at offset 4 with 6 left. On false, some bytes may already be written and errno still belongs to
// the failed write; writeFileAtomic reports it.
bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

ReadResult readFile(const std::string& path) {
    ReadResult r;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        r.error = errno;
        // ENOTDIR means a parent in the path is not a folder, so the file cannot exist there
        // either.
        r.status = (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::missing : ReadStatus::unreadable;
        return r;
    }
    struct stat st {};
    // Opening a folder read-only succeeds, so folders are turned away here. `st` starts zeroed:
    // when fstat itself fails, S_ISDIR is false and errno is reported.
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        r.error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        r.status = ReadStatus::unreadable;
        return r;
    }
    std::string bytes;
    // The size is only a hint for the allocation. The loop reads to the end, so a file that grows
    // or reports size 0, as those in /proc do, is still read whole.
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = errno;
            r.status = ReadStatus::unreadable;
            return r;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    r.status = ReadStatus::ok;
    // Set only after the last read: a read that fails midway returns no partial content.
    r.bytes = std::move(bytes);
    return r;
}

bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
    // Taken before the temporary file exists and held until return, so the exit cannot fall
    // between creation and rename. Writes do not block each other here.
    const std::shared_lock writing(writeGate());
    const std::string dir = parentDirectory(path);
    const std::string tmp =
        path + std::string(kTemporaryInfix) + Uuid::random().text().substr(0, kTemporarySuffixLength);
    // O_EXCL makes a name already in use fail rather than be written into.
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        setError(error, "cannot create " + tmp, errno);
        return false;
    }
    // The mask may have removed bits, never added them; make the mode exact anyway.
    ::fchmod(fd.get(), 0600);
    // The sync comes before the rename; otherwise a crash could leave `path` naming content that
    // never reached the disk.
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        setError(error, "cannot write " + tmp, err);
        return false;
    }
    // Closed by hand because close can still report a write error; release() keeps `fd` from
    // closing the descriptor a second time.
    if (::close(fd.release()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        setError(error, "cannot close " + tmp, err);
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        setError(error, "cannot replace " + path, err);
        return false;
    }
    // Make the rename itself durable.
    UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Best effort: the new content is already in place, so a failed folder sync does not make the
    // write a failure.
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
    return true;
}

void holdWritesForExit() {
    // Nothing unlocks this, so later writers block on their first line. The calling thread must
    // not be inside writeFileAtomic, or it would wait for itself.
    writeGate().lock();
}

std::size_t removeStaleTemporaries(const std::string& path) {
    const std::string dir = parentDirectory(path);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string prefix = std::string(path.substr(path.rfind('/') + 1)) + std::string(kTemporaryInfix);
    UniqueCPtr<DIR, ::closedir> folder(::opendir(dir.c_str()));
    if (!folder) return 0;
    // Names are collected first and removed afterwards, so the folder does not change under
    // readdir.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string_view name(entry->d_name);
        // For "b.json", "b.json.tmp-0A1B2C3D" passes, while "b.json.tmp-old" is too short.
        if (name.size() != prefix.size() + kTemporarySuffixLength || !name.starts_with(prefix)) continue;
        const auto suffix = name.substr(prefix.size());
        if (std::all_of(suffix.begin(), suffix.end(),
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            stale.emplace_back(name);
    }
    std::size_t removed = 0;
    for (const auto& name : stale)
        if (::unlink(join(dir, name).c_str()) == 0) ++removed;
    return removed;
}

bool ensureDirectory(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = parentDirectory(path);
    // Recursion stops at the first existing ancestor: for "/a/b/c" with only "/a" present, "/a/b"
    // is made first, then "/a/b/c".
    if (parent != path && parent != "." && parent != "/") {
        if (!ensureDirectory(parent)) return false;
    }
    if (::mkdir(path.c_str(), 0700) != 0) {
        // Someone else may have created it since the stat above; a folder is accepted with the
        // mode it has.
        if (errno == EEXIST) return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return false;
    }
    ::chmod(path.c_str(), 0700);
    return true;
}

std::optional<std::string> keepAside(const std::string& path, WallTime now) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string base = path + ".unreadable-" + stamp;
    // Tries the plain name, then "-2" up to "-999", and gives up after that.
    for (int n = 1; n < 1000; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        // RENAME_NOREPLACE: never overwrite a copy kept aside earlier, even in a race.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (errno == EINVAL) {
            // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
            if (::link(path.c_str(), target.c_str()) == 0) {
                ::unlink(path.c_str());
                return target;
            }
            if (errno == EEXIST) continue;
        }
        // Other errors, such as a missing `path`, do not depend on the target's number, so no
        // further name is tried.
        return std::nullopt;
    }
    return std::nullopt;
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string join(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::string parentDirectory(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "/a/b/" gives "/a", "/a" gives "/" and "a" gives ".".
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::optional<std::string> linkTarget(const std::string& path) {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long target without an error, so a completely filled buffer counts as a
    // failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

}  // namespace quillon::files
