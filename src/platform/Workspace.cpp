/*
 * Keeps the process-wide Workspace in one slot behind free functions, and filters the full listing
 * by bundle identifier for implementations without a cheaper way.
 */
#include "platform/Workspace.h"

#include "platform/PortSlot.h"

namespace quillon::platform {

namespace {
PortSlot<Workspace>& slot() {
    // Constructed on first use, so static initializers elsewhere may call in.
    static PortSlot<Workspace> s("Workspace");
    return s;
}
}  // namespace

std::vector<RunningApplication> Workspace::runningApplications(const std::set<std::string>& bundleIdentifiers) const {
    std::vector<RunningApplication> out;
    // The listing is a temporary of our own, so matches can be moved out; applications without an
    // identifier never match.
    for (auto& app : runningApplications())
        if (app.bundleIdentifier && bundleIdentifiers.count(*app.bundleIdentifier)) out.push_back(std::move(app));
    return out;
}

Workspace& workspace() {
    return slot().get();
}
void setWorkspace(std::shared_ptr<Workspace> instance) {
    slot().set(std::move(instance));
}
bool hasWorkspace() {
    return slot().has();
}

}  // namespace quillon::platform
