/*
 * Measures how far a polished output departs from its source: protected terms lost, facts lost or
 * added, semantic anchors lost or added. protectedTermExpectations picks the terms to look for
 * from a snapshot and the source text; its result has the shape evaluate takes. evaluate then
 * extracts the output's facts with factStrings, compares them as exact strings with the source
 * facts it is handed, and fills the counts that passes reads. The patterns and time words are
 * built on first use and stay constant afterwards.
 */
#include "termmemory/T3ShadowReport.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/Text.h"
#include "termmemory/MemorySnapshot.h"
#include "termmemory/SnapshotTextIndex.h"
#include "termmemory/TermMemoryText.h"
#include "termmemory/TextKeySet.h"

namespace quillon {
namespace {

// Compiled once; a pattern that does not compile is left out.
const std::vector<text::Regex>& factPatterns() {
    // List order is priority, because factStrings lets earlier patterns claim their positions
    // first. In 2024年5月6日 the first pattern takes the whole date, so the month-and-day pattern
    // finds 5月6日 already claimed.
    static const std::vector<text::Regex> patterns = [] {
        constexpr std::array<std::string_view, 7> sources = {
            R"((?<![A-Za-z0-9])\d{4}[年./-]\d{1,2}(?:[月./-]\d{1,2}日?)?(?![A-Za-z0-9]))",  // a dated year
            R"((?<![A-Za-z0-9])\d{1,2}月\d{1,2}日(?![A-Za-z0-9]))",                         // month and day
            R"((?<![A-Za-z0-9])\d{1,2}[:：]\d{2}(?![A-Za-z0-9]))",                          // clock time
            R"((?<![A-Za-z0-9])\d+(?:\.\d+)?%(?![A-Za-z0-9]))",                             // percentage
            R"((?<![A-Za-z0-9])\d+(?:\.\d+)?(?:万|亿|元|块|人|个|轮|次|天|小时|分钟|秒|点)(?![A-Za-z0-9]))",
            R"((?<![A-Za-z0-9])\d+(?:[./-]\d+)+(?![A-Za-z0-9]))",  // dotted, slashed or dashed numbers
            R"((?<![A-Za-z0-9])\d{4,}(?![A-Za-z0-9]))",            // four or more digits
        };
        std::vector<text::Regex> out;
        for (auto source : sources) {
            text::Regex r(source);
            if (r.isValid()) out.push_back(std::move(r));
        }
        return out;
    }();
    return patterns;
}

// Every character a fact pattern can match is a decimal digit or one of these, so matches lie
// inside runs of such characters that hold a digit, and the patterns need to search only those.
bool isFactCharacter(char32_t c) {
    // A separator or unit added to a pattern must be added here too; otherwise the run ends before
    // it and the match can be cut short or lost. u_isdigit accepts the decimal digits of all
    // scripts, not just 0-9.
    static constexpr std::u32string_view kSeparatorsAndUnits = U"年./-月日:：%万亿元块人个轮次天小时分钟秒点";
    return u_isdigit(static_cast<UChar32>(c)) || kSeparatorsAndUnits.find(c) != std::u32string_view::npos;
}

// UTF-16 ranges of the runs of fact characters that contain a digit.
std::vector<std::pair<std::size_t, std::size_t>> factRuns(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    const std::u16string u = text::toUtf16(text);
    std::size_t start = 0;
    bool inRun = false, digit = false;
    // Runs one step past the last unit: there c stays -1, which counts as no fact character and so
    // closes a run that reaches the end of the text.
    for (std::size_t i = 0; i <= u.size();) {
        UChar32 c = -1;
        std::size_t next = i + 1;
        if (i < u.size()) {
            int32_t at = static_cast<int32_t>(i);
            // Steps over a whole surrogate pair at once, while the positions stay in UTF-16 units
            // as matchesWithin and the claimed flags need them.
            U16_NEXT(u.data(), at, static_cast<int32_t>(u.size()), c);
            next = static_cast<std::size_t>(at);
        }
        const bool fact = c >= 0 && isFactCharacter(static_cast<char32_t>(c));
        if (fact && !inRun) {
            start = i;
            inRun = true;
            digit = false;
        }
        if (fact) digit = digit || u_isdigit(c);
        if (!fact && inRun) {
            // The range is half open: 共3人，5% gives [1, 3) and [4, 6). A run of units without a
            // digit, such as 人 in plain prose, is dropped.
            if (digit) runs.emplace_back(start, i);
            inRun = false;
        }
        i = next;
    }
    return runs;
}

// The time words counted as facts, in their order, found in one pass over a text.
struct TimeWords {
    std::vector<std::string> words = {"今天", "明天", "后天", "今晚", "今早", "明早", "本周",
                                      "下周", "本月", "下月", "上午", "下午", "晚上"};
    std::vector<std::uint32_t> numbers;
    TextKeySet set;

