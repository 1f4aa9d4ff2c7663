/*
 * Picks the self-test for a launch mode, runs it and returns its exit status. Checks that go
 * through SelfTestCheck::run throw at the first failure, so the PASS lines written after them
 * appear only when they all held. The input-method test instead turns one boolean from the bridge
 * into both its line and its status. The identity and instance checks read the installed bundle
 * information and workspace, which must be in place beforehand. The quick operations run against a
 * test transport that the pipeline and the checks share.
 */
#include "app/SelfTests.h"

#include <unistd.h>

#include <ostream>

#include "app/SelfTestCheck.h"
#include "backend/Pipeline.h"
#include "delivery/IMEBridge.h"
#include "hotkeys/ShortcutDescriptor.h"
#include "platform/BundleInfo.h"
#include "platform/Workspace.h"
#include "storage/AppLog.h"
#include "storage/Config.h"

namespace quillon {

using SelfTestCheck::require;

namespace {

constexpr const char* kInstancePass =
    "PASS: official bundle excludes itself; other official/prototype instances blocked; unrelated apps allowed; "
    "production discovery checked";
constexpr const char* kQuickOpPass =
    "PASS: quick-answer/rewrite request routing, result handling, transport failure, default right-Control "
    "(isolated transport; no live server call)";
constexpr const char* kBridgePass = "PASS: signed local IPC ping, invalid begin, stale commit, cancel";
constexpr const char* kBridgeFail = "FAIL: local IPC integration";
// The macOS virtual key code of the right Control key; shortcuts keep macOS key codes on Linux too.
constexpr int kRightControlKeyCode = 62;

// Compares optionals, so a key that is absent fails just like a wrong value.
void requireBundleString(const char* key, const char* expected) {
    require(platform::bundleInfo().string(key) == std::optional<std::string>(expected),
            std::string(key) + " is \"" + expected + "\"");
}

// Checks the raw bundle values first, then the texts built from them. With the present constants
// the label must read 1.1.9（40）, with full-width parentheses.
void checkIdentity() {
    requireBundleString("CFBundleIdentifier", SelfTests::kBundleIdentifier);
    requireBundleString("CFBundleShortVersionString", SelfTests::kVersion);
    requireBundleString("CFBundleVersion", SelfTests::kBuild);
    require(appVersion() == SelfTests::kVersion, "appVersion is the bundle version");
    require(appVersionLabel() == std::string(SelfTests::kVersion) + "（" + SelfTests::kBuild + "）",
            "appVersionLabel is version（build）");
    requireBundleString("QuillonDistributionChannel", SelfTests::kDistributionChannel);
    require(shareInviteText().find("公测版") != std::string::npos, "the share text names the public beta");
}

// Feeds the rule made-up application lists, so the result does not depend on what is running. The
// numbers own + 1 and own + 2 serve only as process ids that differ from this one.
void checkOtherInstanceRule() {
    const auto own = static_cast<std::int32_t>(::getpid());
    const auto bundle = platform::bundleInfo().string("CFBundleIdentifier");
    const std::optional<std::string> none;
    const std::string official(kOfficialBundleIdentifier), prototype(kPrototypeHostBundleIdentifier);
    struct Case {
        const char* name;
        std::vector<ApplicationIdentity> applications;
        bool other;
    };
    // The last case gives this very process a blocked identifier and still expects it to be
    // allowed: the rule has to leave itself out by process id, not by bundle identifier.
    const Case cases[] = {
        {"itself alone", {{own, bundle}}, false},
        {"no applications", {}, false},
        {"unrelated and unnamed applications", {{own, bundle}, {own + 1, "com.apple.Notes"}, {own + 2, none}}, false},
        {"another official instance", {{own, bundle}, {own + 1, official}}, true},
        {"a prototype host", {{own, bundle}, {own + 1, prototype}}, true},
        {"itself named as the prototype host", {{own, prototype}}, false},
    };
    for (const auto& c : cases)
        require(hasOtherInstance(own, c.applications) == c.other,
                std::string("other-instance rule: ") + c.name + (c.other ? " blocks" : " is allowed"));
}

// Whether the full list of running applications holds another Quillon or prototype host.
bool fullListHoldsAnotherInstance() {
    const auto own = static_cast<std::int32_t>(::getpid());
    // Terminated entries, this process and applications without an identifier are passed over; the
    // identifier is tested for presence before it is dereferenced.
    for (const auto& app : platform::workspace().runningApplications())
        if (!app.terminated && app.pid != own && app.bundleIdentifier &&
            (*app.bundleIdentifier == kOfficialBundleIdentifier ||
             *app.bundleIdentifier == kPrototypeHostBundleIdentifier))
            return true;
    return false;
}

// The production path must agree with a plain scan of every running application. Programs
// may start or end meanwhile, so only a scan that is the same before and after counts.
void checkDiscovery() {
    // If another instance starts during an attempt, the scans read false and then true; discovery
    // could rightly have answered either, so the attempt is dropped and repeated, up to five
    // times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const bool before = fullListHoldsAnotherInstance();
        const bool found = isAnotherInstanceRunning();
        if (before != fullListHoldsAnotherInstance()) continue;
        require(found == before,
                before ? "discovery finds the other running instance" : "discovery finds no instance where none runs");
        return;
    }
    // Reached only when all five attempts were dropped. It fails the test rather than letting it
    // pass with discovery unchecked.
    require(false, "the running applications kept changing during discovery");
}

// The successful calls come first because shouldFail stays set once it is switched on; a success
// check added below that line would see the failing transport.
void checkQuickOperations(TestTransport& transport, const Pipeline& pipeline) {
    require(pipeline.quickAnswer("测试问题", 30) == std::optional<std::string>("测试结果"),
            "quick answer returns the trimmed answer");
    // The emptiness test must stay in front: back() on an empty vector is undefined. The rewrite
    // check further down calls back() without it, relying on this one having passed.
    require(!transport.requests.empty() && transport.requests.back().mode == PolishTransportMode::quickAnswer &&
                transport.requests.back().text == "测试问题",
            "quick answer sends the question in quickAnswer mode");
    require(pipeline.quickRewrite("原文", "简化", 15) == std::optional<std::string>("测试结果"),
            "quick rewrite returns the trimmed answer");
    require(transport.requests.back().mode == PolishTransportMode::quickRewrite &&
                transport.requests.back().context.instruction == std::optional<std::string>("简化"),
            "quick rewrite sends the instruction in quickRewrite mode");
    transport.shouldFail = true;
    require(!pipeline.quickAnswer("失败测试", 30), "a failed transport gives no answer");
    require(!pipeline.quickRewrite("原文", "简化", 15), "a failed transport gives no rewrite");
}

}  // namespace

