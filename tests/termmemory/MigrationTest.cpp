// Reading the older hotword list, and the one-time upgrade of the file with its backup.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Files.h"
#include "support/TempHome.h"
#include "termmemory/TermMemoryMigration.h"

namespace quillon {
namespace {

// Checks how stored bytes become a term document and how an older file on disk is replaced by one.
// The migrate tests feed it bytes and a date, then look at the document, the flag that tells an
// older array from a current document, or the exact error. The upgrade tests pass such a converted
// document to upgradeLegacyFile together with the original bytes, which are written to the backup
// before the dictionary is replaced. Their file operations record each write and can refuse chosen
// paths, so both the order and the state after a failure can be checked.
std::string fixture(const std::string& name) {
    return test::readText(std::string(QUILLON_TEST_FIXTURES) + "/termmemory/" + name);
}

// The comparison is on exact text, so a change in key order or number format fails it too. It can
// only hold because the date is passed in and the ids come from the fixture; a clock reading or a
// fresh id would differ on each run.
TEST(TermMemoryMigrationTest, LegacyListConvertsToTheGoldenDocument) {
    const auto result = TermMemoryMigration::migrate(fixture("legacy-list.json"), Date{800000000.0});
    ASSERT_TRUE(result.ok()) << result.error().logText();
    EXPECT_TRUE(result->migratedFromLegacyArray);
    EXPECT_EQ(result->document.encodedForStorage().value(), fixture("legacy-list-converted.json"));
}

// A current document must come through byte for byte. Its revision stays at 7 and does not restart
// at 1 as it does for a converted list.
TEST(TermMemoryMigrationTest, CurrentDocumentIsTakenAsIs) {
    const auto result = TermMemoryMigration::migrate(fixture("document-full.json"), Date{1});
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result->migratedFromLegacyArray);
    EXPECT_EQ(result->document.revision, 7);
    EXPECT_EQ(result->document.encodedForStorage().value(), fixture("document-full.json"));
}

// An empty list is valid input and gives an empty document at revision 1 with the date passed in.
// Empty bytes are an error instead, so the two cases must not be merged.
TEST(TermMemoryMigrationTest, EmptyArrayAndUnreadableBytes) {
    const auto empty = TermMemoryMigration::migrate("[]", Date{42.5});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->migratedFromLegacyArray);
    EXPECT_TRUE(empty->document.terms.empty());
    EXPECT_EQ(empty->document.revision, 1);
    EXPECT_EQ(empty->document.updatedAt, Date{42.5});

    // One bad element rejects the whole list and is not skipped. Among the rows are an element
    // that is no object, an id that is no UUID, a missing term and an unknown status.
    for (const char* bytes : {"", "{}", "not json", "[1]", R"([{"id":"x","term":"a"}])", R"([{"auto":true}])",
                              R"([{"term":"a","memoryStatus":"archived"}])", R"({"schema_version":2})"}) {
        SCOPED_TRACE(bytes);
        const auto r = TermMemoryMigration::migrate(bytes, Date{0});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), TermMemoryMigrationError::invalidPayload());
    }

    // A newer schema has its own error that carries the number, so a caller can tell it from
    // damaged data. The last row above names version 2 but lacks the other fields, and that counts
    // as an invalid payload.
    const auto schema3 = TermMemoryMigration::migrate(R"({"schema_version":3,"revision":1,"terms":[]})", Date{0});
    ASSERT_FALSE(schema3.ok());
    EXPECT_EQ(schema3.error(), TermMemoryMigrationError::unsupportedSchemaVersion(3));
}

// One older element per row and what its entry must hold.
struct LegacyCase {
    const char* element;
    TermMemorySource source;
    TermMemoryStatus status;
    TermMemoryScope scope;
    TermMemoryUserOverride userOverride;
    // Absent and empty are different values here: no pack gives nullopt, while a pack of spaces
    // gives an empty string and still counts as a pack.
    std::optional<std::string> packID;
    std::int64_t evidence;
    // Expected to be true only for the row that has a wrong form, since the policy follows from
    // having something to normalize.
    bool normalize;
    // Whether the entry keeps a sync stamp. A stamp without deviceId is dropped, but its element
    // is still converted.
    bool stamped;
};

