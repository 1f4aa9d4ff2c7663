// The configuration store: load and completion, the debounced save, flushing at quit, the
// keep-aside of a broken file and failed saves reaching the system log.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/Files.h"
#include "base/Json.h"
#include "platform/sim/SimSystemLog.h"
#include "storage/ConfigStore.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

using platform::sim::SimSystemLog;

// The error_code overload gives an empty range for a folder that does not exist, so the result is
// empty and nothing is thrown.
std::vector<std::string> keptAside(const std::string& dir, const std::string& name) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().starts_with(name + ".unreadable-")) out.push_back(e.path().string());
    return out;
}

// Text that does not parse becomes a null Json, which then fails the comparison in the test.
Json readJson(const std::string& path) {
    auto parsed = json::parse(test::readText(path));
    return parsed ? *parsed : Json();
}

class ConfigStoreTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        systemLog = std::make_shared<SimSystemLog>();
        platform::setSystemLog(systemLog);
        path = home.dataFile("config.json");
        cleanupPrompt = std::string(QUILLON_SOURCE_ASSETS) + "/prompts/zh-cleanup.txt";
    }
    // Lets the saves scheduled during creation run, then forgets the file.
    void settle() {
        // One second is longer than the store's save delay of 400 ms.
        home.loop().advance(Millis{1000});
        // A timer left over from creation would disturb the exact timings measured afterwards.
        // ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(home.loop().pendingCount(), 0u);
    }

    std::shared_ptr<SimSystemLog> systemLog;
    std::string path;
    std::string cleanupPrompt;
};

TEST_F(ConfigStoreTest, MissingFileIsCreatedWithDefaults) {
    ConfigStore store(path);
    EXPECT_EQ(ConfigStore::configFilePath(), path);
    // The loop has not been advanced yet, so the constructor itself must have written the file.
    ASSERT_TRUE(files::exists(path));
    EXPECT_EQ(test::readText(path), json::writePretty(Config::defaultConfig().toJson()));
    EXPECT_EQ(store.cfg(), Config::defaultConfig());
    EXPECT_EQ(store.cfg().promptFile, cleanupPrompt);
    EXPECT_EQ(test::fileMode(path), 0600);
    EXPECT_TRUE(keptAside(home.dataDirectory(), "config.json").empty());
    EXPECT_TRUE(systemLog->lines().empty());
}

TEST_F(ConfigStoreTest, OlderFileGetsItsMissingSectionsAtOnce) {
    test::writeText(path, test::readText(std::string(QUILLON_TEST_FIXTURES) + "/config/required-only.json"));
    ConfigStore store(path);
    // Read before the loop moves, so the three filled sections come from a write inside the
    // constructor. The optional keys listed below get no default and stay absent.
    const Json written = readJson(path);
    EXPECT_EQ(written["hotkey"], HotkeyConfig{}.toJson());
    EXPECT_EQ(written["indicator"], IndicatorConfig{}.toJson());
    EXPECT_EQ(written["polish"], PolishConfig{}.toJson());
    for (const char* absent : {"quickHotkey", "launchAtLogin", "historyRetentionDays", "onboardingSeen",
                               "externalEditLearningEnabled", "llmBackups", "offlineLLM"})
        EXPECT_FALSE(written.contains(absent)) << absent;
    EXPECT_EQ(written["dictionary"], Json::array({"甲", "乙"}));
    // The reference is stored as it stands; resolving it here would put the secret itself on disk.
    EXPECT_EQ(written["llm"]["apiKey"], "keychain:llm");
    // The named prompt file does not exist: the installed one takes its place.
    EXPECT_EQ(store.cfg().promptFile, cleanupPrompt);
    // The replaced prompt path is in memory at once, but the file is checked for it only after the
    // scheduled saves have run.
    settle();
    EXPECT_EQ(readJson(path)["promptFile"], cleanupPrompt);
    // Slashes are written as they are.
    EXPECT_NE(test::readText(path).find("\"https://llm.example/chat/completions\""), std::string::npos);
}

TEST_F(ConfigStoreTest, PresentSectionsAndExistingPromptFileStay) {
    const std::string myPrompt = home.root() + "/my/prompt.txt";
    test::writeText(myPrompt, "mine");
    Json doc = *json::parse(test::readText(std::string(QUILLON_TEST_FIXTURES) + "/config/required-only.json"));
    doc["promptFile"] = myPrompt;
    doc["polish"] = {{"level", "standard"}, {"customPrompt", "简短"}};
    test::writeText(path, doc.dump());

    ConfigStore store(path);
    // Nothing is waiting, so the keepEmotion read from the file below, absent from the document
    // above, was already written by the constructor.
    EXPECT_FALSE(store.hasPendingSave());
    EXPECT_EQ(store.cfg().promptFile, myPrompt);
    EXPECT_EQ(store.cfg().polish, (PolishConfig{"standard", true, "简短"}));
    EXPECT_EQ(readJson(path)["polish"]["keepEmotion"], true);
}

