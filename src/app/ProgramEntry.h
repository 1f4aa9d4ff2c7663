#pragma once
// How the process starts (application or one of the built-in self-tests) and the
// application's identity values.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon {

namespace platform {
class BundleInfo;
}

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

// Test-only bundle keys: the end-to-end test's copy of the program reaches its backend double
// through these; the shipped Info.json has neither, and then nothing changes.
//   "QuillonTestBackendConnectTo"         "host:port:connect-host:connect-port" (host, SNI and
//                                         the certificate check stay on the backend's name)
//   "QuillonTestTrustedCertificatesFile"  PEM roots replacing the system's trust store
struct TestBackendRoute {
    std::string connectTo;
    std::string connectHost;
    std::string connectPort;
    std::string caFile;
    std::string caPem;
};

// The route `bundle` names, with the roots read from their file. Nothing when it names none;
// nothing either, with a line on standard error, when the entry is not four parts or the file
// cannot be read: the program then talks to the real backend.
std::optional<TestBackendRoute> testBackendRoute(const platform::BundleInfo& bundle);

// True when another process than `ownPID` is Quillon or its input-method host. Pure.
bool hasOtherInstance(std::int32_t ownPID, const std::vector<ApplicationIdentity>& applications);
// Lists the running applications (skipping finished ones) and asks hasOtherInstance.
bool isAnotherInstanceRunning();

}  // namespace quillon
