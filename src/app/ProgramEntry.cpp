/*
 * Chooses the launch mode from the arguments, supplies the identity strings, reads the optional
 * test backend route and detects another running instance. The identity strings are function-local
 * statics, computed at first use and kept for the life of the process. The instance check collects
 * live applications from the workspace and leaves the decision to a function that works on plain
 * values.
 */
#include "app/ProgramEntry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/Files.h"
#include "platform/BundleInfo.h"
#include "platform/Workspace.h"

namespace quillon {

// The first three flags count at any position and win in the order tested. The bridge flag must be
// the first argument after the program name, so without its operand the list has two elements and
// the application starts.
LaunchMode selectLaunchMode(const std::vector<std::string>& arguments) {
    const auto has = [&](std::string_view flag) {
        return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
    };
    if (has("--public-beta-self-test")) return LaunchMode::publicBetaSelfTest;
    if (has("--quick-op-self-test")) return LaunchMode::quickOpSelfTest;
    if (has("--paste-policy-self-test")) return LaunchMode::pastePolicySelfTest;
    // The bridge self-test takes exactly one operand: the bridge directory.
    if (arguments.size() == 3 && arguments[1] == "--ime-bridge-self-test") return LaunchMode::imeBridgeSelfTest;
    return LaunchMode::application;
}

namespace {
std::string bundleString(const char* key) {
    if (!platform::hasBundleInfo()) return "—";
    auto v = platform::bundleInfo().string(key);
    return v ? *v : "—";
}
}  // namespace

// The bundle information must be in place before the first call, or the fallback dash is kept from
// then on.
const std::string& appVersion() {
    static const std::string v = bundleString("CFBundleShortVersionString");
    return v;
}

const std::string& appBuild() {
    static const std::string v = bundleString("CFBundleVersion");
    return v;
}

const std::string& appVersionLabel() {
    // With neither value present this reads "—（—）".
    static const std::string v = appVersion() + "（" + appBuild() + "）";
    return v;
}

const std::string& productSiteURL() {
    static const std::string v = "https://quillon.app";
    return v;
}

const std::string& shareInviteText() {
    static const std::string v = "邀请你体验 Quillon：用语音轻松写文字，适合聊天、邮件和工作记录。\n官网：" +
                                 productSiteURL() + "\n当前为" + "公测版" + "，下载开放信息请见官网。";
    return v;
}

std::optional<TestBackendRoute> testBackendRoute(const platform::BundleInfo& bundle) {
    const auto connectTo = bundle.string("QuillonTestBackendConnectTo");
    const auto caFile = bundle.string("QuillonTestTrustedCertificatesFile");
    // Both keys are needed; one alone counts as no route and prints nothing.
    if (!connectTo || !caFile) return std::nullopt;
    // host:port:connect-host:connect-port
    std::vector<std::string> parts;
    std::string::size_type from = 0;
    // Cuts at each colon, leaving the last piece to the line after the loop: "a:1:b:2" gives a, 1,
    // b and 2. Empty pieces count as parts, and a host that itself contains colons makes more than
    // four, which is refused below.
    for (auto at = connectTo->find(':'); at != std::string::npos; at = connectTo->find(':', from)) {
        parts.push_back(connectTo->substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(connectTo->substr(from));
    const auto pem = files::readFile(*caFile);
    if (parts.size() != 4 || !pem.ok()) {
        std::fprintf(stderr, "Info.json: unusable test backend route; using the real backend\n");
        return std::nullopt;
    }
    return TestBackendRoute{*connectTo, parts[2], parts[3], *caFile, pem.bytes};
}

// An application without a bundle identifier never matches.
bool hasOtherInstance(std::int32_t ownPID, const std::vector<ApplicationIdentity>& applications) {
    return std::any_of(applications.begin(), applications.end(), [&](const ApplicationIdentity& app) {
        return app.pid != ownPID && app.bundleIdentifier &&
               (*app.bundleIdentifier == kOfficialBundleIdentifier ||
                *app.bundleIdentifier == kPrototypeHostBundleIdentifier);
    });
}

bool isAnotherInstanceRunning() {
    std::vector<ApplicationIdentity> apps;
    const std::set<std::string> ours{std::string(kOfficialBundleIdentifier),
                                     std::string(kPrototypeHostBundleIdentifier)};
    for (const auto& app : platform::workspace().runningApplications(ours))
        if (!app.terminated) apps.push_back({app.pid, app.bundleIdentifier});
    // The list may include this process, so its own pid goes along to be left out.
    return hasOtherInstance(static_cast<std::int32_t>(::getpid()), apps);
}

}  // namespace quillon
