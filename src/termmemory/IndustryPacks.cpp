/*
 * Loads the preset term lists from the bundled JSON once, keeps them in one mutex-guarded slot,
 * and derives pack selections from them. Readers go through builtInIndustryPacks(), which fills
 * the slot on first need and hands out a shared pointer that is then read with no lock held. The
 * layout comes from presetPackNames(), so a loaded list has the same names in the same order even
 * when the file lacks some. Names are compared by canonical equivalence, so a differently composed
 * spelling still finds its pack.
 */
#include "termmemory/IndustryPacks.h"

#include <algorithm>
#include <mutex>

#include "base/Files.h"
#include "base/Json.h"
#include "platform/BundleInfo.h"
#include "storage/AppLog.h"

namespace quillon::IndustryPacks {

namespace {

struct PackSlot {
    std::mutex mutex;
    std::shared_ptr<const std::vector<PresetIndustryPack>> packs;
};

PackSlot& slot() {
    static PackSlot s;
    return s;
}

const std::vector<std::pair<std::string, std::string>>& publishedIDs() {
    static const std::vector<std::pair<std::string, std::string>> map{
        {"AI", "ai"},           {"通信", "telecom"},       {"医疗", "medical"},
        {"政务", "government"}, {"法律", "legal"},         {"金融", "finance"},
        {"教育", "education"},  {"制造", "manufacturing"}, {"零售", "retail"},
    };
    return map;
}

// The fixed-order skeleton that loadPresetPacks() fills in, and also the fallback when nothing can
// be loaded.
std::vector<PresetIndustryPack> emptyPacks() {
    std::vector<PresetIndustryPack> packs;
    for (const auto& name : presetPackNames()) packs.push_back({name, {}});
    return packs;
}

std::shared_ptr<const std::vector<PresetIndustryPack>> loadFromBundle() {
    std::string path;
    // Without bundle info the path stays empty, the load is skipped, and the fallback below is
    // logged with an empty path.
    if (platform::hasBundleInfo()) path = files::join(platform::bundleInfo().resourceDirectory(), kResourceFileName);
    if (!path.empty())
        if (auto packs = loadPresetPacks(path))
            return std::make_shared<const std::vector<PresetIndustryPack>>(std::move(*packs));
    AppLog::write("[hotwords] preset_packs=UNAVAILABLE path=" + path);
    return std::make_shared<const std::vector<PresetIndustryPack>>(emptyPacks());
}

}  // namespace

const std::vector<std::string>& presetPackNames() {
    static const std::vector<std::string> names{"AI", "医疗", "政务", "法律", "金融", "教育", "通信", "制造", "零售"};
    return names;
}

const std::vector<std::string>& defaultVisiblePackIDs() {
    static const std::vector<std::string> ids{"AI", "通信"};
    return ids;
}

std::optional<std::string> publishedPackID(std::string_view presetName) {
    for (const auto& [preset, published] : publishedIDs())
        if (text::canonicallyEqual(preset, presetName)) return published;
    return std::nullopt;
}

std::optional<std::vector<PresetIndustryPack>> loadPresetPacks(const std::string& path) {
    const auto read = files::readFile(path);
    if (!read.ok()) return std::nullopt;
    const auto doc = json::parse(read.bytes);
    if (!doc) return std::nullopt;
    try {
        const Json& packs = json::requireArray(json::requireField(json::requireObject(*doc), "packs"), "packs");
        // Starting from the skeleton makes the order of packs in the file irrelevant; if a name
        // occurs twice, the later terms replace the earlier ones.
        auto result = emptyPacks();
        for (const Json& p : packs) {
            json::requireObject(p, "pack");
            const std::string name = json::requireString(p, "name");
            // Read before the name is looked up, so a malformed term list rejects the whole file
            // even when its pack is unknown.
            auto terms = json::requireStringArray(p, "terms");
            auto it = std::find_if(result.begin(), result.end(),
                                   [&](const auto& pack) { return text::canonicallyEqual(pack.name, name); });
            // Packs the program does not know are not offered.
            if (it != result.end()) it->terms = std::move(terms);
        }
        for (const auto& pack : result)
            if (pack.terms.empty()) AppLog::write("[hotwords] preset_pack_missing name=" + pack.name);
        return result;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

std::shared_ptr<const std::vector<PresetIndustryPack>> builtInIndustryPacks() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    // Loading under the lock makes concurrent first callers share one load. The empty fallback is
    // cached too, so a failed load is not retried on the next call. The mutex is not recursive:
    // loadFromBundle() must not call back into this function.
    if (!s.packs) s.packs = loadFromBundle();
    return s.packs;
}

void setBuiltInIndustryPacksForTesting(std::shared_ptr<const std::vector<PresetIndustryPack>> packs) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.packs = std::move(packs);
}

bool presetPacksComplete() {
    const auto packs = builtInIndustryPacks();
    // The size check matters for an injected list: with no packs at all, none_of alone would
    // report completeness.
    return packs->size() == presetPackNames().size() &&
           std::none_of(packs->begin(), packs->end(), [](const PresetIndustryPack& p) { return p.terms.empty(); });
}

bool isUsablePackTerm(std::string_view term) {
    const std::string trimmed = text::trim(term);
    return !trimmed.empty() && text::characterCount(trimmed) <= kMaxPackTermCharacters;
}

std::optional<std::vector<std::string>> presetPack(std::string_view name) {
    const auto packs = builtInIndustryPacks();
    // A known pack whose terms are missing gives an empty list, which differs from the nullopt for
    // an unknown name.
    for (const auto& pack : *packs)
        if (text::canonicallyEqual(pack.name, name)) return pack.terms;
    return std::nullopt;
}

CanonicalTextSet visiblePresetPackIDs(const CanonicalTextSet& current, std::size_t limit) {
    CanonicalTextSet visible;
    for (const auto& name : presetPackNames())
        if (current.count(name)) visible.insert(name);
    auto defaults = defaultVisiblePackIDs();
    std::sort(defaults.begin(), defaults.end(), CanonicalTextLess{});
    // The limit restrains only these additions. With "医疗" held and a limit of 2, "AI" is added and
    // "通信" is not; with three presets held, all three stay.
    for (const auto& id : defaults)
        if (!visible.count(id) && visible.size() < limit) visible.insert(id);
    return visible;
}

std::vector<std::pair<std::string, std::string>> presetPackTerms(const CanonicalTextSet& existing,
                                                                 const CanonicalTextSet& packs) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto all = builtInIndustryPacks();
    for (const auto& pack : *all) {
        if (!packs.count(pack.name)) continue;
        for (const auto& term : pack.terms) {
            // Trimmed as on every other way a pack term becomes a word.
            std::string trimmed = text::trim(term);
            // The lookup in `existing` uses the trimmed text, so padding in the file cannot bring
            // in a word already held.
            if (isUsablePackTerm(trimmed) && !existing.count(trimmed)) out.emplace_back(pack.name, std::move(trimmed));
        }
    }
    return out;
}

std::vector<std::string> mergePublishedPacks(const CanonicalTextSet& selected,
                                             const std::vector<PublishedIndustryPack>& packs) {
    // Insertions go into a copy, leaving `selected` unchanged while it is being iterated.
    // Selecting "医疗" adds "medical" beside it.
    CanonicalTextSet extended = selected;
    for (const auto& id : selected)
        if (auto published = publishedPackID(id)) extended.insert(*published);
    std::vector<std::string> ids;
    for (const auto& pack : packs) {
        // The cap applies in catalogue order, before sorting. If telecom, retail, legal and ai all
        // match in that order, ai is dropped and the result is legal, retail, telecom.
        if (ids.size() == kMaxSelectedPacks) break;
        if (extended.count(pack.id) || selected.count(pack.name)) ids.push_back(pack.id);
    }
    std::sort(ids.begin(), ids.end(), CanonicalTextLess{});
    return ids;
}

}  // namespace quillon::IndustryPacks
