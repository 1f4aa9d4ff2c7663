// The direct writer of the stored JSON against the JSON tree it replaces: the two must give
// the same bytes for any document, tricky text and numbers included, so they cannot drift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/Json.h"
#include "termmemory/TermMemoryDocument.h"
#include "termmemory/TermMemoryJsonWriter.h"

namespace quillon {
namespace {

std::string treeQuoted(const std::string& s) {
    return json::writeCompact(Json(s));
}

// Pieces random texts are made of: plain and escaped ASCII, "/" and DEL, two-, three- and
// four-byte characters, and bytes that are not well-formed UTF-8 (stray continuation bytes,
// truncated sequences, overlong forms, surrogates, values above U+10FFFF).
const std::vector<std::string>& textPieces() {
    static const std::vector<std::string> pieces = [] {
        // Kept by hand: the formatter would put each piece on a line of its own.
        // clang-format off
        std::vector<std::string> p{"a", "Z", "0", " ", "/", "\"", "\\", "\b", "\f", "\n", "\r", "\t", "\x01",
                                   "\x1f", "\x7f", "é", "ß", "客户", "名称", "术语", "\xe2\x80\xa8", "😀",
                                   "\xf4\x8f\xbf\xbf", "\x80", "\xbf", "\xc0\xaf", "\xc1\xbf", "\xc3", "\xe4\xb8",
                                   "\xe0\x80\xaf", "\xed\xa0\x80", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80",
                                   "\xf5\x80\x80\x80", "\xff", "\xfe", "DeepSeek", "cfg-1/2"};
        // clang-format on
        p.push_back(std::string(1, '\0'));
        return p;
    }();
    return pieces;
}

class RandomDocument {
public:
    explicit RandomDocument(std::uint32_t seed) : random_(seed) {}

    TermMemoryDocument make(int terms) {
        TermMemoryDocument d;
        d.schemaVersion = chance(10) ? integer() : 2;
        d.revision = integer();
        if (chance(80)) d.updatedAt = Date{number()};
        for (int i = 0; i < terms; ++i) d.terms.push_back(entry());
        if (chance(80)) {
            PublishedIndustryCatalog c;
            c.version = integer();
            c.checksum = text();
            for (int p = 0, n = static_cast<int>(random_() % 4); p < n; ++p)
                c.packs.push_back({text(), text(), texts(20)});
            d.industryCatalog = std::move(c);
        }
        if (chance(70)) d.selectedIndustryPackIDs = texts(4);
        return d;
    }

private:
    bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }

    std::string text() {
        const auto& pieces = textPieces();
        std::string s;
        // Mostly valid text, as stored files hold; now and then anything at all.
        const bool anything = chance(15);
        for (int i = 0, n = static_cast<int>(random_() % 8); i < n; ++i) {
            const auto& piece = pieces[random_() % pieces.size()];
            if (!anything && static_cast<unsigned char>(piece[0]) >= 0x80 && piece.size() < 2) continue;
            s += piece;
        }
        return s;
    }

    std::vector<std::string> texts(int most) {
        std::vector<std::string> v;
        for (int i = 0, n = static_cast<int>(random_() % static_cast<std::uint32_t>(most + 1)); i < n; ++i)
            v.push_back(text());
        return v;
    }

    std::int64_t integer() {
        switch (random_() % 5) {
            case 0: return std::numeric_limits<std::int64_t>::min();
            case 1: return std::numeric_limits<std::int64_t>::max();
            case 2: return -static_cast<std::int64_t>(random_() % 1000);
            default: return static_cast<std::int64_t>(random_());
        }
    }

    double number() {
        switch (random_() % 12) {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return std::numeric_limits<double>::quiet_NaN();
            case 3: return std::numeric_limits<double>::infinity();
            case 4: return std::numeric_limits<double>::denorm_min();
            case 5: return std::numeric_limits<double>::max();
            case 6: return 1e21 * (random_() % 1000);
            case 7: return static_cast<double>(random_() % 1000000000);  // whole seconds
            case 8: return 1e-7 / (1 + random_() % 1000);
            default: {
                std::uniform_real_distribution<double> d(-1e10, 1e10);
                return d(random_);
            }
        }
    }

    template <typename E>
    E pick(int count) {
        return static_cast<E>(random_() % static_cast<std::uint32_t>(count));
    }

    TermMemoryEntry entry() {
        TermMemoryEntry e;
        for (auto& b : e.id.bytes) b = static_cast<std::uint8_t>(random_());
        e.kind = pick<TermMemoryKind>(6);
        e.canonical = text();
        e.wrongForms = texts(4);
        e.aliases = texts(2);
        e.scope.kind = pick<TermMemoryScopeKind>(3);
        if (chance(50)) e.scope.id = text();
        e.status = pick<TermMemoryStatus>(7);
        if (chance(30)) e.confidence = number();
        e.evidenceCount = integer();
        e.negativeCount = integer();
        e.policies = {chance(50), chance(50), chance(50), chance(50)};
        e.source = pick<TermMemorySource>(6);
        if (chance(40)) e.packID = text();
        e.userOverride = pick<TermMemoryUserOverride>(3);
        if (chance(30)) e.configVersion = text();
        if (chance(60)) e.createdAt = Date{number()};
        if (chance(40)) e.lastUsedAt = Date{number()};
        for (int i = 0, n = static_cast<int>(random_() % 4); i < n; ++i) e.wrongFormEvidence[text()] = integer();
        if (chance(70)) e.sync = TermMemorySyncMetadata{text(), integer(), Date{number()}, text(), chance(20)};
        if (chance(40)) e.legacyAuto = chance(50);
        if (chance(40)) e.legacySource = text();
        return e;
    }

