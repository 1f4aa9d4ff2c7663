#pragma once
// The nine preset industry packs shipped with the program, the default visible packs, the
// map from preset names to the published catalogue's ids, and the pure operations on them.
// The term lists are product data: "industry-packs.json" among the bundle's resources.
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "termmemory/PublishedIndustryCatalog.h"

namespace quillon {

// Orders texts by canonical equivalence: equal NFC forms are one key.
struct CanonicalTextLess {
    bool operator()(const std::string& a, const std::string& b) const { return text::compareCanonical(a, b) < 0; }
};
using CanonicalTextSet = std::set<std::string, CanonicalTextLess>;

struct PresetIndustryPack {
    std::string name;  // also the pack's id
    std::vector<std::string> terms;
    bool operator==(const PresetIndustryPack&) const = default;
};

namespace IndustryPacks {

inline constexpr std::size_t kMaxSelectedPacks = 3;
// A pack term longer than this (after trimming) is not made a word.
inline constexpr std::size_t kMaxPackTermCharacters = 64;
inline constexpr std::string_view kResourceFileName = "industry-packs.json";

// The nine preset pack names in their fixed order.
const std::vector<std::string>& presetPackNames();
// "AI" and "通信".
const std::vector<std::string>& defaultVisiblePackIDs();
// The published catalogue id a preset pack corresponds to ("医疗" -> "medical").
std::optional<std::string> publishedPackID(std::string_view presetName);

// The preset packs in their fixed order, loaded once from the bundle's resources. A pack
// missing from the file has no terms (logged); the pack itself is still offered.
std::shared_ptr<const std::vector<PresetIndustryPack>> builtInIndustryPacks();
// True when all nine preset lists came from the bundle with their terms; without them the
// one-time reduction would remove the user's pack words and put nothing back.
bool presetPacksComplete();
// A pack term that can become a word: not blank after trimming, at most 64 characters. One
// bad term of a list is skipped, so it cannot make its whole pack impossible to select.
bool isUsablePackTerm(std::string_view term);
// The preset pack of that name; nothing for any other name.
std::optional<std::vector<std::string>> presetPack(std::string_view name);

// Parses the resource file: {"packs":[{"name":...,"terms":[...]}, ...]}, arranged in the
// fixed order. Nothing when the file is missing or malformed.
std::optional<std::vector<PresetIndustryPack>> loadPresetPacks(const std::string& path);
// Tests: use these packs instead of the bundle's (nullptr loads the bundle's again).
void setBuiltInIndustryPacksForTesting(std::shared_ptr<const std::vector<PresetIndustryPack>> packs);

// The current ids that are preset names, topped up with the default visible packs (in
// ascending order) while fewer than `limit` are held. Never removes a current id.
CanonicalTextSet visiblePresetPackIDs(const CanonicalTextSet& current, std::size_t limit);

// (pack name, trimmed term) for every usable term of the chosen preset packs, in the fixed pack
// order, that is not among `existing`. A term of two chosen packs comes once for each.
std::vector<std::pair<std::string, std::string>> presetPackTerms(const CanonicalTextSet& existing,
                                                                 const CanonicalTextSet& packs);

// Carries a selection over to a published catalogue: the packs whose id is selected (or is
// the published id of a selected preset name) or whose name is selected, in catalogue
// order; the first three ids, sorted ascending.
std::vector<std::string> mergePublishedPacks(const CanonicalTextSet& selected,
                                             const std::vector<PublishedIndustryPack>& packs);

}  // namespace IndustryPacks
}  // namespace quillon
