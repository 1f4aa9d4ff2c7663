/*
 * Converts the published catalogue and its packs to and from JSON, and judges whether a catalogue
 * is usable. Decoding checks shape only: version 0 or a repeated pack id decodes without error, so
 * isValid() is a separate step to run before use. Encoding writes the same keys that decoding
 * requires.
 */
#include "termmemory/PublishedIndustryCatalog.h"

#include <unordered_set>

#include "base/Json.h"
#include "termmemory/TermMemoryText.h"

namespace quillon {

PublishedIndustryPack PublishedIndustryPack::fromJson(const Json& j) {
    json::requireObject(j, "pack");
    PublishedIndustryPack p;
    p.id = json::requireString(j, "id");
    p.name = json::requireString(j, "name");
    p.terms = json::requireStringArray(j, "terms");
    return p;
}

Json PublishedIndustryPack::toJson() const {
    return Json{{"id", id}, {"name", name}, {"terms", terms}};
}

PublishedIndustryCatalog PublishedIndustryCatalog::fromJson(const Json& j) {
    json::requireObject(j, "industry_catalog");
    PublishedIndustryCatalog c;
    c.version = json::requireInt64(j, "version");
    c.checksum = json::requireString(j, "checksum");
    // Pack order is kept, and equality depends on it. An exception from one pack leaves the
    // function, so no partly filled catalogue is returned.
    for (const Json& p : json::requireArray(json::requireField(j, "packs"), "packs"))
        c.packs.push_back(PublishedIndustryPack::fromJson(p));
    return c;
}

Json PublishedIndustryCatalog::toJson() const {
    Json packList = Json::array();
    for (const auto& p : packs) packList.push_back(p.toJson());
    return Json{{"checksum", checksum}, {"packs", std::move(packList)}, {"version", version}};
}

bool PublishedIndustryCatalog::isValid() const {
    // Testing the pack count first bounds the loop and the id set: 100 packs pass, 101 fail here.
    if (version < 1 || checksum.empty() || packs.size() > kMaxPacks) return false;
    std::unordered_set<std::string> ids;
    for (const auto& p : packs) {
        if (p.id.empty() || p.name.empty() || p.terms.size() > kMaxTermsPerPack) return false;
        // Ids are compared by NFC form, so "é" as one scalar and as "e" plus a combining accent
        // count as duplicates.
        if (!ids.insert(termtext::nfcKey(p.id)).second) return false;
    }
    return true;
}

}  // namespace quillon
