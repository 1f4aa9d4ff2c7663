// Compiling the document into the snapshot: which terms live, how equal canonicals merge,
// the order, the correction map and the version text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "termmemory/MemorySnapshotCompiler.h"

namespace quillon {
namespace {

using MemorySnapshotCompiler::compile;

// Ids that order by their last byte.
Uuid idN(std::uint8_t n) {
    // Only the last byte is set, so idN(1) orders before idN(2), and calls with the same n give
    // equal ids, which the duplicate id test relies on.
    Uuid u;
    u.bytes[15] = n;
    return u;
}

TermMemoryEntry term(std::uint8_t n, std::string canonical, std::vector<std::string> wrong = {}) {
    TermMemoryEntry e;
    e.id = idN(n);
    e.canonical = std::move(canonical);
    e.wrongForms = std::move(wrong);
    // Normalizing is switched on only for an entry that brings wrong forms. Tests that need the
    // other combinations, forms without the policy or the policy without forms, set the flag again
    // afterwards.
    e.policies.normalize = !e.wrongForms.empty();
    return e;
}

// A failed compile is recorded as a test failure, but the caller goes on with an empty snapshot,
// so value() is never read from a failed result. Tests that expect an error call compile directly.
MemorySnapshot compiled(const TermMemoryDocument& d) {
    auto s = compile(d);
    EXPECT_TRUE(s.ok());
    return s.ok() ? s.value() : MemorySnapshot{};
}

std::vector<std::string> canonicals(const std::vector<ASRBoostItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.canonical);
    return out;
}

// Hashes independently of the compiler, byte by byte.
std::string referenceFnv(const std::string& s) {
    // This is 64-bit FNV-1a: xor the byte in first, then multiply by the prime. The product has to
    // wrap modulo 2^64, which unsigned arithmetic guarantees, and the loop reads unsigned char so
    // that UTF-8 bytes above 0x7F are not sign-extended into the upper bits.
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    static const char* digits = "0123456789abcdef";
    std::string out(16, '0');
    // Fills the text from the right, lowest four bits first, so leading zeros stay: a hash of 0xAB
    // would give fourteen zeros and then "ab". The text has sixteen digits for every hash.
    for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = digits[h & 0xF];
    return out;
}

TEST(MemorySnapshotCompilerTest, EmptyDocumentVersionIsTheHashOfTheHeaderLines) {
    TermMemoryDocument d;
    d.revision = 5;
    const auto s = compiled(d);
    // The literal pins the version across builds, while the next check shows how it is derived:
    // the revision in clear, then the hash of the fingerprint text. For an empty document that
    // text is just the three header lines, without a final newline.
    EXPECT_EQ(s.version, "memory-v2-r5-4085228878ae6bc6");
    EXPECT_EQ(s.version, "memory-v2-r5-" + referenceFnv("schema=2\nrevision=5\nconflicts=0"));
    EXPECT_TRUE(s.asrBoostSet.empty() && s.correctionMap.empty() && s.rewriteContext.empty() &&
                s.protectionManifest.empty());
    // The shared empty snapshot has a fixed version without revision or hash, so it can't be
    // confused with the compiled form of an empty document.
    EXPECT_EQ(MemorySnapshot::empty()->version, "memory-v2-empty");
    EXPECT_EQ(MemorySnapshot::empty()->documentRevision, 0);
}

// Pins the exact text that is hashed into the version. Changing a separator, the order of the
// fields or the order of the lists changes the version of every snapshot, even where the terms
// stay the same.
TEST(MemorySnapshotCompilerTest, FingerprintTextListsEveryItem) {
    TermMemoryDocument d;
    d.revision = 2;
    auto a = term(1, "银河", {"银盒"});
    a.aliases = {"Galaxy", "Yinhe"};
    a.kind = TermMemoryKind::product;
    auto b = term(2, "大模型");
    b.scope = {TermMemoryScopeKind::industry, "ai"};
    b.kind = TermMemoryKind::industryTerm;
    b.status = TermMemoryStatus::active;
    // Keeps this term out of the t3 lines. It has no wrong forms either, so it gives no t1 line
    // and shows up only under asr and t2.
    b.policies.t3ShadowCheck = false;
    // Added in reverse, so the order of the expected lines has to come from the compiler and not
    // from the document.
    d.terms = {b, a};
    const auto s = compiled(d);
    EXPECT_EQ(MemorySnapshotCompiler::fingerprintText(s),
              "schema=2\nrevision=2\nconflicts=0\n"
              "asr|银河|Galaxy,Yinhe|global:|product\n"
              "asr|大模型||industry:ai|industry_term\n"
              "t1|银盒|银河|global:\n"
              "t2|银河|Galaxy,Yinhe|global:|product\n"
              "t2|大模型||industry:ai|industry_term\n"
              "t3|银河|Galaxy,Yinhe|global:|product");
    EXPECT_EQ(s.version, "memory-v2-r2-" + referenceFnv(MemorySnapshotCompiler::fingerprintText(s)));
}

// Compares whole snapshots, not just versions, so a list whose order depended on the order of the
// entries would fail here too.
TEST(MemorySnapshotCompilerTest, ShufflingEntriesKeepsTheVersion) {
    TermMemoryDocument d;
    d.revision = 9;
    for (std::uint8_t i = 0; i < 40; ++i) {
        // The remainders force overlaps. Entries 3 and 33 share the canonical 词3 but bring 错3 and
        // 错5, so they must merge, and each wrong form is claimed by several different canonicals,
        // so conflicts are counted as well.
        auto e = term(i, "词" + std::to_string(i % 30), {"错" + std::to_string(i % 7)});
        e.status = i % 3 == 0 ? TermMemoryStatus::active : TermMemoryStatus::pinned;
        e.evidenceCount = i % 4;
        e.aliases = {"别" + std::to_string(i % 5)};
        // Every sixth entry has a last use and the others have none, so dated and undated entries
        // are compared with each other.
        if (i % 6 == 0) e.lastUsedAt = Date{double(i)};
        d.terms.push_back(e);
    }
    const auto reference = compiled(d);
    // The fixed seed lets a failing order be repeated with the same standard library.
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(d.terms.begin(), d.terms.end(), random);
        EXPECT_EQ(compiled(d), reference);
    }
}

