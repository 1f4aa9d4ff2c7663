#include "termmemory/T3SemanticAnchorCatalog.h"

#include <algorithm>
#include <array>

#include "base/Text.h"
#include "termmemory/TextKeySet.h"

namespace quillon::T3SemanticAnchorCatalog {
namespace {

constexpr std::size_t kMaxPhraseCharacters = 24;

// Words that start a new clause and so end an anchor phrase early.
constexpr std::array<std::string_view, 10> kClauseMarkers = {"测试通过前", "通过前", "确认后", "完成后", "如果",
                                                             "若",         "但是",   "不过",   "然后",   "同时"};

struct Form {
    std::string text;
    std::uint32_t caseKey = TextKeySet::kNoKey;  // number of its text::foldCase key
    std::string searchKey;                       // text::foldCaseAndDiacritics
    std::size_t length = 0;
};

// A group with its forms longest first (equal lengths in catalogue order).
struct Prepared {
    const Group* group;
    std::vector<Form> byLength;
};

// Groups prepared once, with the case-folded keys of all their forms in one set, so that a
// text is searched once for all of them.
struct Catalogue {
    TextKeySet caseKeys;
    std::vector<Prepared> groups;

    explicit Catalogue(const std::vector<Group>& source) {
        for (const auto& g : source) {
            Prepared p{&g, {}};
            for (const auto& f : g.forms)
                p.byLength.push_back(
                    {f, caseKeys.add(text::foldCase(f)), text::foldCaseAndDiacritics(f), text::characterCount(f)});
            std::stable_sort(p.byLength.begin(), p.byLength.end(),
                             [](const Form& a, const Form& b) { return a.length > b.length; });
            groups.push_back(std::move(p));
        }
    }
};

const Catalogue& catalogue() {
    static const Catalogue c(groups());
    return c;
}

// The phrase the form starts at its first occurrence: up to the first boundary mark, the
// first clause marker after its start, or 24 characters, whichever comes first. Nothing when
// the form does not occur or the phrase would be no longer than the form.
std::optional<std::string> anchorPhrase(const text::FoldedText& t, const Form& form) {
    const auto occurrence = t.firstOccurrence(form.searchKey);
    if (!occurrence) return std::nullopt;
    const std::string_view s = t.original();
    const std::size_t start = occurrence->begin;
    std::size_t endCharacter = std::min(occurrence->firstCharacter + kMaxPhraseCharacters, t.characterCount());
    for (std::size_t i = occurrence->firstCharacter; i < endCharacter; ++i)
        if (isAnchorBoundary(t.character(i))) {
            endCharacter = i;
            break;
        }
    std::size_t end = t.characterStart(endCharacter);
    // A marker found at or past the end so far cannot shorten the phrase.
    for (std::string_view marker : kClauseMarkers)
        if (const std::size_t at = s.substr(0, end).find(marker, start); at != std::string::npos && at > start)
            end = at;
    std::string phrase = text::trim(s.substr(start, end - start));
    if (text::characterCount(phrase) <= form.length) return std::nullopt;
    return phrase;
}

// The text as the matching needs it: which forms it contains ignoring case, and, only when a
// phrase has to be cut, its character-wise folded form.
class Subject {
public:
    Subject(const Catalogue& c, std::string_view text)
        : text_(text), present_(c.caseKeys.presentIn(text::foldCase(text))) {}
    Subject(const Catalogue& c, const text::FoldedText& folded) : Subject(c, folded.original()) { given_ = &folded; }
    bool contains(const Form& f) const { return TextKeySet::isPresent(present_, f.caseKey); }
    const text::FoldedText& folded() {
        if (given_) return *given_;
        if (!made_) made_.emplace(text_);
        return *made_;
    }

private:
    std::string_view text_;
    std::vector<char> present_;
    const text::FoldedText* given_ = nullptr;
    std::optional<text::FoldedText> made_;
};

std::optional<T3SemanticAnchorExpectation> matchPrepared(const Prepared& p, Subject& subject) {
    const auto form =
        std::find_if(p.byLength.begin(), p.byLength.end(), [&](const Form& f) { return subject.contains(f); });
    if (form == p.byLength.end()) return std::nullopt;
    if (p.group->isPhraseCategory)
        if (auto phrase = anchorPhrase(subject.folded(), *form))
            return T3SemanticAnchorExpectation{p.group->category, {std::move(*phrase)}, true};
    return T3SemanticAnchorExpectation{p.group->category, p.group->forms, false};
}

std::vector<T3SemanticAnchorExpectation> expectationsOf(Subject& subject) {
    std::vector<T3SemanticAnchorExpectation> out;
    for (const auto& p : catalogue().groups)
        if (auto e = matchPrepared(p, subject)) out.push_back(std::move(*e));
    return out;
}

}  // namespace

const std::vector<Group>& groups() {
    static const std::vector<Group> all = {
        {"exclusive_scope",
         {"只作为", "只使用", "只保留", "只能", "只需", "只需要", "仅作为", "仅使用", "仅保留", "仅能", "仅需",
          "仅需要"},
         true},
        {"minimum_bound", {"至少", "不低于"}, false},
        {"maximum_bound", {"最多", "不超过", "不得超过", "不高于"}, false},
        {"uncertainty", {"可能", "也许", "或许", "大概"}, false},
        {"tentative_state", {"暂定", "暂不", "待确认", "尚未确认", "还不确定", "不能确定", "不确定"}, true},
        {"decision_state", {"结论", "判断", "决定"}, false},
        {"negative_instruction", {"先不要", "不要", "不得", "不能", "不应"}, true},
        {"unresolved_state", {"尚未通过", "还没通过", "未通过", "尚未完成", "还没完成", "尚未解决", "还没解决"}, true},
    };
    return all;
}

bool isAnchorBoundary(std::string_view character) {
    static constexpr std::array<std::string_view, 13> kBoundaries = {"，", "。", "！", "？", "；", "：", ",",
                                                                     ".",  "!",  "?",  ";",  ":",  "\n"};
    return std::find(kBoundaries.begin(), kBoundaries.end(), character) != kBoundaries.end();
}

std::optional<T3SemanticAnchorExpectation> match(const Group& group, std::string_view text) {
    const std::vector<Group> one = {group};
    const Catalogue c(one);
    Subject subject(c, text);
    return matchPrepared(c.groups.front(), subject);
}

std::vector<T3SemanticAnchorExpectation> expectations(std::string_view text) {
    Subject subject(catalogue(), text);
    return expectationsOf(subject);
}

std::vector<T3SemanticAnchorExpectation> expectations(const text::FoldedText& text) {
    Subject subject(catalogue(), text);
    return expectationsOf(subject);
}

std::set<std::string> categories(std::string_view text) {
    std::set<std::string> out;
    const Catalogue& c = catalogue();
    const Subject subject(c, text);
    for (const auto& p : c.groups)
        if (std::any_of(p.byLength.begin(), p.byLength.end(), [&](const Form& f) { return subject.contains(f); }))
            out.insert(p.group->category);
    return out;
}

}  // namespace quillon::T3SemanticAnchorCatalog
