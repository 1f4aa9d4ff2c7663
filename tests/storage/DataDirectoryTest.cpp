/*
 * Checks where the store files live and which identity this device gives its entries: the data
 * folder's path and mode, the identifier kept in the preferences and the sync stamp that carries
 * it. The identifier is held in memory for the run, so tests that change the environment or the
 * stored value call resetDataDirectoryForTesting before asking again. The same reset plays the
 * part of a second run. Paths, preferences and clock all come from the temporary home.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "base/Json.h"
#include "base/Uuid.h"
#include "storage/DataDirectory.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

class DataDirectoryTest : public test::TempHomeTest {};

TEST_F(DataDirectoryTest, PathFollowsXdgDataHomeAndIsMadeOnDemand) {
    EXPECT_EQ(dataDirectoryPath(), home.dataDirectory());
    EXPECT_EQ(dataFilePath("config.json"), home.dataDirectory() + "/config.json");
    EXPECT_FALSE(files::exists(home.dataDirectory()));  // reading the path creates nothing
    ensureDataDirectory();
    EXPECT_EQ(test::fileMode(home.dataDirectory()), 0700);
    ensureDataDirectory();  // existing: no change, no error
    EXPECT_EQ(test::fileMode(home.dataDirectory()), 0700);
    // A folder made earlier with looser modes (by hand, or by another program) is ours
    // alone again; its parent is left as it is.
    ::chmod(home.dataDirectory().c_str(), 0755);
    ::chmod((home.root() + "/data").c_str(), 0755);
    ensureDataDirectory();
    EXPECT_EQ(test::fileMode(home.dataDirectory()), 0700);
    EXPECT_EQ(test::fileMode(home.root() + "/data"), 0755);
}

TEST_F(DataDirectoryTest, RelativeOrMissingXdgDataHomeFallsBackToHome) {
    // The XDG rules have programs ignore a relative path and treat an empty value like an unset
    // one.
    for (const char* value : {"relative/path", ""}) {
        ::setenv("XDG_DATA_HOME", value, 1);
        resetDataDirectoryForTesting();
        EXPECT_EQ(dataDirectoryPath(), home.root() + "/.local/share/Quillon-IME-Prototype") << value;
    }
}

TEST_F(DataDirectoryTest, DeviceIdentifierStates) {
    // Any stored text that is not empty is kept as it is, even "dev-1", because a replacement
    // would turn a known device into a new one. Only a missing or empty value leads to a new
    // identifier.
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool expectNew;
    } cases[] = {
        {"absent", std::nullopt, true},
        {"empty", std::string(""), true},
        {"not a uuid", std::string("dev-1"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the identifier saved by the previous row, which would otherwise be found in the
        // "absent" case.
        home.preferences().remove("qn_device_id");
        if (c.stored) home.preferences().setString("qn_device_id", *c.stored);
        resetDataDirectoryForTesting();
        const std::string id = deviceIdentifier();
        if (c.expectNew) {
            ASSERT_TRUE(Uuid::parse(id));
            EXPECT_EQ(id, Uuid::parse(id)->text());  // upper case
            EXPECT_EQ(home.preferences().string("qn_device_id"), id);
        } else {
            EXPECT_EQ(id, *c.stored);
        }
        resetDataDirectoryForTesting();  // a "second run" reads the same value back
        EXPECT_EQ(deviceIdentifier(), id);
    }
}

TEST_F(DataDirectoryTest, UnsavableIdentifierStillServesTheRun) {
    // The identifier cannot be saved, so the second call can only match if the first result stays
    // in memory.
    home.preferences().setFailWrites(true);
    const std::string id = deviceIdentifier();
    EXPECT_TRUE(Uuid::parse(id));
    EXPECT_EQ(deviceIdentifier(), id);
}

TEST_F(DataDirectoryTest, EightThreadsAskingFirstGetOneIdentifier) {
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own slot of a vector that is already full size, so the results need
    // no lock.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = deviceIdentifier(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
    // One write shows that the threads shared one creation, not that the last of several happened
    // to win.
    EXPECT_EQ(home.preferences().writeCount(), 1);
}

TEST_F(DataDirectoryTest, SyncMetaDecoding) {
    const Json good = {{"platform", "linux"}, {"schemaVersion", 1}, {"updatedAt", 10.5},
                       {"deviceId", "D"},     {"deleted", false},   {"extra", "ignored"}};
    const auto meta = SyncMeta::fromJson(good);
    EXPECT_EQ(meta.platform, "linux");
    EXPECT_EQ(meta.updatedAt.sinceReference, 10.5);
    EXPECT_EQ(SyncMeta::fromJson(meta.toJson()), meta);

    for (const char* key : {"platform", "schemaVersion", "updatedAt", "deviceId", "deleted"}) {
        // Starts from a full copy each time, so exactly one required field is missing.
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(SyncMeta::fromJson(missing), DecodeError) << key;
    }
    // Near misses that a lenient reader would convert: 0 for false, 1.5 cut to 1, null as empty
    // text. Each has to be refused.
    const std::pair<const char*, Json> wrongTypes[] = {
        {"deleted", 0}, {"schemaVersion", 1.5}, {"updatedAt", "now"}, {"platform", 1}, {"deviceId", nullptr}};
    for (const auto& [key, value] : wrongTypes) {
        Json bad = good;
        bad[key] = value;
        EXPECT_THROW(SyncMeta::fromJson(bad), DecodeError) << key;
    }
}

TEST_F(DataDirectoryTest, NewStampsDifferOnlyInTime) {
    const auto a = SyncMeta::make();
    home.loop().advance(Millis{1500});
    const auto b = SyncMeta::make();
    EXPECT_EQ(a.platform, "linux");
    EXPECT_EQ(a.schemaVersion, 1);
    EXPECT_FALSE(a.deleted);
    EXPECT_EQ(a.deviceId, deviceIdentifier());
    // The clock moved by 1500 ms, and the stamps count in seconds.
    EXPECT_DOUBLE_EQ(b.updatedAt.sinceReference - a.updatedAt.sinceReference, 1.5);
    auto bSameTime = b;
    // With the time made equal, the comparison below covers the remaining fields together.
    bSameTime.updatedAt = a.updatedAt;
    EXPECT_EQ(bSameTime, a);
}

}  // namespace
}  // namespace quillon
