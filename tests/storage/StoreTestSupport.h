#pragma once
// Helpers shared by the store tests: a fixed data key, reading a store file back as JSON,
// fixtures, and the files kept aside beside a store file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Json.h"
#include "storage/DataCrypto.h"
#include "support/TempHome.h"

namespace quillon::test {

// A home with a fixed 256-bit data key, so every store file is sealed as in the program.
class SealedHomeTest : public TempHomeTest {
protected:
    void SetUp() override { DataCrypto::setDataKeyForTesting(std::string(32, '\x5a')); }
    void TearDown() override { DataCrypto::resetDataKeyForTesting(); }

    // Unix seconds of the manual clock's "now".
    double nowUnix() const {
        return std::chrono::duration<double>(Clock::shared().wallNow().time_since_epoch()).count();
    }
    void setNowUnix(double unixSeconds) {
        home.loop().manualClock().setWall(
            WallTime{std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(unixSeconds))});
    }
};

inline std::string fixtureText(const std::string& name) {
    return readText(std::string(QUILLON_TEST_FIXTURES) + "/storage/" + name);
}

// The store file as JSON (opened when sealed); null when missing or not openable.
inline Json readStoreJson(const std::string& path) {
    const std::string bytes = readText(path);
    if (bytes.empty()) return Json();
    std::string plain = bytes;
    if (DataCrypto::isEncrypted(bytes)) {
        auto opened = DataCrypto::decrypt(bytes);
        if (!opened) return Json();
        plain = *opened;
    }
    return json::parse(plain).value_or(Json());
}

// Files named "<name>.unreadable-*" beside `path`.
inline std::vector<std::string> keptAside(const std::string& path) {
    std::vector<std::string> out;
    const auto p = std::filesystem::path(path);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path(), ec)) {
        const auto name = e.path().filename().string();
        if (name.rfind(p.filename().string() + ".unreadable-", 0) == 0) out.push_back(e.path().string());
    }
    return out;
}

// Replaces the data directory by a regular file, so no store can write into it (root
// ignores permission bits, so chmod would not do).
inline void makeDataDirectoryUnwritable(const std::string& dataDirectory) {
    std::error_code ec;
    std::filesystem::remove_all(dataDirectory, ec);
    writeText(dataDirectory, "not a folder");
}

}  // namespace quillon::test