TEST(TermMemoryMigrationTest, LegacyElementTable) {
    using S = TermMemorySource;
    using St = TermMemoryStatus;
    using K = TermMemoryScopeKind;
    using O = TermMemoryUserOverride;
    // The rows fix which key wins. A pack outranks the auto flag, so 大模型 with both becomes a
    // presetPack entry. An explicit memory key outranks what would be derived: memoryStatus turns
    // an automatic word from active to paused, and memorySource gives imported even though a pack
    // is present, whose name is still kept in packID. A negative evidence count of -3 becomes 0.
    const std::vector<LegacyCase> cases = {
        {R"({"term":" 词 "})", S::legacyUser, St::pinned, {K::global, {}}, O::enabled, {}, 0, false, false},
        {R"({"term":"大模型","pack":"AI","auto":true})",
         S::presetPack,
         St::active,
         {K::industry, "AI"},
         O::inherit,
         "AI",
         0,
         false,
         false},
        {R"({"term":"大模型","pack":"  "})",
         S::presetPack,
         St::active,
         {K::industry, ""},
         O::inherit,
         "",
         0,
         false,
         false},
        {R"({"term":"小明","source":"external_edit"})",
         S::observedCorrection,
         St::active,
         {K::global, {}},
         O::enabled,
         {},
         0,
         false,
         false},
        {R"({"term":"小明","auto":true})", S::legacyAuto, St::active, {K::global, {}}, O::enabled, {}, 0, false, false},
        {R"({"term":"小明","auto":true,"memoryStatus":"paused"})",
         S::legacyAuto,
         St::paused,
         {K::global, {}},
         O::enabled,
         {},
         0,
         false,
         false},
        {R"({"term":"词","evidenceCount":-3,"wrongForms":["司"]})",
         S::legacyUser,
         St::pinned,
         {K::global, {}},
         O::enabled,
         {},
         0,
         true,
         false},
        {R"({"term":"词","memorySource":"imported","memoryScopeKind":"project","memoryScopeID":"q","memoryUserOverride":"disabled","pack":"AI"})",
         S::imported,
         St::active,
         {K::project, "q"},
         O::disabled,
         "AI",
         0,
         false,
         false},
        {R"({"term":"词","sync":{"platform":"macOS","schemaVersion":1,"updatedAt":5}})",
         S::legacyUser,
         St::pinned,
         {K::global, {}},
         O::enabled,
         {},
         0,
         false,
         false},
        {R"({"term":"词","sync":{"platform":"macOS","schemaVersion":1,"updatedAt":5,"deviceId":"D"}})",
         S::legacyUser,
         St::pinned,
         {K::global, {}},
         O::enabled,
         {},
         0,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        // Each element is wrapped into a list of one, so the entry at index 0 is the one the row
        // describes.
        const auto r = TermMemoryMigration::migrate(std::string("[") + c.element + "]", Date{0});
        ASSERT_TRUE(r.ok()) << r.error().logText();
        const TermMemoryEntry& e = r->document.terms.at(0);
        EXPECT_EQ(e.source, c.source);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.scope, c.scope);
        EXPECT_EQ(e.userOverride, c.userOverride);
        EXPECT_EQ(e.packID, c.packID);
        EXPECT_EQ(e.evidenceCount, c.evidence);
        // The four flags are positional, and only the second depends on the row; the others are
        // expected to be true for each element.
        EXPECT_EQ(e.policies, (TermMemoryPolicies{true, c.normalize, true, true}));
        EXPECT_EQ(e.sync.has_value(), c.stamped);
        // The guard keeps the rows without a stamp from reading an empty optional. The older stamp
        // in the table has no deleted key, so a kept one must read as not deleted.
        if (e.sync) {
            EXPECT_FALSE(e.sync->deleted);
        }
        EXPECT_EQ(e.negativeCount, 0);
        EXPECT_TRUE(e.aliases.empty());
        EXPECT_FALSE(e.confidence.has_value());
    }

    // Elements without an id get fresh, distinct ids.
    const auto twoNew = TermMemoryMigration::migrate(R"([{"term":"a"},{"term":"b"}])", Date{0});
    ASSERT_TRUE(twoNew.ok());
    EXPECT_NE(twoNew->document.terms[0].id, twoNew->document.terms[1].id);
}

