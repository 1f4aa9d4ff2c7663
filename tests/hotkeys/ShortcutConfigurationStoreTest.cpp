/*
 * Checks how the shortcut store loads, migrates, upgrades and saves its settings, on real files in
 * a temporary home. Opening a store loads the shortcut file or, when that is absent or unusable,
 * builds one from the older config.json. A save passes through validation, writing, reading back
 * and activation by the listener, in that order, and a failure at one of these steps must leave
 * the file, the published configuration and the error message in agreement. The tests therefore
 * compare the published value with the decoded file and, where nothing may change, the raw bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Files.h"
#include "base/Json.h"
#include "hotkeys/ShortcutConfigurationStore.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

// Spelled out here so that a change of wording in the store fails a test. The first says that the
// read-back differed and the old setting was kept, the second that the listener could not enable
// the new setting and it was rolled back.
const std::string kReadbackMessage = "快捷键配置读回不一致，已保留原设置。";
const std::string kRollbackMessage = "全局监听器无法启用新设置，已自动回滚。";

std::string fixture(const std::string& name) {
    return test::readText(std::string(QUILLON_TEST_FIXTURES) + "/hotkeys/" + name);
}

// Fills in the key codes and leaves the other fields at their defaults, as raw input to save. What
// the store adds, such as origin, label and sorted modifiers, then shows in the result.
ShortcutDescriptor keys(KeyCode primary, std::vector<KeyCode> modifiers = {}) {
    ShortcutDescriptor d;
    d.primaryKeyCode = primary;
    d.modifierKeyCodes = std::move(modifiers);
    return d;
}

// Reads the file without going through a store, so that a store's claim about what it wrote is
// checked from outside. Text that is not JSON throws, which fails the test.
ShortcutConfiguration decodeFile(const std::string& path) {
    auto j = json::parse(test::readText(path));
    if (!j) throw DecodeError("not JSON");
    return ShortcutConfiguration::fromJson(*j);
}

// Files whose names start with "<name>.unreadable-" beside `path`.
std::vector<std::string> asideCopies(const std::string& path) {
    std::vector<std::string> out;
    const std::string prefix = std::filesystem::path(path).filename().string() + ".unreadable-";
    // With the error code, a directory that cannot be opened gives an empty list instead of an
    // exception. The order of the entries is unspecified, so callers should check the count before
    // they use an index.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(files::parentDirectory(path), ec))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().string());
    return out;
}

// Each call of open on the same home acts as another start of the program: the new store finds
// what the earlier one left on disk.
class ShortcutStoreTest : public test::TempHomeTest {
protected:
    std::string path() const { return home.dataFile("shortcut-configuration.json"); }
    std::string legacy() const { return home.dataFile("config.json"); }
    std::unique_ptr<ShortcutConfigurationStore> open() {
        return std::make_unique<ShortcutConfigurationStore>(path(), legacy());
    }
};

TEST_F(ShortcutStoreTest, MigratesFromConfigJson) {
    const auto migrated = [](KeyCode code) { return ShortcutDescriptor::modifierTap(code, ShortcutOrigin::migrated); };
    const auto defaultDictation = ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_);
    const auto defaultQuick = ShortcutDescriptor::defaultQuickAnswer(ShortcutOrigin::default_);
    struct Case {
        const char* fixtureName;  // nullptr: no config.json
        ShortcutDescriptor dictation;
        ShortcutDescriptor quickAnswer;
        bool needsReconfiguration;
    };
    // An unknown name gives the default for that action alone and asks for reconfiguration, while
    // the other action is still migrated. Two equal keys are both kept, 62 and 62, but flagged.
    // Missing names, wrong types or an unusable file give the plain defaults without a flag, as on
    // a first start.
    const std::vector<Case> cases = {
        {"config-known-names.json", migrated(55), migrated(60), false},
        {"config-unknown-dictation.json", defaultDictation, migrated(54), true},
        {"config-unknown-quick-answer.json", migrated(61), defaultQuick, true},
        {"config-same-keys.json", migrated(62), migrated(62), true},
        {"config-no-names.json", defaultDictation, defaultQuick, false},
        {"config-wrong-types.json", defaultDictation, defaultQuick, false},
        {"config-not-an-object.json", defaultDictation, defaultQuick, false},
        {"config-not-json.txt", defaultDictation, defaultQuick, false},
        {nullptr, defaultDictation, defaultQuick, false},
    };
    for (const auto& c : cases) {
        const std::string name = c.fixtureName ? c.fixtureName : "no config.json";
        // Both files go before each case. A shortcut file left by the previous case would be
        // loaded as it is, and config.json would not be consulted.
        std::filesystem::remove(path());
        std::filesystem::remove(legacy());
        if (c.fixtureName) test::writeText(legacy(), fixture(c.fixtureName));

        auto store = open();
        const ShortcutConfiguration& got = store->configuration().get();
        EXPECT_EQ(got.schemaVersion, 1) << name;
        EXPECT_EQ(got.revision, 1) << name;
        EXPECT_EQ(got.dictation, c.dictation) << name;
        EXPECT_EQ(got.quickAnswer, c.quickAnswer) << name;
        EXPECT_EQ(got.needsReconfiguration, c.needsReconfiguration) << name;
        EXPECT_EQ(store->lastErrorMessage().get(), std::nullopt) << name;
        // The result is written at once, owner-only.
        EXPECT_EQ(decodeFile(path()), got) << name;
        EXPECT_EQ(test::fileMode(path()), 0600) << name;
    }
}

TEST_F(ShortcutStoreTest, WrittenFormIsSortedPrettyJson) {
    auto store = open();
    // Both sides use the same writer, so this alone would not notice a writer that stopped
    // sorting. The position checks below do: one pair for the top level, one for the keys inside a
    // descriptor.
    EXPECT_EQ(test::readText(path()), json::writePretty(ShortcutConfiguration::defaultConfiguration().toJson()));
    const std::string text = test::readText(path());
    EXPECT_LT(text.find("\"dictation\""), text.find("\"needsReconfiguration\""));
    EXPECT_LT(text.find("\"displayLabel\""), text.find("\"primaryKeyCode\""));
}

// The upgrade must reach the file during open, not just memory. Otherwise each start would repeat
// it, and the second open below would not find the same bytes.
TEST_F(ShortcutStoreTest, UpgradesTheOldQuickAnswerDefault) {
    test::writeText(path(), fixture("shortcut-old-quick-answer-default.json"));
    auto store = open();
    const ShortcutConfiguration& got = store->configuration().get();
    EXPECT_EQ(got.revision, 6);
    EXPECT_EQ(got.quickAnswer, ShortcutDescriptor::defaultQuickAnswer(ShortcutOrigin::default_));
    EXPECT_EQ(got.dictation, ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_));
    EXPECT_EQ(decodeFile(path()), got);

    // Loading again finds nothing more to upgrade.
    const std::string bytes = test::readText(path());
    auto again = open();
    EXPECT_EQ(again->configuration().get(), got);
    EXPECT_EQ(test::readText(path()), bytes);
}

// Compares raw text and not decoded values, because a needless rewrite could keep the meaning and
// still change the layout.
TEST_F(ShortcutStoreTest, LeavesAFileThatNeedsNothingByteIdentical) {
    const std::string original = fixture("shortcut-user-compact.json");
    test::writeText(path(), original);
    test::writeText(legacy(), fixture("config-known-names.json"));  // must not be consulted
    auto store = open();
    const ShortcutConfiguration& got = store->configuration().get();
    EXPECT_EQ(got.revision, 9);
    EXPECT_TRUE(got.needsReconfiguration);
    EXPECT_EQ(got.dictation.keyboardLayoutID, std::optional<std::string>("com.apple.keylayout.ABC"));
    // A Right Super tap chosen by the user is not the old default.
    EXPECT_EQ(got.quickAnswer.primaryKeyCode, 54);
    EXPECT_EQ(test::readText(path()), original);
    EXPECT_TRUE(asideCopies(path()).empty());
}

// Covers bytes that parse but are refused on decoding as well as bytes that do not parse at all.
// Either way the user's file survives under another name, and the store starts again from
// config.json.
TEST_F(ShortcutStoreTest, UnusableFileIsKeptAsideAndReplacedByMigration) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"unsupported schema", fixture("shortcut-schema-2.json")},
        {"key code out of range", fixture("shortcut-key-code-out-of-range.json")},
        {"not JSON", "{\"schemaVersion\": 1,"},
    };
    for (const auto& c : cases) {
        // Clears the whole directory, since a copy set aside by the previous case would break the
        // count of exactly one below.
        std::filesystem::remove_all(home.dataDirectory());
        test::writeText(legacy(), fixture("config-known-names.json"));
        test::writeText(path(), c.bytes);

        auto store = open();
        const ShortcutConfiguration& got = store->configuration().get();
        // Revision 1 and the dictation key 55 from config.json show a fresh migration, not a
        // partial reading of the refused file.
        EXPECT_EQ(got.revision, 1) << c.name;
        EXPECT_EQ(got.dictation, ShortcutDescriptor::modifierTap(55, ShortcutOrigin::migrated)) << c.name;
        EXPECT_EQ(decodeFile(path()), got) << c.name;
        const auto aside = asideCopies(path());
        ASSERT_EQ(aside.size(), 1u) << c.name;
        EXPECT_EQ(test::readText(aside[0]), c.bytes) << c.name;
    }
}

TEST_F(ShortcutStoreTest, SaveWritesActivatesAndPublishes) {
    ::mode_t old = ::umask(0);  // the file is owner-only whatever the inherited mask
    // Opened with the mask already cleared, because opening writes the file too.
    auto store = open();
    std::vector<ShortcutConfiguration> activated;
    store->setRuntimeActivator([&](const ShortcutConfiguration& c) {
        activated.push_back(c);
        return true;
    });
    int published = 0;
    // Subscribed after the store is open, so the count below covers the save alone.
    auto sub = store->subscribeConfiguration([&](const ShortcutConfiguration&) { ++published; });

    // Modifiers given out of order and with a repeat: 58, 55, 58 is stored as 55, 58 and labelled
    // ⌘⌥ A, key 0 being A. The revision goes from 1 to 2.
    const auto result = store->save(keys(0, {58, 55, 58}), ShortcutAction::quickAnswer);
    ::umask(old);
    // The mask was put back before this check, because a fatal failure returns at once and would
    // leave it cleared for later tests.
    ASSERT_TRUE(result.ok());
    const ShortcutConfiguration& saved = result.value();
    EXPECT_EQ(saved.revision, 2);
    EXPECT_EQ(saved.quickAnswer.modifierKeyCodes, (std::vector<KeyCode>{55, 58}));
    EXPECT_EQ(saved.quickAnswer.origin, ShortcutOrigin::user);
    EXPECT_EQ(saved.quickAnswer.displayLabel, "⌘⌥ A");
    EXPECT_EQ(store->configuration().get(), saved);
    EXPECT_EQ(store->descriptor(ShortcutAction::quickAnswer), saved.quickAnswer);
    EXPECT_EQ(published, 1);
    // The listener receives the finished configuration, equal to the one returned and published,
    // not the raw descriptor passed to save.
    EXPECT_EQ(activated, std::vector<ShortcutConfiguration>{saved});
    EXPECT_EQ(decodeFile(path()), saved);
    EXPECT_EQ(test::fileMode(path()), 0600);
    EXPECT_EQ(store->lastErrorMessage().get(), std::nullopt);
}

TEST_F(ShortcutStoreTest, RefusedBindingChangesNothing) {
    auto store = open();
    int activations = 0;
    // Counts the call and then yields true. It would accept anything, so a count of 0 shows that
    // validation refuses a binding before the listener is asked.
    store->setRuntimeActivator([&](const ShortcutConfiguration&) { return ++activations, true; });
    const std::string before = test::readText(path());

    struct Case {
        ShortcutDescriptor d;
        ShortcutAction action;
        ShortcutValidationIssue issue;
    };
    // The store holds the defaults here, and 62 for dictation is a duplicate because the default
    // quick answer already uses it. Key 0 is a plain A, which would fire during typing, so it
    // needs a modifier.
    const std::vector<Case> cases = {
        {keys(62), ShortcutAction::dictation, ShortcutValidationIssue::duplicateBinding},
        {keys(0), ShortcutAction::quickAnswer, ShortcutValidationIssue::bareCharacter},
        {keys(49, {55}), ShortcutAction::dictation, ShortcutValidationIssue::systemReserved},
        {keys(12, {55}), ShortcutAction::quickAnswer, ShortcutValidationIssue::quillonReserved},
        {keys(200, {55}), ShortcutAction::dictation, ShortcutValidationIssue::unsupportedKey},
    };
    for (const auto& c : cases) {
        const auto result = store->save(c.d, c.action);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), ShortcutStoreError::invalid(c.issue));
        // Each refusal replaces the message of the one before, so the message belongs to the
        // latest attempt.
        EXPECT_EQ(store->lastErrorMessage().get(), errorDescription(c.issue));
    }
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(store->configuration().get(), ShortcutConfiguration::defaultConfiguration());
    EXPECT_EQ(test::readText(path()), before);

    // A later success clears the message.
    ASSERT_TRUE(store->save(keys(96), ShortcutAction::dictation).ok());
    EXPECT_EQ(store->lastErrorMessage().get(), std::nullopt);
}

TEST_F(ShortcutStoreTest, ListenerRefusalRollsBackFileAndListener) {
    auto store = open();
    ASSERT_TRUE(store->save(keys(96), ShortcutAction::dictation).ok());  // no activator: accepted as is
    // A copy, so that it still holds the old pair whatever the save does to the store.
    const ShortcutConfiguration previous = store->configuration().get();
    const std::string previousBytes = test::readText(path());

    // Records each configuration offered to the listener next to what the file held at that
    // moment. This is how the order of writing and activating becomes visible.
    std::vector<ShortcutConfiguration> calls;
    std::vector<ShortcutConfiguration> fileAtCall;
    store->setRuntimeActivator([&](const ShortcutConfiguration& c) {
        calls.push_back(c);
        fileAtCall.push_back(decodeFile(path()));
        return c == previous;  // the new pair is refused, the old one starts again
    });

    // Two calls follow. The listener is offered the candidate and refuses it, then it is given the
    // previous pair and accepts, which completes the rollback.
    const auto result = store->save(keys(97), ShortcutAction::quickAnswer);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ShortcutStoreError::runtimeRejected());
    EXPECT_EQ(result.error().errorDescription(), kRollbackMessage);
    EXPECT_EQ(store->lastErrorMessage().get(), kRollbackMessage);

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], previous.replacing(keys(97), ShortcutAction::quickAnswer));
    EXPECT_EQ(calls[1], previous);
    // The candidate was on disk when the listener was asked; the old pair was back before it restarted.
    EXPECT_EQ(fileAtCall[0], calls[0]);
    EXPECT_EQ(fileAtCall[1], previous);
    // Equal bytes mean that the revision went back too: a refused save uses up no number.
    EXPECT_EQ(test::readText(path()), previousBytes);
    EXPECT_EQ(store->configuration().get(), previous);
}

TEST_F(ShortcutStoreTest, ReadBackFailureRestoresThePreviousFile) {
    auto store = open();
    ASSERT_TRUE(store->save(keys(96), ShortcutAction::dictation).ok());
    const ShortcutConfiguration previous = store->configuration().get();
    const std::string previousBytes = test::readText(path());

    // Each lie receives the true result of reading the file and returns what the store is to see
    // in its place.
    struct Case {
        const char* name;
        std::function<files::ReadResult(const files::ReadResult&)> lie;
    };
    // The first two results decode without error and differ in one field, so a check that only
    // asks whether the file decodes would let them through. The other three give nothing that can
    // be decoded.
    const std::vector<Case> cases = {
        {"a different revision",
         [](const files::ReadResult& real) {
             auto j = *json::parse(real.bytes);
             j["revision"] = j["revision"].get<std::int64_t>() + 5;
             return files::ReadResult{files::ReadStatus::ok, json::writePretty(j), 0};
         }},
        {"a different label",
         [](const files::ReadResult& real) {
             auto j = *json::parse(real.bytes);
             // The key codes stay right, so a comparison of the keys alone would miss this one.
             j["quickAnswer"]["displayLabel"] = "F6?";
             return files::ReadResult{files::ReadStatus::ok, json::writePretty(j), 0};
         }},
        {"another schema",
         [](const files::ReadResult& real) {
             auto j = *json::parse(real.bytes);
             j["schemaVersion"] = 2;
             return files::ReadResult{files::ReadStatus::ok, json::writePretty(j), 0};
         }},
        {"cut short",
         [](const files::ReadResult& real) {
             return files::ReadResult{files::ReadStatus::ok, real.bytes.substr(0, real.bytes.size() / 2), 0};
         }},
        {"unreadable",
         [](const files::ReadResult&) {
             return files::ReadResult{files::ReadStatus::unreadable, "", 5};
         }},
    };
    // One store serves all the cases, so each of them also depends on the previous one having
    // restored the file and the configuration fully.
    for (const auto& c : cases) {
        int activations = 0;
        store->setRuntimeActivator([&](const ShortcutConfiguration&) { return ++activations, true; });
        // Only the read-back of the candidate lies; the restoring write reads back truly.
        bool lied = false;
        // The hook refers to variables of this round of the loop. The next round replaces it
        // before saving, and it is cleared after the last one.
        store->setReadBackForTesting([&](const std::string& p) {
            auto real = files::readFile(p);
            // The restoring write is read back through the same hook. A second lie would make the
            // restore look failed as well.
            if (lied) return real;
            lied = true;
            return c.lie(real);
        });

        const auto result = store->save(keys(97), ShortcutAction::quickAnswer);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), ShortcutStoreError::readbackFailed()) << c.name;
        EXPECT_EQ(store->lastErrorMessage().get(), kReadbackMessage) << c.name;
        // The read-back comes before activation, so the listener never hears of a pair that the
        // disk may not hold.
        EXPECT_EQ(activations, 0) << c.name;
        EXPECT_EQ(store->configuration().get(), previous) << c.name;
        // The file agrees with the message: the previous pair was kept.
        EXPECT_EQ(test::readText(path()), previousBytes) << c.name;
    }

    // A store opened afterwards loads the kept pair.
    store->setReadBackForTesting(nullptr);
    EXPECT_EQ(open()->configuration().get(), previous);
}

TEST_F(ShortcutStoreTest, SharedStoreUsesTheDataDirectory) {
    test::writeText(home.dataFile("config.json"), fixture("config-known-names.json"));
    // Drops a shared store that an earlier test may have made for another home; the next call then
    // builds one from this test's directory.
    ShortcutConfigurationStore::resetSharedForTesting();
    auto store = ShortcutConfigurationStore::sharedPtr();
    EXPECT_EQ(store->path(), home.dataFile("shortcut-configuration.json"));
    EXPECT_EQ(store->legacyPath(), std::optional<std::string>(home.dataFile("config.json")));
    EXPECT_EQ(store->descriptor(ShortcutAction::dictation),
              ShortcutDescriptor::modifierTap(55, ShortcutOrigin::migrated));
    // A second call returns the same object, so its users share one configuration and one
    // activator.
    EXPECT_EQ(ShortcutConfigurationStore::sharedPtr(), store);
    EXPECT_FALSE(store->hasRuntimeActivator());
    // Leaves no shared store behind that points into this test's temporary home.
    ShortcutConfigurationStore::resetSharedForTesting();
}

}  // namespace
}  // namespace quillon
