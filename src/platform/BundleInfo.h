#pragma once
// The program's bundle information: identity values and the folder of its resources.
#include <memory>
#include <optional>
#include <string>

namespace quillon::platform {

class BundleInfo {
public:
    virtual ~BundleInfo() = default;
    // The text value under `key` ("CFBundleShortVersionString", "QuillonBackendBaseURL", ...);
    // nothing when the key is absent or not a text.
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    // The folder holding the installed assets ("prompts/", icons, ...).
    virtual std::string resourceDirectory() const = 0;
};

// The process-wide BundleInfo: installed once at start-up (the real one in the program, a
// simulated one in tests). Aborts when none was installed.
BundleInfo& bundleInfo();
void setBundleInfo(std::shared_ptr<BundleInfo> instance);
bool hasBundleInfo();

}  // namespace quillon::platform