int SelfTests::run(LaunchMode mode, const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& diagnostics) {
    // The user's data directory stays untouched: log lines go to standard error only.
    AppLog::setFileOutputEnabled(false);
    // Starts as a failure, so a mode that runs no self-test, such as the plain application, exits
    // with 1.
    int status = 1;
    switch (mode) {
        case LaunchMode::publicBetaSelfTest: status = publicBeta(out, diagnostics); break;
        case LaunchMode::quickOpSelfTest: status = quickOp(out, diagnostics); break;
        case LaunchMode::pastePolicySelfTest: status = pastePolicy(out, diagnostics); break;
        // The braces confine the bridge to this case; without them the jump to the next label
        // would cross its initialisation, which C++ rejects.
        case LaunchMode::imeBridgeSelfTest: {
            // The switch names the bridge folder; the host is the configured one.
            IMEBridge bridge({IMEBridge::directoryForArguments(arguments), IMEBridge::defaultHostExecutable()});
            status = imeBridge(out, bridge);
            break;
        }
        case LaunchMode::application: diagnostics << "self-test: no self-test was chosen" << std::endl; break;
    }
    // Pushes the result lines out before the status is returned, so they do not wait in the buffer
    // while the process ends.
    out.flush();
    return status;
}

int SelfTests::publicBeta(std::ostream& out, std::ostream& diagnostics) {
    return SelfTestCheck::run(diagnostics, [&] {
        checkIdentity();
        checkOtherInstanceRule();
        checkDiscovery();
        out << kInstancePass << '\n';
        out << "PASS: public beta identity, version/build, backend-only (" << kBundleIdentifier << ' '
            << appVersionLabel() << ", " << kDistributionChannel << ")\n";
    });
}

int SelfTests::quickOp(std::ostream& out, std::ostream& diagnostics, std::shared_ptr<TestTransport> transport) {
    return SelfTestCheck::run(diagnostics, [&] {
        // Must come before the pipeline is used, since checkQuickOperations takes the transport by
        // reference and a null pointer would be dereferenced there.
        require(transport != nullptr, "a transport stands in for the backend");
        // The pipeline gets the same transport object that the checks inspect, which is how they
        // see the requests it recorded and can make it fail.
        const Pipeline pipeline{Config::defaultConfig(), transport, nullptr};
        checkQuickOperations(*transport, pipeline);
        require(ShortcutDescriptor::defaultQuickAnswer(ShortcutOrigin::default_).primaryKeyCode == kRightControlKeyCode,
                "the default quick-answer shortcut is right Control");
        out << kQuickOpPass << '\n';
    });
}

// Takes no diagnostics stream: a failure shows as a FAIL line on `out` together with status 1.
int SelfTests::imeBridge(std::ostream& out, IMEBridge& bridge) {
    const bool passed = bridge.runSelfTest();
    out << (passed ? kBridgePass : kBridgeFail) << '\n';
    return passed ? 0 : 1;
}

}  // namespace quillon
