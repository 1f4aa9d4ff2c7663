#pragma once
#include <functional>
#include <set>
#include <string>

#include "platform/Workspace.h"

namespace quillon::platform::linux_impl {

// Lists this user's processes from /proc. A process's bundle identifier is taken from its
// executable: Quillon's own binaries map to their application identifiers, any other
// program to the base name of its executable. It knows no windows: without a window system
// there is no front application and no activation.
class ProcWorkspace final : public Workspace {
public:
    explicit ProcWorkspace(std::string procRoot = "/proc");
    std::vector<RunningApplication> runningApplications() const override;
    // Reads only each process's executable link, and the rest only for the processes whose
    // executable maps to one of `bundleIdentifiers`.
    std::vector<RunningApplication> runningApplications(const std::set<std::string>& bundleIdentifiers) const override;
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    Subscription observeActivations(ActivationHandler) override { return {}; }

    // The bundle identifier for an executable path.
    static std::optional<std::string> bundleIdentifierForExecutable(const std::string& exePath);

private:
    // Visits this user's processes; `wanted` sees each executable's bundle identifier first
    // and decides whether the rest is read.
    std::vector<RunningApplication> list(const std::function<bool(const std::optional<std::string>&)>& wanted) const;

    std::string procRoot_;
};

}  // namespace quillon::platform::linux_impl