// These lists parse correctly and fail only in the check of the resulting document, so the error
// names the entry by its id instead of reporting an invalid payload.
TEST(TermMemoryMigrationTest, InvalidLegacyListsFailValidation) {
    // A fixed id is needed because the expected errors contain it; an element without one would
    // get a fresh id that the test could not predict.
    const std::string id = "6E2D8F3B-0C4A-4D9E-B1F2-A3C4D5E6F708";
    const Uuid uuid = *Uuid::parse(id);
    struct Case {
        std::string bytes;
        TermMemoryMigrationError expected;
    };
    // Each raw string ends at the first )" in it, so the id is spliced between the quotes of its
    // JSON value. In the second row the wrong form has a leading space and equals the term once
    // trimmed, which makes it as invalid as a blank one.
    const std::vector<Case> cases = {
        {R"([{"id":")" + id + R"(","term":"词","wrongForms":["   "]}])",
         TermMemoryMigrationError::invalidWrongForm(uuid)},
        {R"([{"id":")" + id + R"(","term":"词","wrongForms":[" 词"]}])",
         TermMemoryMigrationError::invalidWrongForm(uuid)},
        {R"([{"id":")" + id + R"(","term":"  "}])", TermMemoryMigrationError::emptyCanonical(uuid)},
        {R"([{"id":")" + id + R"(","term":"a"},{"id":")" + id + R"(","term":"b"}])",
         TermMemoryMigrationError::duplicateID(uuid)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto r = TermMemoryMigration::migrate(c.bytes, Date{0});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.expected);
    }
}

// The upgrade in a temporary home, with file operations that can be made to fail.
class LegacyUpgradeTest : public test::TempHomeTest {
protected:
    std::string dictionary() const { return home.dataFile("dictionary.json"); }
    std::string backup() const { return home.dataFile("dictionary-before-memory-v2.json"); }

    // The returned operations refer to this fixture through the captured pointer, so they must not
    // be used after the test ends.
    TermMemoryMigration::UpgradeFileOps ops() {
        auto o = TermMemoryMigration::UpgradeFileOps::system();
        // A readable prefix stands in for encryption, so the tests can tell sealed from plain
        // bytes. It is seven characters long, which is what substr(7) removes when a test reads
        // the file back.
        o.seal = [](std::string_view plain) { return std::optional<std::string>("SEALED:" + std::string(plain)); };
        o.writeAtomic = [this](const std::string& path, std::string_view bytes, std::string* error) {
            // Recorded before the failure check, so the list holds attempts and not only the
            // writes that succeeded.
            writes.push_back(path);
            // A refused write leaves the disk untouched, as if the atomic write had failed before
            // replacing anything.
            if (failing.count(path)) return false;
            return files::writeFileAtomic(path, bytes, error);
        };
        return o;
    }

    TermMemoryDocument converted() {
        // Uses the same date as the golden conversion, so repeated calls within a test give the
        // same document.
        auto r = TermMemoryMigration::migrate(legacyBytes, Date{800000000.0});
        // EXPECT is used because the ASSERT macros return without a value and would not compile in
        // a function that returns a document.
        EXPECT_TRUE(r.ok() && r->migratedFromLegacyArray);
        return r->document;
    }

    const std::string legacyBytes = fixture("legacy-list.json");
    // Paths whose writes are refused; a test can clear it to act out a later start with a working
    // disk.
    std::set<std::string> failing;
    std::vector<std::string> writes;
};

TEST_F(LegacyUpgradeTest, WritesBackupThenDocument) {
    test::writeText(dictionary(), legacyBytes);
    const auto doc = converted();
    EXPECT_EQ(TermMemoryMigration::upgradeLegacyFile(doc, legacyBytes, dictionary(), backup(), ops()),
              TermMemoryMigration::LegacyUpgradeOutcome::upgraded);
    // The order is the point: if the process stops between the two writes, the older list is still
    // in place and a copy of it exists.
    EXPECT_EQ(writes, (std::vector<std::string>{backup(), dictionary()}));
    EXPECT_EQ(test::readText(backup()), "SEALED:" + legacyBytes);
    EXPECT_EQ(test::readText(dictionary()), "SEALED:" + doc.encodedForStorage().value());
    EXPECT_EQ(test::fileMode(dictionary()), 0600);
    EXPECT_EQ(test::fileMode(backup()), 0600);

    // The next start reads a document, not the older list.
    const auto again = TermMemoryMigration::migrate(test::readText(dictionary()).substr(7), Date{1});
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->migratedFromLegacyArray);
    // The whole document survives sealing and reading back, and the different date passed to the
    // second call leaves no trace in it.
    EXPECT_EQ(again->document, doc);
}

