#pragma once
// How the process starts (application or one of the built-in self-tests) and the
// application's identity values.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon {

enum class LaunchMode { application, publicBetaSelfTest, quickOpSelfTest, pastePolicySelfTest, imeBridgeSelfTest };

// The mode chosen from the full argument list (argv[0] included). Pure.
LaunchMode selectLaunchMode(const std::vector<std::string>& arguments);

inline constexpr std::string_view kOfficialBundleIdentifier = "com.quillon.app";
inline constexpr std::string_view kPrototypeHostBundleIdentifier = "wqn.mcydsks.obbbsko.wpavwylip";

// Identity values, computed once from the bundle information.
const std::string& appVersion();       // "CFBundleShortVersionString", else "—"
const std::string& appBuild();         // "CFBundleVersion", else "—"
const std::string& appVersionLabel();  // version + "（" + build + "）"
const std::string& productSiteURL();
const std::string& shareInviteText();

struct ApplicationIdentity {
    std::int32_t pid = 0;
    std::optional<std::string> bundleIdentifier;
};

// True when another process than `ownPID` is Quillon or its input-method host. Pure.
bool hasOtherInstance(std::int32_t ownPID, const std::vector<ApplicationIdentity>& applications);
// Lists the running applications (skipping finished ones) and asks hasOtherInstance.
bool isAnotherInstanceRunning();

}  // namespace quillon
