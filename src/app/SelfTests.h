#pragma once
// The four built-in self-tests, run by a command-line switch instead of the application.
// None creates the application, shows a window, calls the backend or touches the user's data:
// the log goes to standard error only, the clipboard is a private one and no key event is posted.
// Each writes its PASS lines to `out` and returns the process's exit status. The checks are
// plain run-time checks that hold in every build: the first one that fails ends the test,
// with its reason on `diagnostics` and no further PASS line.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgramEntry.h"
#include "app/TestTransport.h"
#include "platform/Pasteboard.h"

namespace quillon {

class IMEBridge;

// True when every text is non-empty and at most 20 UTF-16 units long; true for no texts.
bool allWithinUTF16Limit(const std::vector<std::string>& texts);

class SelfTests {
public:
    using PasteboardMaker = std::function<std::unique_ptr<platform::Pasteboard>()>;

    // The values this build must carry.
    static constexpr const char* kBundleIdentifier = "com.quillon.app";
    static constexpr const char* kVersion = "1.1.9";
    static constexpr const char* kBuild = "40";
    static constexpr const char* kDistributionChannel = "developer-id";

    // Installs nothing itself: the bundle information and workspace ports must be in place.
    // Runs the self-test of `mode` for a process started with `arguments` (program path included).
    static int run(LaunchMode mode, const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& diagnostics);

    // Identity values and the other-instance rule, on the installed bundle information and workspace.
    static int publicBeta(std::ostream& out, std::ostream& diagnostics);
    // Quick answer and rewrite routing over `transport`, and the default quick-answer key.
    static int quickOp(std::ostream& out, std::ostream& diagnostics,
                       std::shared_ptr<TestTransport> transport = std::make_shared<TestTransport>());
    // The delivery rules, with the clipboard rules on a fresh board from `makeBoard`
    // (an in-process one unless a test says otherwise). Installs a private accessibility
    // element graph for the web-editor rule.
    static int pastePolicy(std::ostream& out, std::ostream& diagnostics, const PasteboardMaker& makeBoard = {});
    // The five exchanges with the input-method host over `bridge`.
    static int imeBridge(std::ostream& out, IMEBridge& bridge);
};

}  // namespace quillon
