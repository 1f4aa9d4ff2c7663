/*
 * Tells whether the machine runs on mains by reading small text files under a root directory with
 * one entry per supply. isOnACPower sorts the supplies and takes the first definite answer from
 * supplySaysMains.
 */
#include "platform/linux/SysfsPowerSource.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace quillon::platform::linux_impl {

namespace {

std::optional<std::string> readLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// The supply's say on the question, when it has one.
std::optional<bool> supplySaysMains(const std::filesystem::path& supply) {
    // An unreadable type equals neither name, so that supply has no say, just like one of another
    // type.
    const auto type = readLine(supply / "type");
    if (type == "Mains") {
        const auto online = readLine(supply / "online");
        if (online) return *online == "1";
    } else if (type == "Battery") {
        const auto status = readLine(supply / "status");
        if (status) return *status != "Discharging";
    }
    return std::nullopt;
}

}  // namespace

SysfsPowerSource::SysfsPowerSource(std::string root) : root_(std::move(root)) {}

bool SysfsPowerSource::isOnACPower() {
    std::error_code ec;
    std::vector<std::filesystem::path> supplies;
    for (const auto& entry : std::filesystem::directory_iterator(root_, ec)) supplies.push_back(entry.path());
    if (ec) return true;
    // Directory order is unspecified; sorting lets AC with online 0 decide before BAT0 each time.
    std::sort(supplies.begin(), supplies.end());
    for (const auto& supply : supplies)
        if (const auto says = supplySaysMains(supply)) return *says;
    return true;
}

}  // namespace quillon::platform::linux_impl