    TimeWords() {
        // numbers[i] belongs to words[i]; factStrings relies on the two lists staying parallel.
        for (const auto& w : words) numbers.push_back(set.add(w));
    }
    static const TimeWords& shared() {
        static const TimeWords instance;
        return instance;
    }
};

// True when the expectation is still met by the output.
bool anchorMet(const T3SemanticAnchorExpectation& e, const text::FoldedText& output, const std::string& caseFolded) {
    // One accepted form is enough. Without a right boundary a plain substring hit counts and
    // diacritics still matter; with one, diacritics are ignored but the hit must end at the end of
    // the text or before a boundary character.
    for (const auto& form : e.acceptedForms) {
        if (!e.requiresRightBoundary) {
            // An empty key would be found in every text, so it must not count as a hit.
            const std::string key = text::foldCase(form);
            if (!key.empty() && caseFolded.find(key) != std::string::npos) return true;
            continue;
        }
        // The end-of-text test comes first because no character follows an occurrence that ends
        // there.
        for (const auto& o : output.occurrences(text::foldCaseAndDiacritics(form)))
            if (o.endCharacter == output.characterCount() ||
                T3SemanticAnchorCatalog::isAnchorBoundary(output.character(o.endCharacter)))
                return true;
    }
    return false;
}

// The text passed as folded must already have case and diacritics folded, since only the forms are
// folded here. An empty list of forms gives false, so evaluate counts such a term as missing.
bool anyFormIn(const std::vector<std::string>& forms, const std::string& folded) {
    return std::any_of(forms.begin(), forms.end(), [&](const std::string& f) {
        const std::string key = text::foldCaseAndDiacritics(f);
        return !key.empty() && folded.find(key) != std::string::npos;
    });
}

}  // namespace

std::vector<std::string> normalizedUniqueStrings(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& t : texts) {
        std::string trimmed = text::trim(t);
        // The set holds NFC keys but the list keeps the trimmed text as written, so the first of
        // several equal spellings survives unchanged.
        if (trimmed.empty() || !seen.insert(termtext::nfcKey(trimmed)).second) continue;
        out.push_back(std::move(trimmed));
    }
    return out;
}

bool T3ShadowReport::passes() const {
    return missingProtectedTermCount == 0 && missingFactCount == 0 && addedFactCount == 0 &&
           missingSemanticAnchorCount == 0 && addedSemanticAnchorCount == 0;
}