    std::mt19937 random_;
};

TEST(TermMemoryEncodingTest, WriterMatchesTheJsonTreeOnLargeRandomDocuments) {
    for (std::uint32_t seed : {1u, 2u, 3u, 20261214u}) {
        SCOPED_TRACE(seed);
        const TermMemoryDocument d = RandomDocument(seed).make(3000);
        const std::string direct = termjson::encode(d);
        const std::string tree = json::writeCompact(d.toJson());
        ASSERT_EQ(direct.size(), tree.size());
        ASSERT_TRUE(direct == tree) << "first difference at byte "
                                    << std::mismatch(direct.begin(), direct.end(), tree.begin()).first - direct.begin();
    }
}

// A later write copies the text of terms that changed only in their stamp time from the
// earlier one. The copy must give the same bytes as writing the document anew, however the
// terms moved, whatever text and numbers they hold, and again when the earlier text was
// itself partly copied.
TEST(TermMemoryEncodingTest, ReusedTermTextEqualsWritingAnew) {
    for (std::uint32_t seed : {4u, 5u, 20261215u}) {
        SCOPED_TRACE(seed);
        TermMemoryDocument d = RandomDocument(seed).make(2000);
        termjson::EncodedDocument previous = termjson::encodeWithSpans(d);
        ASSERT_EQ(previous.text, termjson::encode(d));
        std::mt19937 choose(seed);
        for (int generation = 0; generation < 3; ++generation) {
            SCOPED_TRACE(generation);
            // Reverse the order, drop every seventh term, add new ones, restamp the rest and
            // change a few of them otherwise (those are not marked as reusable).
            TermMemoryDocument next = d;
            next.terms.clear();
            termjson::TermReuse reuse;
            reuse.previous = &previous;
            for (std::size_t i = d.terms.size(); i-- > 0;) {
                if (i % 7 == 3) continue;
                TermMemoryEntry e = d.terms[i];
                const bool changed = choose() % 10 == 0;
                if (changed) e.canonical += "改";
                if (e.sync) e.sync->updatedAt = Date{e.sync->updatedAt.sinceReference + 0.25 + generation};
                next.terms.push_back(std::move(e));
                reuse.from.push_back(changed ? termjson::TermReuse::kNew : i);
            }
            for (auto& e : RandomDocument(seed + 100 + generation).make(50).terms) {
                next.terms.push_back(std::move(e));
                reuse.from.push_back(termjson::TermReuse::kNew);
            }
            termjson::EncodedDocument encoded = termjson::encodeWithSpans(next, reuse);
            const std::string anew = termjson::encode(next);
            ASSERT_EQ(encoded.text.size(), anew.size());
            ASSERT_TRUE(encoded.text == anew)
                << "first difference at byte "
                << std::mismatch(anew.begin(), anew.end(), encoded.text.begin()).first - anew.begin();
            ASSERT_EQ(encoded.terms.size(), next.terms.size());
            for (std::size_t i = 0; i < next.terms.size(); i += 97) {
                const auto& span = encoded.terms[i];
                EXPECT_EQ(encoded.text.substr(span.begin, span.end - span.begin),
                          json::writeCompact(next.terms[i].toJson()));
            }
            d = std::move(next);
            previous = std::move(encoded);
        }
    }
}

TEST(TermMemoryEncodingTest, WriterMatchesTheJsonTreeForEmptyAndMinimalDocuments) {
    TermMemoryDocument minimal;
    minimal.terms.push_back(TermMemoryEntry{});
    for (const auto& d : {TermMemoryDocument::empty(), minimal}) {
        EXPECT_EQ(termjson::encode(d), json::writeCompact(d.toJson()));
    }
}

// Every text of one or two bytes, so every escape, every lead byte and every bad pairing is
// written both ways.
TEST(TermMemoryEncodingTest, StringsOfOneAndTwoBytesAreEscapedAsTheTreeDoes) {
    for (int a = 0; a < 256; ++a) {
        const std::string one(1, static_cast<char>(a));
        ASSERT_EQ(termjson::quoted(one), treeQuoted(one)) << "byte " << a;
        for (int b = 0; b < 256; ++b) {
            const std::string two{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(termjson::quoted(two), treeQuoted(two)) << "bytes " << a << " " << b;
        }
    }
}

// Three- and four-byte sequences around the edges of well-formed UTF-8, inside text.
TEST(TermMemoryEncodingTest, MultiByteEdgesAreWrittenAsTheTreeDoes) {
    const std::vector<int> leads{0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5};
    const std::vector<int> continuations{0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0};
    for (int lead : leads)
        for (int c1 : continuations)
            for (int c2 : continuations)
                for (int c3 : continuations) {
                    const std::string s{'x',
                                        static_cast<char>(lead),
                                        static_cast<char>(c1),
                                        static_cast<char>(c2),
                                        static_cast<char>(c3),
                                        '"',
                                        'y'};
                    ASSERT_EQ(termjson::quoted(s), treeQuoted(s)) << lead << " " << c1 << " " << c2 << " " << c3;
                }
}

}  // namespace
}  // namespace quillon
