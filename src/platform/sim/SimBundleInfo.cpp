/*
 * Looks up bundle values in a map; a missing key gives nothing, while a key set to an empty text
 * gives that empty text.
 */
#include "platform/sim/SimBundleInfo.h"

namespace quillon::platform::sim {

std::map<std::string, std::string> SimBundleInfo::defaultValues() {
    return {{"CFBundleIdentifier", "com.quillon.app"},
            {"CFBundleShortVersionString", "1.1.9"},
            {"CFBundleVersion", "40"},
            {"QuillonBackendBaseURL", "https://backend.quillon.test"},
            {"QuillonDistributionChannel", "developer-id"}};
}

// A map passed in replaces the default values as a whole; the two are not merged.
SimBundleInfo::SimBundleInfo(std::string resourceDirectory, std::map<std::string, std::string> values)
    : resourceDirectory_(std::move(resourceDirectory)), values_(std::move(values)) {}

std::optional<std::string> SimBundleInfo::string(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillon::platform::sim
