/*
 * Turns a directory laid out like /proc into a list of running applications. Both
 * runningApplications overloads hand a filter to list, which walks the numeric entries, maps each
 * executable link to an identifier, asks the filter, and only then checks the owner and reads name
 * and state. Nothing is cached between calls, and a process may end between two reads of its
 * entry.
 */
#include "platform/linux/ProcWorkspace.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/Files.h"
#include "base/UniqueHandle.h"

namespace quillon::platform::linux_impl {

namespace {
std::string trimNewline(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}
}  // namespace

ProcWorkspace::ProcWorkspace(std::string procRoot) : procRoot_(std::move(procRoot)) {}

std::optional<std::string> ProcWorkspace::bundleIdentifierForExecutable(const std::string& exePath) {
    if (exePath.empty()) return std::nullopt;
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is the name.
    // A path ending in a slash leaves an empty name, which yields no identifier.
    std::string name = exePath.substr(exePath.rfind('/') + 1);
    // A binary replaced on disk while running reads as "name (deleted)".
    if (const auto pos = name.find(" (deleted)"); pos != std::string::npos) name.erase(pos);
    if (name == "quillon") return "com.quillon.app";
    if (name == "quillon-ime-host") return "wqn.mcydsks.obbbsko.wpavwylip";
    if (name.empty()) return std::nullopt;
    return name;
}

std::vector<RunningApplication> ProcWorkspace::runningApplications() const {
    // Entries without an identifier pass too, so an own process whose link cannot be read is still
    // listed.
    return list([](const std::optional<std::string>&) { return true; });
}

std::vector<RunningApplication> ProcWorkspace::runningApplications(
    const std::set<std::string>& bundleIdentifiers) const {
    return list([&](const std::optional<std::string>& id) { return id && bundleIdentifiers.count(*id) > 0; });
}

std::vector<RunningApplication> ProcWorkspace::list(
    const std::function<bool(const std::optional<std::string>&)>& wanted) const {
    std::vector<RunningApplication> out;
    UniqueCPtr<DIR, ::closedir> dir(::opendir(procRoot_.c_str()));
    if (!dir) return out;
    const uid_t me = ::getuid();
    while (dirent* e = ::readdir(dir.get())) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // The whole name must be a positive number: "1234" passes, while "self" and "12x" stop at
        // a letter.
        if (!end || *end != '\0' || pid <= 0) continue;
        // The executable link first: it is one system call, and it alone decides whether
        // the process is of interest (kernel threads and other users' processes have none
        // we may read).
        std::optional<std::string> bundleIdentifier;
        char link[NAME_MAX + 8];
        std::snprintf(link, sizeof link, "%s/exe", e->d_name);
        char exe[PATH_MAX];
        // readlinkat does not terminate its result, so one byte of exe is held back for the zero
        // added below.
        const ssize_t n = ::readlinkat(::dirfd(dir.get()), link, exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            bundleIdentifier = bundleIdentifierForExecutable(exe);
        }
        if (!wanted(bundleIdentifier)) continue;
        const std::string base = files::join(procRoot_, e->d_name);
        struct stat st {};
        // The directory's owner stands for the process's user. A process that ended since the
        // listing fails here and is left out.
        if (::stat(base.c_str(), &st) != 0 || st.st_uid != me) continue;
        RunningApplication app;
        app.pid = static_cast<std::int32_t>(pid);
        app.bundleIdentifier = std::move(bundleIdentifier);
        const auto comm = files::readFile(files::join(base, "comm"));
        if (comm.ok()) app.name = trimNewline(comm.bytes);
        // A zombie has finished; it only waits to be reaped.
        const auto stat = files::readFile(files::join(base, "stat"));
        if (stat.ok()) {
            // The name in parentheses may itself contain spaces and parentheses, so the last ')'
            // is the anchor. In "7 (a) b) Z 1" the state letter Z lies two characters after it.
            const auto close = stat.bytes.rfind(')');
            if (close != std::string::npos && close + 2 < stat.bytes.size())
                app.terminated = stat.bytes[close + 2] == 'Z' || stat.bytes[close + 2] == 'X';
        }
        out.push_back(std::move(app));
    }
    return out;
}

}  // namespace quillon::platform::linux_impl