TEST_F(ConfigStoreTest, BrokenFileIsKeptAsideBeforeDefaultsAreWritten) {
    struct Row {
        const char* name;
        std::string bytes;
    };
    // The second row is valid JSON with all five root keys, but asr and llm lack theirs, so it
    // fails in decoding, not in parsing.
    const std::vector<Row> rows = {
        {"not JSON", "{\"asr\": "},
        {"does not decode", R"({"asr":{},"llm":{},"promptFile":"","style":"","dictionary":[]})"},
        {"empty file", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A home of its own for each row leaves exactly one kept-aside file to count.
        test::TempHome rowHome;
        platform::setSystemLog(systemLog);
        const std::string p = rowHome.dataFile("config.json");
        test::writeText(p, row.bytes);
        ConfigStore store(p);
        EXPECT_EQ(store.cfg(), Config::defaultConfig());
        const auto aside = keptAside(rowHome.dataDirectory(), "config.json");
        ASSERT_EQ(aside.size(), 1u);
        // The copy must hold the original bytes, so that settings can still be recovered from it
        // by hand.
        EXPECT_EQ(test::readText(aside[0]), row.bytes);
        EXPECT_EQ(readJson(p), Config::defaultConfig().toJson());
        // Later saves do not keep aside again.
        Config c = store.cfg();
        c.style = "formal";
        store.setCfg(c);
        // Writes straight away, without moving the loop.
        store.flushPendingSave();
        EXPECT_EQ(keptAside(rowHome.dataDirectory(), "config.json").size(), 1u);
    }
}

TEST_F(ConfigStoreTest, BurstOfChangesGivesOneWriteAfterTheLast) {
    ConfigStore store(path);
    settle();
    // With the file gone, its return marks the moment of a write.
    std::filesystem::remove(path);
    int notified = 0;
    auto subscription = store.subscribe([&](const Config&) { ++notified; });

    for (const char* style : {"a", "b", "c"}) {  // at 0.0, 0.1 and 0.2 s
        Config c = store.cfg();
        c.style = style;
        store.setCfg(c);
        // No step after "c": the last change stands at 0.2 s and its 400 ms run out at 0.6 s.
        // Timed from the first change, the write would already come at 0.4 s.
        if (std::string(style) != "c") home.loop().advance(Millis{100});
    }
    // Subscribers hear of each change at once; only the write is delayed.
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(store.cfg().style, "c");
    home.loop().advance(Millis{399});  // 0.599 s
    EXPECT_FALSE(files::exists(path));
    home.loop().advance(Millis{1});  // 0.6 s
    ASSERT_TRUE(files::exists(path));
    EXPECT_EQ(readJson(path)["style"], "c");
    EXPECT_FALSE(store.hasPendingSave());

    std::filesystem::remove(path);
    home.loop().advance(Millis{5000});
    EXPECT_FALSE(files::exists(path)) << "exactly one write";
}

TEST_F(ConfigStoreTest, QuitFlushesThePendingSave) {
    ConfigStore store(path);
    // Clears the saves left from creation, so the pending one below comes from the change alone.
    settle();
    Config c = store.cfg();
    c.onboardingSeen = true;
    store.setCfg(c);
    EXPECT_TRUE(store.hasPendingSave());
    store.flushPendingSave();
    EXPECT_EQ(readJson(path)["onboardingSeen"], true);
    EXPECT_FALSE(store.hasPendingSave());

    std::filesystem::remove(path);
    home.loop().advance(Millis{1000});
    EXPECT_FALSE(files::exists(path)) << "the flushed timer does not write again";
    store.flushPendingSave();
    EXPECT_FALSE(files::exists(path)) << "nothing pending, nothing written";
}

TEST_F(ConfigStoreTest, StoreGoneBeforeItsTimerWritesNothing) {
    {
        ConfigStore store(path);
        settle();
        std::filesystem::remove(path);
        Config c = store.cfg();
        c.style = "x";
        store.setCfg(c);
    }
    // Destroying the store drops the pending save: neither the destructor nor the timer may write
    // it. Code that wants the last change kept must therefore flush before the store goes.
    home.loop().advance(Millis{1000});
    EXPECT_FALSE(files::exists(path));
}

// Root ignores permission bits, so the folder is made impossible another way: its path
// runs through a regular file.
TEST_F(ConfigStoreTest, FailedSaveGoesToTheSystemLogAndKeepsTheChange) {
    const std::string blocker = home.root() + "/blocker";
    test::writeText(blocker, "not a folder");
    ConfigStore store(blocker + "/Quillon/config.json");
    // Creation already tries to save and fails. The number of tries is left open, so the log is
    // cleared before the exact count further down.
    ASSERT_GE(systemLog->lines().size(), 1u);
    for (const auto& line : systemLog->lines()) EXPECT_TRUE(line.starts_with("quillon: 保存配置失败 ")) << line;
    systemLog->clear();

    Config c = store.cfg();
    c.historyRetentionDays = 30;
    store.setCfg(c);
    home.loop().advance(Millis{400});
    ASSERT_EQ(systemLog->lines().size(), 1u);
    EXPECT_TRUE(systemLog->lines()[0].starts_with("quillon: 保存配置失败 "));
    EXPECT_GT(systemLog->lines()[0].size(), std::string("quillon: 保存配置失败 ").size());
    EXPECT_EQ(store.cfg().historyRetentionDays, 30);
    EXPECT_EQ(test::readText(blocker), "not a folder");
}

TEST_F(ConfigStoreTest, SharedStoreUsesTheDataDirectory) {
    // A shared store left by an earlier test would still point into that test's home. The reset at
    // the end keeps this one from outliving its own.
    ConfigStore::resetSharedForTesting();
    ConfigStore& store = ConfigStore::shared();
    EXPECT_EQ(store.filePath(), path);
    EXPECT_TRUE(files::exists(path));
    ConfigStore::resetSharedForTesting();
}

}  // namespace
}  // namespace quillon
