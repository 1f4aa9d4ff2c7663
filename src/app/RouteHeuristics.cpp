/*
 * Decides from keyword lists whether a text counts as a semantic route, and holds the text helpers
 * for it. isSemanticRoute checks length first, then tries the quick-ask and forgotten-name tests.
 * Quick-ask works on what follows the wake word, applying exclusions and refusals before anything
 * can accept the request. Keyword matching folds case on both sides through FoldedKeywords.
 */
#include "app/RouteHeuristics.h"

#include <algorithm>

#include "base/Text.h"

namespace quillon {
namespace {

// A prefix longer than the text compares unequal, because substr stops at the end.
bool startsWithAny(std::string_view text, KeywordList prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return text.substr(0, p.size()) == p; });
}

// True when a prefix, then a verb after it, then an artefact after that occur in this order,
// ignoring case: "帮我想个文案".
bool hasRequestVerbArtefactInOrder(std::string_view request) {
    const std::string text = text::lowercased(request);
    for (std::string_view prefix : quickAskRequestPrefixes) {
        // The first occurrence is enough: it leaves the most text behind it, so a later one could
        // not succeed where it fails.
        const std::size_t p = text.find(text::lowercased(prefix));
        if (p == std::string::npos) continue;
        const std::size_t afterPrefix = p + text::lowercased(prefix).size();
        for (std::string_view verb : quickAskActionVerbs) {
            const std::string v = text::lowercased(verb);
            const std::size_t at = text.find(v, afterPrefix);
            if (at == std::string::npos) continue;
            for (std::string_view artefact : quickAskArtefacts)
                if (text.find(text::lowercased(artefact), at + v.size()) != std::string::npos) return true;
        }
    }
    return false;
}

}  // namespace

bool containsAnyKeyword(std::string_view text, KeywordList keywords) {
    if (keywords.empty()) return false;
    return FoldedKeywords(keywords).foundIn(text::foldCase(text));
}

FoldedKeywords::FoldedKeywords(KeywordList keywords) {
    for (std::string_view keyword : keywords) {
        std::string key = text::foldCase(keyword);
        // An empty key would be found in every non-empty text, so it is dropped.
        if (!key.empty()) keys_.push_back(std::move(key));
    }
    // Made after every key is in place: a searcher keeps iterators into its key.
    searchers_.reserve(keys_.size());
    for (const auto& key : keys_) searchers_.emplace_back(key.begin(), key.end());
}

// The caller must fold the text with text::foldCase first; the keys are already folded.
bool FoldedKeywords::foundIn(std::string_view foldedText) const {
    return std::any_of(searchers_.begin(), searchers_.end(), [&](const Searcher& searcher) {
        return std::search(foldedText.begin(), foldedText.end(), searcher) != foldedText.end();
    });
}

std::string ensureSentenceEnding(std::string_view input) {
    std::string text = text::trim(input);
    if (text.empty()) return text;
    // Compares a whole character, not a byte, since these endings may take several bytes in UTF-8.
    const std::string last = text::suffixCharacters(text, 1);
    for (const std::string& ending : text::characters(kSentenceEndings))
        if (last == ending) return text;
    return text + "。";
}

// Returns the trimmed first capture group; nothing means the wake word pattern did not match.
std::optional<std::string> extractWakeWordRequest(std::string_view text) {
    static const text::Regex wakeWord(quickAskWakeWordPattern, /*caseInsensitive=*/true);
    const auto groups = wakeWord.firstMatchGroups(text);
    if (!groups || groups->size() < 2) return std::nullopt;
    return text::trim((*groups)[1]);
}

bool isQuickAskRequest(std::string_view text) {
    const auto request = extractWakeWordRequest(text);
    if (!request) return false;
    if (containsAnyKeyword(*request, quickAskExclusions)) return false;

    // A leading "你" is skipped for the refusal test alone, so a refusal counts with or without it;
    // later tests see the full request.
    std::string_view addressed = *request;
    constexpr std::string_view kYou = "你";
    if (addressed.substr(0, kYou.size()) == kYou) addressed.remove_prefix(kYou.size());
    if (startsWithAny(addressed, quickAskRefusalPrefixes)) return false;

    constexpr std::string_view kTo = "给";
    // "给" must open the request here, while the mail phrase may stand anywhere.
    if (request->starts_with(kTo) && containsAnyKeyword(*request, quickAskMailPhrases)) return true;
    if (containsAnyKeyword(*request, quickAskTaskPhrases)) return true;
    // These two may occur in either order; a request wording without an action verb is not enough.
    if ((containsAnyKeyword(*request, quickAskRequestPhrases) ||
         containsAnyKeyword(*request, quickAskRequestPrefixes)) &&
        containsAnyKeyword(*request, quickAskActionVerbs))
        return true;
    if (!containsAnyKeyword(*request, quickAskArtefacts)) return false;
    return hasRequestVerbArtefactInOrder(*request);
}

// A listed phrase suffices alone; otherwise two cues must meet, forgetting with a name word or a
// recall cue with a recall target.
bool isForgottenNameQuestion(std::string_view text) {
    if (containsAnyKeyword(text, forgottenNamePhrases)) return true;
    const bool forgetting = containsAnyKeyword(text, forgettingWords);
    const bool name = containsAnyKeyword(text, nameWords);
    const bool recall = containsAnyKeyword(text, recallCues) && containsAnyKeyword(text, recallTargets);
    return (forgetting && name) || recall;
}

bool isSemanticRoute(std::string_view text) {
    // Text over the limit qualifies without a look at its words; text exactly at the limit still
    // goes through the tests below.
    if (text::characterCount(text) > kMaxLocalRouteCharacters) return true;
    return isQuickAskRequest(text) || isForgottenNameQuestion(text);
}

}  // namespace quillon
