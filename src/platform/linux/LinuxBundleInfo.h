#pragma once
#include <map>
#include <string>

#include "platform/BundleInfo.h"

namespace quillon::platform::linux_impl {

// Reads "Info.json" and finds "assets/" in the program's data folder: beside the binary in a
// build tree, under the prefix's share/quillon once installed.
class LinuxBundleInfo final : public BundleInfo {
public:
    // `directory` is the data folder; it defaults to dataDirectoryFor(the folder of /proc/self/exe).
    explicit LinuxBundleInfo(std::string directory = {});
    // The folder beside `executableDirectory` when it holds Info.json (a build tree), else the
    // installed data folder relative to it when that does, else `executableDirectory`.
    static std::string dataDirectoryFor(const std::string& executableDirectory);
    std::optional<std::string> string(const std::string& key) const override;
    std::string resourceDirectory() const override;

private:
    std::string directory_;
    std::map<std::string, std::string> values_;
};

}  // namespace quillon::platform::linux_impl