TEST(MemorySnapshotCompilerTest, VersionFollowsTheListsOnly) {
    TermMemoryDocument d;
    auto a = term(1, "银河");
    a.aliases = {"Galaxy"};
    d.terms = {a};
    const auto base = compiled(d).version;
    EXPECT_EQ(compiled(d).version, base);

    // The revision stays as it is in these copies, because it is part of the version and would
    // change it by itself.
    auto changed = d;
    changed.updatedAt = Date{5};
    changed.selectedIndustryPackIDs = std::vector<std::string>{"ai"};
    EXPECT_EQ(compiled(changed).version, base);

    // Starts again from d, so the alias is the only difference from the base.
    changed = d;
    changed.terms[0].aliases = {"Galaxie"};
    EXPECT_NE(compiled(changed).version, base);
}

// The two spellings of the canonical, one with a precomposed é and one with a combining accent,
// count as the same term once the spaces are trimmed. The pinned entry becomes the primary and
// gives the spelling, scope and kind, although it comes last in the document and has the higher
// id. Aliases and wrong forms are pooled from both live entries.
TEST(MemorySnapshotCompilerTest, EquivalentCanonicalsMergeIntoThePrimary) {
    TermMemoryDocument d;
    auto pinned = term(2, " caf\u00e9 ", {"kafe", "cafe"});
    pinned.aliases = {"b", " a"};
    pinned.scope = {TermMemoryScopeKind::project, "p"};
    pinned.kind = TermMemoryKind::product;
    pinned.policies.asrBoost = false;
    auto active = term(1, "cafe\u0301", {"cafe", "kaffee"});
    active.status = TermMemoryStatus::active;
    // The pooled aliases are trimmed, sorted and freed of duplicates, so " a" and "a" become one.
    // The last alias here is equivalent to the canonical itself and is dropped, which leaves a, b
    // and c.
    active.aliases = {"a", "c", "cafe\u0301"};
    active.evidenceCount = 4;
    active.lastUsedAt = Date{10};
    auto paused = term(3, "caf\u00e9", {"paused"});
    // Dropped before the merge although its canonical matches, so its wrong form "paused" must not
    // reach the correction map.
    paused.userOverride = TermMemoryUserOverride::disabled;
    d.terms = {active, paused, pinned};

    const auto s = compiled(d);
    ASSERT_EQ(s.asrBoostSet.size(), 1u);  // the active member boosts, so the merged term does
    const auto& item = s.asrBoostSet[0];
    EXPECT_EQ(item.canonical, "caf\u00e9");
    EXPECT_EQ(item.aliases, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(item.scope, (TermMemoryScope{TermMemoryScopeKind::project, "p"}));
    EXPECT_EQ(item.kind, TermMemoryKind::product);
    std::vector<std::string> wrong;
    for (const auto& m : s.correctionMap) wrong.push_back(m.wrong);
    // Longest first, then by text: "kaffee" has six letters, and "cafe" comes before "kafe" among
    // those with four. "cafe" was given by both entries but appears once, and it is no conflict
    // because both belong to the same merged term.
    EXPECT_EQ(wrong, (std::vector<std::string>{"kaffee", "cafe", "kafe"}));
    for (const auto& m : s.correctionMap) EXPECT_EQ(m.scope, item.scope);
}

TEST(MemorySnapshotCompilerTest, OnlyLiveEntriesCompile) {
    TermMemoryDocument d;
    const std::vector<std::pair<TermMemoryStatus, bool>> statuses = {
        {TermMemoryStatus::candidate, false}, {TermMemoryStatus::provisional, true}, {TermMemoryStatus::active, true},
        {TermMemoryStatus::pinned, true},     {TermMemoryStatus::conflicted, false}, {TermMemoryStatus::paused, false},
        {TermMemoryStatus::revoked, false}};
    std::vector<std::string> expected;
    std::uint8_t n = 0;
    for (const auto& [status, live] : statuses) {
        ++n;
        auto e = term(n, "s" + std::to_string(n));
        e.status = status;
        d.terms.push_back(e);
        if (live) expected.push_back(e.canonical);
    }
    auto tombstone = term(++n, "tomb");
    // Differs from an entry that compiles only in its sync metadata, whose last field is true.
    // That alone must keep it out.
    tombstone.sync = TermMemorySyncMetadata{"macOS", 2, Date{1}, "D", true};
    auto disabled = term(++n, "off");
    disabled.userOverride = TermMemoryUserOverride::disabled;
    d.terms.push_back(tombstone);
    d.terms.push_back(disabled);

    auto got = canonicals(compiled(d).asrBoostSet);
    // Both sides are sorted because this test is about which entries survive; their order is
    // tested separately.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

// Each neighbouring pair is decided by a different rule, and the ids mostly run against the
// expected order, so falling back to the id too early would show. After z1 comes y1 with its
// evidence, then y2 and y3 by last use. The undated a0, x0 and x1 follow by canonical, and x0
// precedes x1 despite its higher id. w0 is last because of its source, although its text sorts
// before x0.
TEST(MemorySnapshotCompilerTest, TermOrderTieBreaks) {
    TermMemoryDocument d;
    auto pinnedUser = term(9, "z1");
    auto pinnedInherit = term(8, "a0");
    pinnedInherit.userOverride = TermMemoryUserOverride::inherit;
    auto activeMore = term(7, "y1");
    activeMore.status = TermMemoryStatus::active;
    activeMore.evidenceCount = 5;
    auto activeRecent = term(6, "y2");
    activeRecent.status = TermMemoryStatus::active;
    activeRecent.lastUsedAt = Date{100};
    auto activeOld = term(5, "y3");
    activeOld.status = TermMemoryStatus::active;
    // A negative date still counts as a last use: y3 comes after y2 but ahead of all entries
    // without a date.
    activeOld.lastUsedAt = Date{-100};
    auto activeNone = term(4, "x0");
    activeNone.status = TermMemoryStatus::active;
    auto activeNoneB = term(3, "x1");
    activeNoneB.status = TermMemoryStatus::active;
    auto observed = term(2, "w0");
    observed.source = TermMemorySource::observedCorrection;
    observed.userOverride = TermMemoryUserOverride::inherit;
    d.terms = {activeNoneB, observed, activeNone, activeOld, activeRecent, activeMore, pinnedInherit, pinnedUser};
    EXPECT_EQ(canonicals(compiled(d).asrBoostSet),
              (std::vector<std::string>{"z1", "y1", "y2", "y3", "a0", "x0", "x1", "w0"}));
}

// Equal in everything but the canonical, which share long leading bytes and differ around
// the eight- and sixteen-byte marks, in bytes above 0x7F, or only by length.
TEST(MemorySnapshotCompilerTest, CanonicalsWithLongCommonPrefixesOrderByTheirBytes) {
    const std::vector<std::string> texts = {
        "finance术语1234",  "finance术语1235",  "finance术语123",    "finance术语12345",
        "finance术语9",     "finance术",        "financf",           "financez",
        "abcdefgh",         "abcdefghi",        "abcdefghij",        "abcdefgi",
        "abcdefghijklmnop", "abcdefghijklmnoq", "abcdefghijklmnopq", "abcdefghijklmnopr",
        "abcdefghijklmnoz", "法律术语0001",     "法律术语0010",      "法律术语1000",
        "法律术",           "法律术语",         "法律术语00011",
    };
    std::vector<std::string> expected = texts;
    // std::string compares bytes as unsigned values and puts a prefix before its extensions. So
    // "financez" precedes "finance术", since z is 0x7A and 术 starts with 0xE6; a comparison of
    // signed chars would turn them round.
    std::sort(expected.begin(), expected.end());
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        TermMemoryDocument d;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Ids follow the position in texts, which is not sorted, so an order that fell through
            // to the id would not match the expected one.
            auto e = term(static_cast<std::uint8_t>(i + 1), texts[i]);
            e.status = TermMemoryStatus::active;
            e.source = TermMemorySource::presetPack;
            d.terms.push_back(e);
        }
        std::shuffle(d.terms.begin(), d.terms.end(), random);
        EXPECT_EQ(canonicals(compiled(d).asrBoostSet), expected) << "round " << round;
    }
}

