#pragma once
#include <map>
#include <string>

#include "platform/BundleInfo.h"

namespace quillon::platform::linux_impl {

// Reads "Info.json" from the folder of the running binary; assets are in "assets/" beside it.
class LinuxBundleInfo final : public BundleInfo {
public:
    // `directory` defaults to the folder of /proc/self/exe.
    explicit LinuxBundleInfo(std::string directory = {});
    std::optional<std::string> string(const std::string& key) const override;
    std::string resourceDirectory() const override;

private:
    std::string directory_;
    std::map<std::string, std::string> values_;
};

}  // namespace quillon::platform::linux_impl