std::vector<std::string> T3ShadowReport::factStrings(std::string_view text) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    // One flag per UTF-16 unit of the whole text, shared by all patterns.
    std::vector<char> claimed(text::utf16Length(text), 0);
    const auto runs = factRuns(text);
    for (const auto& pattern : factPatterns())
        for (auto& m : pattern.matchesWithin(text, runs)) {
            const auto first = claimed.begin() + static_cast<std::ptrdiff_t>(m.location);
            const auto last = first + static_cast<std::ptrdiff_t>(m.length);
            // A single claimed unit rejects the whole match. This test precedes the insert below
            // so that a rejected match is not recorded as seen.
            if (std::find(first, last, 1) != last) continue;
            // Later patterns can therefore still match inside a repeat: with 2024年5月6日 written
            // twice, apart, the second copy also yields 5月6日 and 2024.
            if (!seen.insert(m.text).second) continue;  // a repeat claims nothing
            std::fill(first, last, 1);
            out.push_back(std::move(m.text));
        }
    const TimeWords& time = TimeWords::shared();
    const auto present = time.set.presentIn(text);
    for (std::size_t i = 0; i < time.words.size(); ++i)
        if (TextKeySet::isPresent(present, time.numbers[i]) && seen.insert(time.words[i]).second)
            out.push_back(time.words[i]);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<T3ProtectedTermExpectation> T3ShadowReport::protectedTermExpectations(const MemorySnapshot& snapshot,
                                                                                  std::string_view sourceText,
                                                                                  std::size_t limit) {
    // Checked before the text is folded, so an answer known to be empty costs no folding.
    if (limit == 0 || snapshot.protectionManifest.empty()) return {};
    return protectedTermExpectations(snapshot, text::FoldedText(sourceText), limit);
}

std::vector<T3ProtectedTermExpectation> T3ShadowReport::protectedTermExpectations(const MemorySnapshot& snapshot,
                                                                                  const text::FoldedText& sourceText,
                                                                                  std::size_t limit) {
    std::vector<T3ProtectedTermExpectation> out;
    if (limit == 0 || snapshot.protectionManifest.empty()) return out;
    const auto index = snapshot.textIndex.get(snapshot);
    const auto present = index->keysPresentIn(sourceText.folded());
    for (const auto& term : index->protectedTerms()) {
        // kNoKey is not a valid index into present, so it has to be ruled out first.
        const bool occurs = std::any_of(term.foldedKeys.begin(), term.foldedKeys.end(),
                                        [&](std::uint32_t k) { return k != SnapshotTextIndex::kNoKey && present[k]; });
        if (!occurs) continue;
        out.push_back({term.canonical, term.acceptedForms});
        if (out.size() >= limit) break;
    }
    return out;
}

T3ShadowReport T3ShadowReport::evaluate(std::string snapshotVersion,
                                        const std::vector<T3ProtectedTermExpectation>& protectedTerms,
                                        const std::vector<std::string>& sourceFacts,
                                        const std::vector<T3SemanticAnchorExpectation>& sourceAnchors,
                                        std::string_view output) {
    T3ShadowReport r;
    r.snapshotVersion = std::move(snapshotVersion);
    const text::FoldedText folded(output);

    r.protectedTermCount = protectedTerms.size();
    for (const auto& t : protectedTerms)
        if (!anyFormIn(t.acceptedForms, folded.folded())) ++r.missingProtectedTermCount;

    // Sets make a fact count once however often it is listed. A changed number counts on both
    // sides: 5% turned into 6% is one missing and one added fact.
    const std::set<std::string> source(sourceFacts.begin(), sourceFacts.end());
    const auto outputList = factStrings(output);
    const std::set<std::string> produced(outputList.begin(), outputList.end());
    r.sourceFactCount = source.size();
    for (const auto& f : source) r.missingFactCount += produced.count(f) ? 0 : 1;
    for (const auto& f : produced) r.addedFactCount += source.count(f) ? 0 : 1;

    const std::string caseFolded = text::foldCase(output);
    std::set<std::string> sourceCategories;
    // Missing anchors are counted per expectation but the source count below is per distinct
    // category, so the missing count can be the larger one.
    for (const auto& e : sourceAnchors) {
        sourceCategories.insert(e.category);
        if (!anchorMet(e, folded, caseFolded)) ++r.missingSemanticAnchorCount;
    }
    r.sourceSemanticAnchorCount = sourceCategories.size();
    for (const auto& c : T3SemanticAnchorCatalog::categories(output))
        r.addedSemanticAnchorCount += sourceCategories.count(c) ? 0 : 1;
    return r;
}

}  // namespace quillon
