#pragma once
// The industry-pack catalogue the backend publishes. The same JSON is read from the
// backend's answer and from the term-memory document, so decoding is strict: a missing key
// or a value of the wrong type rejects the whole catalogue. Unknown keys are dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/JsonFwd.h"

namespace quillon {

struct PublishedIndustryPack {
    std::string id;
    std::string name;  // shown on the pack's chip
    std::vector<std::string> terms;

    bool operator==(const PublishedIndustryPack&) const = default;

    // {"id","name","terms"}, all required; throws DecodeError.
    static PublishedIndustryPack fromJson(const Json& j);
    Json toJson() const;
};

struct PublishedIndustryCatalog {
    static constexpr std::size_t kMaxPacks = 100;
    static constexpr std::size_t kMaxTermsPerPack = 5000;

    std::int64_t version = 0;
    std::string checksum;                      // opaque; only compared for equality
    std::vector<PublishedIndustryPack> packs;  // in the backend's order

    bool operator==(const PublishedIndustryCatalog&) const = default;

    // {"version","checksum","packs"}, all required; throws DecodeError.
    static PublishedIndustryCatalog fromJson(const Json& j);
    Json toJson() const;

    // Usable only when: version >= 1, checksum not empty, at most 100 packs, pack ids unique,
    // every id and name not empty, at most 5000 terms per pack. Texts are tested as given
    // (a name of one blank is fine); the terms themselves are not checked.
    bool isValid() const;
};

}  // namespace quillon
