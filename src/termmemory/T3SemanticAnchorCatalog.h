#pragma once
// The words that fix what a polished text may not change: scope, bounds, certainty, decisions,
// prohibitions and open states. For a source text the catalogue says which of them it uses and
// how the model's output must still show each. Constants built once; any thread.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

namespace text {
class FoldedText;
}

struct T3SemanticAnchorExpectation {
    std::string category;
    std::vector<std::string> acceptedForms;
    bool requiresRightBoundary = false;  // a form must end the text or stand before a boundary mark

    bool operator==(const T3SemanticAnchorExpectation&) const = default;
};

namespace T3SemanticAnchorCatalog {

struct Group {
    std::string category;
    std::vector<std::string> forms;  // catalogue order
    // Phrase categories are checked as the whole phrase the anchor starts ("不要删除").
    bool isPhraseCategory = false;
};

// The eight groups, in catalogue order.
const std::vector<Group>& groups();

// True for one of "，。！？；：,.!?;:" and the line feed (a whole character).
bool isAnchorBoundary(std::string_view character);

// The group's expectation for the text: the longest form it contains (ignoring case), as the
// phrase that form starts when the group is a phrase category and such a phrase can be cut,
// otherwise all forms of the group; nothing when it contains none.
std::optional<T3SemanticAnchorExpectation> match(const Group& group, std::string_view text);

// At most one expectation per group, in catalogue order.
std::vector<T3SemanticAnchorExpectation> expectations(std::string_view text);
// The same over a text the caller has folded already.
std::vector<T3SemanticAnchorExpectation> expectations(const text::FoldedText& text);

// The categories of expectations(text).
std::set<std::string> categories(std::string_view text);

}  // namespace T3SemanticAnchorCatalog
}  // namespace quillon