TEST(MemorySnapshotCompilerTest, IdsOrderAsValuesWhenAllElseIsEqual) {
    MemorySnapshotCompiler::CompiledTerm a, b;
    a.canonical = b.canonical = "同";
    // The ids first differ in their fourth byte, 0x0A against 0x09, so b comes first and its later
    // FF bytes don't count.
    a.id = *Uuid::parse("0000000A-0000-0000-0000-000000000000");
    b.id = *Uuid::parse("00000009-FFFF-0000-0000-000000000000");
    EXPECT_TRUE(MemorySnapshotCompiler::precedes(b, a));
    EXPECT_FALSE(MemorySnapshotCompiler::precedes(a, b));
    // A term must not precede itself: std::sort requires a strict ordering, and its behaviour is
    // undefined without one.
    EXPECT_FALSE(MemorySnapshotCompiler::precedes(a, a));
}

TEST(MemorySnapshotCompilerTest, CorrectionMapOrderAndConflicts) {
    TermMemoryDocument d;
    // "A" is claimed by both Q and X, and Y claims "X", which is the canonical of the third term.
    // Both forms leave the map and are counted once each. The third term remains a live canonical
    // even though its only wrong form is lost.
    d.terms = {term(1, "P", {"b", "abc"}), term(2, "Q", {"ab", "ba", "A"}), term(3, "X", {"A"}), term(4, "Y", {"X"}),
               term(5, "N", {})};
    auto pausedClaim = term(6, "Z", {"b"});
    pausedClaim.status = TermMemoryStatus::paused;  // dropped before grouping: no conflict on "b"
    d.terms.push_back(pausedClaim);
    auto noNormalize = term(7, "R", {"ab"});
    noNormalize.policies.normalize = false;  // its wrong forms claim nothing
    d.terms.push_back(noNormalize);

    const auto s = compiled(d);
    std::vector<std::pair<std::string, std::string>> map;
    for (const auto& m : s.correctionMap) map.emplace_back(m.wrong, m.canonical);
    // Longer wrong forms come first, and equal lengths go by text: "abc", then "ab" before "ba",
    // then "b". "ab" still maps to Q because R, with normalizing off, makes no rival claim.
    EXPECT_EQ(map,
              (std::vector<std::pair<std::string, std::string>>{{"abc", "P"}, {"ab", "Q"}, {"ba", "Q"}, {"b", "P"}}));
    EXPECT_EQ(s.conflictedWrongFormCount, 2);  // "A" (two claims) and "X" (a live canonical)
}