// An existing backup does not stop the upgrade. It is kept because it may hold the only copy of
// the earliest list, which a second attempt must not replace.
TEST_F(LegacyUpgradeTest, ExistingBackupIsNeverOverwritten) {
    test::writeText(dictionary(), legacyBytes);
    test::writeText(backup(), "first backup");
    const auto doc = converted();
    EXPECT_EQ(TermMemoryMigration::upgradeLegacyFile(doc, legacyBytes, dictionary(), backup(), ops()),
              TermMemoryMigration::LegacyUpgradeOutcome::upgraded);
    EXPECT_EQ(test::readText(backup()), "first backup");
    EXPECT_EQ(test::readText(dictionary()), "SEALED:" + doc.encodedForStorage().value());
}

// An empty result from seal is not a failure: both files are written as plain bytes and the
// upgrade counts as done.
TEST_F(LegacyUpgradeTest, PlainBytesWhenSealingIsNotPossible) {
    test::writeText(dictionary(), legacyBytes);
    auto o = ops();
    o.seal = [](std::string_view) { return std::optional<std::string>(); };
    const auto doc = converted();
    EXPECT_EQ(TermMemoryMigration::upgradeLegacyFile(doc, legacyBytes, dictionary(), backup(), o),
              TermMemoryMigration::LegacyUpgradeOutcome::upgraded);
    EXPECT_EQ(test::readText(backup()), legacyBytes);
    EXPECT_EQ(test::readText(dictionary()), doc.encodedForStorage().value());
}

// Without a backup the dictionary write is not even attempted, which the single recorded path
// proves. Deferred means that the same call can be made again later.
TEST_F(LegacyUpgradeTest, FailedBackupDefersAndLeavesTheOlderFileAlone) {
    test::writeText(dictionary(), legacyBytes);
    failing.insert(backup());
    EXPECT_EQ(TermMemoryMigration::upgradeLegacyFile(converted(), legacyBytes, dictionary(), backup(), ops()),
              TermMemoryMigration::LegacyUpgradeOutcome::deferred);
    EXPECT_EQ(writes, (std::vector<std::string>{backup()})) << "the dictionary must not be touched";
    EXPECT_EQ(test::readText(dictionary()), legacyBytes);
    EXPECT_FALSE(files::exists(backup()));

    // A later start with a working disk completes the upgrade.
    failing.clear();
    EXPECT_EQ(TermMemoryMigration::upgradeLegacyFile(converted(), legacyBytes, dictionary(), backup(), ops()),
              TermMemoryMigration::LegacyUpgradeOutcome::upgraded);
}

// The backup left behind is harmless for the next attempt, since an existing one is kept as it is.
TEST_F(LegacyUpgradeTest, FailedDictionaryWriteDefersWithTheBackupKept) {
    test::writeText(dictionary(), legacyBytes);
    failing.insert(dictionary());
    EXPECT_EQ(TermMemoryMigration::upgradeLegacyFile(converted(), legacyBytes, dictionary(), backup(), ops()),
              TermMemoryMigration::LegacyUpgradeOutcome::deferred);
    EXPECT_EQ(test::readText(dictionary()), legacyBytes);
    EXPECT_EQ(test::readText(backup()), "SEALED:" + legacyBytes);
}

TEST_F(LegacyUpgradeTest, InvalidDocumentDefersAfterTheBackup) {
    test::writeText(dictionary(), legacyBytes);
    auto doc = converted();
    // Makes the document invalid while the disk works, so the deferral comes from the document and
    // not from a refused write.
    doc.schemaVersion = 3;
    EXPECT_EQ(TermMemoryMigration::upgradeLegacyFile(doc, legacyBytes, dictionary(), backup(), ops()),
              TermMemoryMigration::LegacyUpgradeOutcome::deferred);
    EXPECT_EQ(test::readText(dictionary()), legacyBytes);
}

// The older bytes are passed as an argument, so the upgrade works even though no dictionary file
// exists yet. Only seal is replaced here; the writes are the real ones, which must create the
// directory with access for its owner alone.
TEST_F(LegacyUpgradeTest, CreatesTheMissingDataDirectoryWithRealFiles) {
    // The mode check at the end would prove nothing about the upgrade if the directory were
    // already there.
    ASSERT_FALSE(files::exists(home.dataDirectory()));
    auto o = TermMemoryMigration::UpgradeFileOps::system();
    o.seal = [](std::string_view) { return std::optional<std::string>(); };
    EXPECT_EQ(TermMemoryMigration::upgradeLegacyFile(converted(), legacyBytes, dictionary(), backup(), o),
              TermMemoryMigration::LegacyUpgradeOutcome::upgraded);
    EXPECT_EQ(test::readText(backup()), legacyBytes);
    EXPECT_EQ(test::fileMode(home.dataDirectory()), 0700);
}

}  // namespace
}  // namespace quillon
