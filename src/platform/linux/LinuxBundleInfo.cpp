/*
 * Locates the program's data folder and loads the string values of its Info.json once, at
 * construction. Lookups then read only that map, and the asset path is derived from the same
 * folder. A missing or malformed file leaves the map empty instead of failing.
 */
#include "platform/linux/LinuxBundleInfo.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "base/Files.h"
#include "base/Json.h"

namespace quillon::platform::linux_impl {

namespace {
std::string executableDirectory() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it. On failure the current
    // directory stands in.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    return files::parentDirectory(buf);
}
}  // namespace

std::string LinuxBundleInfo::dataDirectoryFor(const std::string& executableDirectory) {
    // Tested first, so a build tree uses its own data even when an installed copy exists.
    if (files::exists(files::join(executableDirectory, "Info.json"))) return executableDirectory;
    // Installed: bin/quillon finds share/quillon by the same relative path whatever the prefix,
    // so a package unpacked anywhere (or a DESTDIR staging tree) still finds its data.
    const std::string installed =
        std::filesystem::path(files::join(executableDirectory, QUILLON_DATA_FROM_BIN)).lexically_normal().string();
    if (files::exists(files::join(installed, "Info.json"))) return installed;
    return executableDirectory;
}

LinuxBundleInfo::LinuxBundleInfo(std::string directory)
    : directory_(directory.empty() ? dataDirectoryFor(executableDirectory()) : std::move(directory)) {
    const auto read = files::readFile(files::join(directory_, "Info.json"));
    if (!read.ok()) return;
    const auto doc = json::parse(read.bytes);
    if (!doc || !doc->is_object()) return;
    for (auto it = doc->begin(); it != doc->end(); ++it)
        if (it.value().is_string()) values_[it.key()] = it.value().get<std::string>();
}

std::optional<std::string> LinuxBundleInfo::string(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string LinuxBundleInfo::resourceDirectory() const {
    return files::join(directory_, "assets");
}

}  // namespace quillon::platform::linux_impl