TEST(MemorySnapshotCompilerTest, PoliciesChooseTheLists) {
    TermMemoryDocument d;
    auto contextOnly = term(1, "上下文");
    // The flags are given by position: the third puts a term into rewriteContext, the fourth into
    // protectionManifest. One flag at a time shows that no list depends on another's policy.
    contextOnly.policies = {false, false, true, false};
    auto shadowOnly = term(2, "影子");
    shadowOnly.policies = {false, false, false, true};
    auto normalizeWithoutForms = term(3, "空");
    // The other policies keep their defaults, so this term is in all three term lists. Normalizing
    // without any wrong form adds nothing to the correction map and counts as no conflict.
    normalizeWithoutForms.policies.normalize = true;
    d.terms = {contextOnly, shadowOnly, normalizeWithoutForms};
    const auto s = compiled(d);
    EXPECT_EQ(canonicals(s.asrBoostSet), (std::vector<std::string>{"空"}));
    EXPECT_EQ(canonicals(s.rewriteContext), (std::vector<std::string>{"上下文", "空"}));
    EXPECT_EQ(canonicals(s.protectionManifest), (std::vector<std::string>{"影子", "空"}));
    EXPECT_TRUE(s.correctionMap.empty());
    EXPECT_EQ(s.conflictedWrongFormCount, 0);
}

TEST(MemorySnapshotCompilerTest, InvalidDocumentCompilesToNothing) {
    TermMemoryDocument d;
    // Two entries share an id, which fails the whole document; neither entry is kept in preference
    // to the other.
    d.terms = {term(1, "a"), term(1, "b")};
    const auto s = compile(d);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), TermMemoryMigrationError::duplicateID(idN(1)));
}

TEST(MemorySnapshotCompilerTest, NormalizedForms) {
    // Forms are trimmed, blank ones dropped, equivalent ones reduced to the first spelling met,
    // and the rest sorted. The combining-accent spelling comes first here, so it is the one that
    // stays.
    EXPECT_EQ(MemorySnapshotCompiler::normalizedForms({" b", "", "a ", "cafe\u0301", "caf\u00e9", "b", "\n"}),
              (std::vector<std::string>{"a", "b", "cafe\u0301"}));
}

}  // namespace
}  // namespace quillon
