// The stored form of "dictionary.json": byte-exact encoding, strict decoding, validation
// and the published catalogue record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Json.h"
#include "support/TempHome.h"
#include "termmemory/PublishedIndustryCatalog.h"
#include "termmemory/TermMemoryDocument.h"
#include "termmemory/TermMemoryMigration.h"

namespace quillon {
namespace {

// Checks the stored document from both sides: fullDocument() builds in code what the golden file
// holds as text, and the two must convert into each other exactly. Tests of decoding damage a copy
// of the golden JSON, while tests of validation damage a copy of the built document, since such
// faults can be decoded and are caught by a later step. The catalogue has a separate validity rule
// and is tested on its own at the end. Entries are addressed by position throughout, so their
// order in fullDocument() matters.
std::string fixture(const std::string& name) {
    return test::readText(std::string(QUILLON_TEST_FIXTURES) + "/termmemory/" + name);
}

// The result is dereferenced without a check, so the text has to be a valid identifier.
Uuid uuid(const char* text) {
    return *Uuid::parse(text);
}

// The document of document-full.json, built field by field.
TermMemoryDocument fullDocument() {
    TermMemoryDocument d;
    d.revision = 7;
    d.updatedAt = Date{789012345.25};

    // This entry sets the optional fields as well, so that tests can remove or damage any of them.
    TermMemoryEntry a;
    a.id = uuid("0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
    a.kind = TermMemoryKind::industryTerm;
    a.canonical = "深度求索";
    a.wrongForms = {"深度球索", "身度求索"};
    a.aliases = {"DeepSeek"};
    a.scope = {TermMemoryScopeKind::industry, "ai"};
    a.status = TermMemoryStatus::active;
    a.confidence = 0.75;
    a.evidenceCount = 3;
    a.negativeCount = 1;
    a.policies = {true, true, true, false};
    a.source = TermMemorySource::presetPack;
    a.packID = "ai";
    a.userOverride = TermMemoryUserOverride::inherit;
    a.configVersion = "cfg-1/2";
    a.createdAt = Date{700000000.5};
    a.lastUsedAt = Date{780000000.125};
    a.wrongFormEvidence = {{"深度球索", 2}, {"身度求索", 1}};
    a.sync = TermMemorySyncMetadata{"macOS", 2, Date{789012345.25}, "DEV-1", false};
    a.legacyAuto = false;
    a.legacySource = "manual";

    // Sets little beyond the required fields, so the golden file also covers an entry whose
    // optional keys are absent.
    TermMemoryEntry b;
    b.id = uuid("1A2B3C4D-0000-4000-8000-00000000000A");
    b.kind = TermMemoryKind::person;
    b.canonical = "张三";
    b.policies = {true, false, true, true};

    // The tombstone of the set: revoked, disabled and marked as deleted in its sync data, with its
    // wrong form and evidence still in place.
    TermMemoryEntry c;
    c.id = uuid("FFFFFFFF-0000-4000-8000-000000000001");
    c.kind = TermMemoryKind::unclassified;
    c.canonical = "旧词";
    c.wrongForms = {"久词"};
    c.scope = {TermMemoryScopeKind::project, "p"};
    c.status = TermMemoryStatus::revoked;
    c.evidenceCount = 2;
    c.policies = {true, true, true, true};
    c.source = TermMemorySource::observedCorrection;
    c.userOverride = TermMemoryUserOverride::disabled;
    c.wrongFormEvidence = {{"久词", 2}};
    c.sync = TermMemorySyncMetadata{"macOS", 2, Date{789012345.25}, "DEV-1", true};

    d.terms = {a, b, c};
    d.industryCatalog = PublishedIndustryCatalog{3, "abc", {{"ai", "AI", {"深度求索", "大模型"}}}};
    d.selectedIndustryPackIDs = std::vector<std::string>{"ai"};
    return d;
}

TEST(TermMemoryDocumentTest, EncodesToTheGoldenBytesAndReadsThemBack) {
    const TermMemoryDocument doc = fullDocument();
    const auto first = doc.encodedForStorage();
    // Encoding the same document twice must give the same bytes, so nothing that varies between
    // calls may get into the output.
    const auto second = doc.encodedForStorage();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(first.value(), second.value());
    EXPECT_EQ(first.value(), fixture("document-full.json"));

    // The other direction: a field lost by the decoder would be missed by the byte comparison but
    // shows up here.
    const auto decoded = TermMemoryDocument::fromJson(*json::parse(fixture("document-full.json")));
    EXPECT_EQ(decoded, doc);
    EXPECT_TRUE(decoded.terms[2].isTombstone());
    EXPECT_FALSE(decoded.terms[0].isTombstone());
}

TEST(TermMemoryDocumentTest, ReadsEscapedSlashesLowerCaseIdsAndNullAsAbsent) {
    Json j = *json::parse(fixture("document-full.json"));
    j["updated_at"] = nullptr;
    j["terms"][1]["id"] = "1a2b3c4d-0000-4000-8000-00000000000a";
    j["terms"][1]["pack_id"] = nullptr;
    j["terms"][1]["sync"] = nullptr;
    j["unknown_top"] = 1;
    // The braces make a JSON array, so an unknown key is also tried with a nested value and not
    // just a plain number.
    j["terms"][1]["unknown"] = {1, 2};
    std::string text = json::writeCompact(j);
    const std::string plainSlash = "\"cfg-1/2\"";
    // JSON permits a slash to be written with a backslash before it, but the writer leaves it
    // bare. The escaped form therefore has to be put into the finished text.
    text.replace(text.find(plainSlash), plainSlash.size(), "\"cfg-1\\/2\"");

    const auto doc = TermMemoryDocument::fromJson(*json::parse(text));
    EXPECT_FALSE(doc.updatedAt.has_value());
    EXPECT_EQ(doc.terms[0].configVersion, "cfg-1/2");
    EXPECT_EQ(doc.terms[1].id, uuid("1A2B3C4D-0000-4000-8000-00000000000A"));
    EXPECT_FALSE(doc.terms[1].packID.has_value());
    EXPECT_FALSE(doc.terms[1].sync.has_value());

    // Unknown keys and nulls are gone when written again; ids are upper case.
    const std::string again = doc.encodedForStorage().value();
    // Searching for the common start \"unknown\" covers both added keys, the one at the top and
    // the one inside the entry.
    EXPECT_EQ(again.find("unknown"), std::string::npos);
    EXPECT_EQ(again.find("null"), std::string::npos);
    EXPECT_NE(again.find("\"1A2B3C4D-0000-4000-8000-00000000000A\""), std::string::npos);
}

// One mutation of the golden JSON per row; each must make the file unreadable as a document.
struct BadDocumentCase {
    const char* name;
    std::function<void(Json&)> mutate;
};

TEST(TermMemoryDocumentTest, RejectsMissingRequiredKeysBadEnumerationsAndWrongTypes) {
    // The first rows each erase one required key, and the later ones give a key the wrong name,
    // value or type.
    std::vector<BadDocumentCase> cases;
    for (const char* key : {"schema_version", "revision", "terms"})
        cases.push_back({key, [k = std::string(key)](Json& j) { j.erase(k); }});
    for (const char* key : {"id", "type", "canonical", "wrong_forms", "aliases", "scope", "status", "evidence_count",
                            "negative_count", "policies", "source", "user_override", "wrong_form_evidence"})
        cases.push_back({key, [k = std::string(key)](Json& j) { j["terms"][0].erase(k); }});
    cases.push_back({"scope.kind", [](Json& j) { j["terms"][0]["scope"].erase("kind"); }});
    for (const char* key : {"asr_boost", "normalize", "protect", "t3_shadow_check"})
        cases.push_back({key, [k = std::string(key)](Json& j) { j["terms"][0]["policies"].erase(k); }});
    // The sync block as a whole may be absent, but once it is there each of these keys is
    // required. The same goes for the catalogue below.
    for (const char* key : {"platform", "schema_version", "updated_at", "device_id", "deleted"})
        cases.push_back({key, [k = std::string(key)](Json& j) { j["terms"][0]["sync"].erase(k); }});
    for (const char* key : {"version", "checksum", "packs"})
        cases.push_back({key, [k = std::string(key)](Json& j) { j["industry_catalog"].erase(k); }});
    for (const char* key : {"id", "name", "terms"})
        cases.push_back({key, [k = std::string(key)](Json& j) { j["industry_catalog"]["packs"][0].erase(k); }});

    cases.push_back({"kind instead of type", [](Json& j) {
                         j["terms"][0]["kind"] = j["terms"][0]["type"];
                         j["terms"][0].erase("type");
                     }});
    cases.push_back({"status value", [](Json& j) { j["terms"][0]["status"] = "archived"; }});
    // This is the spelling of the enumerator in the code, which must not be accepted in place of
    // the stored one.
    cases.push_back({"type value", [](Json& j) { j["terms"][0]["type"] = "industryTerm"; }});
    // A valid source text for a word, but not for an entry, so the two sets of names must not be
    // mixed.
    cases.push_back({"source value", [](Json& j) { j["terms"][0]["source"] = "manual"; }});
    cases.push_back({"override value", [](Json& j) { j["terms"][0]["user_override"] = "off"; }});
    cases.push_back({"scope kind value", [](Json& j) { j["terms"][0]["scope"]["kind"] = "team"; }});
    cases.push_back({"id not a uuid", [](Json& j) { j["terms"][0]["id"] = "not-a-uuid"; }});
    cases.push_back({"revision as text", [](Json& j) { j["revision"] = "7"; }});
    // A fraction must be refused, not cut down to 1.
    cases.push_back({"evidence fractional", [](Json& j) { j["terms"][0]["evidence_count"] = 1.5; }});
    cases.push_back({"evidence map value text", [](Json& j) { j["terms"][0]["wrong_form_evidence"]["x"] = "1"; }});
    cases.push_back({"wrong form not text", [](Json& j) { j["terms"][0]["wrong_forms"][0] = 1; }});
    // A number does not stand in for a boolean, even though 1 could be read as true.
    cases.push_back({"policy as number", [](Json& j) { j["terms"][0]["policies"]["protect"] = 1; }});
    cases.push_back({"catalogue version as text", [](Json& j) { j["industry_catalog"]["version"] = "3"; }});
    cases.push_back({"terms not a list", [](Json& j) { j["terms"] = Json::object(); }});

    const Json golden = *json::parse(fixture("document-full.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from a fresh copy, so one fault cannot hide behind another.
        Json j = golden;
        c.mutate(j);
        EXPECT_THROW(TermMemoryDocument::fromJson(j), DecodeError);
        // The same fault goes through the migration as text. There it comes back as an error
        // value, where direct decoding throws.
        const auto migrated = TermMemoryMigration::migrate(json::writeCompact(j), Date{0});
        ASSERT_FALSE(migrated.ok());
        EXPECT_EQ(migrated.error(), TermMemoryMigrationError::invalidPayload());
    }
}

TEST(TermMemoryDocumentTest, OptionalEntryKeysMayBeAbsentAndStayAbsent) {
    const Json golden = *json::parse(fixture("document-full.json"));
    Json j = golden;
    for (const char* key : {"confidence", "pack_id", "config_version", "created_at", "last_used_at", "sync",
                            "legacy_auto", "legacy_source"})
        j["terms"][0].erase(key);
    j.erase("industry_catalog");
    j.erase("selected_industry_pack_ids");
    const auto doc = TermMemoryDocument::fromJson(j);
    const auto& e = doc.terms[0];
    // These are tests for presence, not for value: a legacy_auto of false would still count as
    // present and fail here.
    EXPECT_FALSE(e.confidence || e.packID || e.configVersion || e.createdAt || e.lastUsedAt || e.sync || e.legacyAuto ||
                 e.legacySource);
    // Equal bytes show that an absent key stays absent and is not written back as null or as a
    // default.
    EXPECT_EQ(doc.encodedForStorage().value(), json::writeCompact(j));
}

struct ValidationCase {
    const char* name;
    std::function<void(TermMemoryDocument&)> mutate;
    TermMemoryMigrationError expected;
};

// The selected packs are checked first, then the schema, then the entries. Rows with two faults
// pin down that order by naming which one is reported.
TEST(TermMemoryDocumentTest, ValidationReportsTheFirstFailureInItsFixedOrder) {
    const Uuid first = uuid("0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5B");
    const Uuid second = uuid("1A2B3C4D-0000-4000-8000-00000000000A");
    const std::vector<ValidationCase> cases = {
        {"schema 3", [](auto& d) { d.schemaVersion = 3; }, TermMemoryMigrationError::unsupportedSchemaVersion(3)},
        {"four packs",
         [](auto& d) {
             d.selectedIndustryPackIDs = std::vector<std::string>{"a", "b", "c", "d"};
         },
         TermMemoryMigrationError::invalidPayload()},
        {"repeated pack",
         [](auto& d) {
             d.selectedIndustryPackIDs = std::vector<std::string>{"AI", "AI"};
         },
         TermMemoryMigrationError::invalidPayload()},
        {"equivalent packs",
         [](auto& d) {
             // The first name has é as one character and the second has e with a combining accent.
             // Unicode treats them as equal, so this counts as the same pack twice.
             d.selectedIndustryPackIDs = std::vector<std::string>{"caf\u00e9", "cafe\u0301"};
         },
         TermMemoryMigrationError::invalidPayload()},
        {"blank pack", [](auto& d) { d.selectedIndustryPackIDs = std::vector<std::string>{" "}; },
         TermMemoryMigrationError::invalidPayload()},
        {"packs before schema",
         [](auto& d) {
             // Schema 3 alone gives its own error, as the first row shows. With a blank pack
             // beside it the general payload error wins.
             d.schemaVersion = 3;
             d.selectedIndustryPackIDs = std::vector<std::string>{" "};
         },
         TermMemoryMigrationError::invalidPayload()},
        {"blank canonical", [](auto& d) { d.terms[1].canonical = " \n\u3000"; },
         TermMemoryMigrationError::emptyCanonical(second)},
        {"duplicate id", [&](auto& d) { d.terms[2].id = second; }, TermMemoryMigrationError::duplicateID(second)},
        {"blank wrong form", [](auto& d) { d.terms[0].wrongForms.push_back("  "); },
         TermMemoryMigrationError::invalidWrongForm(first)},
        {"wrong form equals canonical", [](auto& d) { d.terms[0].wrongForms.push_back(" 深度求索"); },
         TermMemoryMigrationError::invalidWrongForm(first)},
        {"wrong form canonically equal",
         [](auto& d) {
             // The same pair of spellings again: a wrong form that is canonically equal to the
             // term would correct a word into itself.
             d.terms[1].canonical = "caf\u00e9";
             d.terms[1].wrongForms = {"cafe\u0301"};
         },
         TermMemoryMigrationError::invalidWrongForm(second)},
        {"entries in order",
         [](auto& d) {
             // The first entry has a bad wrong form and the second has no term. The first is
             // reported, so each entry is checked completely before the next one.
             d.terms[0].wrongForms.push_back("");
             d.terms[1].canonical = "";
         },
         TermMemoryMigrationError::invalidWrongForm(first)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TermMemoryDocument d = fullDocument();
        c.mutate(d);
        ASSERT_EQ(d.validate(), c.expected);
        // Encoding validates first and passes on the same error, so an invalid document never
        // turns into bytes.
        const auto encoded = d.encodedForStorage();
        ASSERT_FALSE(encoded.ok());
        EXPECT_EQ(encoded.error(), c.expected);
    }
    // Duplicate wrong forms and a wrong form equal to another term's canonical are allowed.
    TermMemoryDocument d = fullDocument();
    // 张三 is the canonical term of the second entry and is listed twice here, which covers both
    // allowed cases at once.
    d.terms[0].wrongForms = {"张三", "张三"};
    EXPECT_EQ(d.validate(), std::nullopt);
    EXPECT_EQ(TermMemoryDocument::empty().validate(), std::nullopt);
}

TEST(PublishedIndustryCatalogTest, ValidityRule) {
    // Builds a new valid catalogue on every call, so each row below breaks just one rule. The
    // second pack also shows that an empty term list is allowed.
    const auto valid = [] {
        PublishedIndustryCatalog c{1, "sum", {}};
        c.packs.push_back({"ai", "AI", {"大模型"}});
        c.packs.push_back({"law", " ", {}});  // a blank name is not trimmed away
        return c;
    };
    EXPECT_TRUE(valid().isValid());
    struct Case {
        const char* name;
        std::function<void(PublishedIndustryCatalog&)> mutate;
    };
    const std::vector<Case> invalid = {
        {"version 0", [](auto& c) { c.version = 0; }},
        {"empty checksum", [](auto& c) { c.checksum.clear(); }},
        {"101 packs",
         [](auto& c) {
             c.packs.clear();
             // The 101 packs have different ids and proper names, which leaves their number as the
             // only fault.
             for (int i = 0; i < 101; ++i) c.packs.push_back({"p" + std::to_string(i), "n", {}});
         }},
        {"same id", [](auto& c) { c.packs[1].id = "ai"; }},
        {"empty id", [](auto& c) { c.packs[1].id.clear(); }},
        {"empty name", [](auto& c) { c.packs[1].name.clear(); }},
        {"5001 terms", [](auto& c) { c.packs[0].terms.assign(5001, "t"); }},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.name);
        auto catalog = valid();
        c.mutate(catalog);
        EXPECT_FALSE(catalog.isValid());
    }
    auto limits = valid();
    limits.packs[0].terms.assign(5000, "t");
    // The numbers 2 to 99 add 98 packs to the two already there, making exactly 100. Together with
    // 5000 terms in one pack this is the largest catalogue shown to be valid, and repeated terms
    // are no obstacle.
    for (int i = 2; i < 100; ++i) limits.packs.push_back({"p" + std::to_string(i), "n", {}});
    EXPECT_TRUE(limits.isValid());
}

// Unknown keys are ignored at both levels and do not come back when the catalogue is written,
// while a missing key or a wrong type is an error.
TEST(PublishedIndustryCatalogTest, DecodingIsStrictAndDropsUnknownKeys) {
    const Json answer = *json::parse(
        R"({"version":2,"checksum":"c","extra":true,"packs":[{"id":"ai","name":"AI","terms":["a"],"x":1}]})");
    const auto catalog = PublishedIndustryCatalog::fromJson(answer);
    EXPECT_EQ(catalog, (PublishedIndustryCatalog{2, "c", {{"ai", "AI", {"a"}}}}));
    EXPECT_EQ(json::writeCompact(catalog.toJson()),
              R"({"checksum":"c","packs":[{"id":"ai","name":"AI","terms":["a"]}],"version":2})");

    // The pack has no terms key. An empty list would be valid, but leaving the key out is not.
    EXPECT_THROW(PublishedIndustryCatalog::fromJson(
                     *json::parse(R"({"version":2,"checksum":"c","packs":[{"id":"a","name":"A"}]})")),
                 DecodeError);
    EXPECT_THROW(PublishedIndustryCatalog::fromJson(*json::parse(R"({"version":"2","checksum":"c","packs":[]})")),
                 DecodeError);
}

}  // namespace
}  // namespace quillon
