#pragma once
// The desktop's applications: which are running, which one is in front, and when another
// one comes to the front.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Observable.h"

namespace quillon::platform {

struct RunningApplication {
    std::int32_t pid = 0;
    // Braced, so that designated initializers may leave it out.
    std::optional<std::string> bundleIdentifier{};  // desktop id / WM_CLASS on Linux
    std::string name;
    bool terminated = false;
    // The window in front for frontmostApplication(): one process can own many windows, and keys
    // go to one of them. 0 where windows cannot be named.
    std::uint64_t window = 0;
    // For frontmostApplication(): its process holds a pseudo-terminal master, as every terminal
    // emulator does, which tells a terminal that neither its accessibility nor its name shows.
    // False where that cannot be seen.
    bool holdsPseudoTerminal = false;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class Workspace {
public:
    using ActivationHandler = std::function<void(const RunningApplication&)>;

    virtual ~Workspace() = default;
    // The applications running for this user; empty when they cannot be listed.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // Those of them whose bundle identifier is one of `bundleIdentifiers`. Implementations
    // may answer it more cheaply than a full listing.
    virtual std::vector<RunningApplication> runningApplications(const std::set<std::string>& bundleIdentifiers) const;
    // The application whose window is in front; nothing without a window system or when
    // the front window belongs to no process we can name.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // `handler` hears, on the main thread, every later change of the front application
    // (another process in front); never called without a window system.
    [[nodiscard]] virtual Subscription observeActivations(ActivationHandler handler) = 0;
};

// The process-wide Workspace: installed once at start-up (the real one in the program, a
// simulated one in tests). Aborts when none was installed.
Workspace& workspace();
void setWorkspace(std::shared_ptr<Workspace> instance);
bool hasWorkspace();

}  // namespace quillon::platform
