#pragma once
// Names a desktop application from its window class. The program's rules speak of a few
// applications by their macOS bundle identifiers; their Linux counterparts are mapped onto
// those identifiers so the rules apply unchanged. Every other application keeps its own
// desktop id (the WM_CLASS instance, normally its executable's name).
#include <cstdint>
#include <string>

#include "platform/Workspace.h"

namespace quillon::platform::linux_impl {

struct LinuxAppIdentity {
    // The application of a window with WM_CLASS (instance, class) owned by `pid`.
    static RunningApplication application(std::int32_t pid, const std::string& instance, const std::string& wmClass);
    // The bundle identifier for a window class.
    static std::string bundleIdentifier(const std::string& instance, const std::string& wmClass);
};

}  // namespace quillon::platform::linux_impl
