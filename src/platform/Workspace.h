#pragma once
// The desktop's applications.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillon::platform {

struct RunningApplication {
    std::int32_t pid = 0;
    std::optional<std::string> bundleIdentifier;  // desktop id / WM_CLASS on Linux
    std::string name;
    bool terminated = false;
};

class Workspace {
public:
    virtual ~Workspace() = default;
    // The applications running for this user; empty when they cannot be listed.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // Those of them whose bundle identifier is one of `bundleIdentifiers`. Implementations
    // may answer it more cheaply than a full listing.
    virtual std::vector<RunningApplication> runningApplications(const std::set<std::string>& bundleIdentifiers) const;
};

// The process-wide Workspace: installed once at start-up (the real one in the program, a
// simulated one in tests). Aborts when none was installed.
Workspace& workspace();
void setWorkspace(std::shared_ptr<Workspace> instance);
bool hasWorkspace();

}  // namespace quillon::platform
