#pragma once
// The stored JSON of the term memory written straight into text (json::Writer), without
// building a JSON tree first: a document of tens of thousands of terms would otherwise become
// hundreds of thousands of tree nodes on every write.
//
// The bytes are exactly those of json::writeCompact(x.toJson()): compact, keys sorted at
// every level, optional fields omitted, non-ASCII and "/" unescaped, the same escapes and
// number forms. The tests hold the two side by side on large random documents.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/JsonWriter.h"
#include "termmemory/PublishedIndustryCatalog.h"
#include "termmemory/TermMemoryDocument.h"
#include "termmemory/TermMemoryEntry.h"

namespace quillon::termjson {

using Writer = json::Writer;

void write(Writer& w, const TermMemoryScope& scope);
void write(Writer& w, const TermMemoryPolicies& policies);
void write(Writer& w, const TermMemorySyncMetadata& sync);
void write(Writer& w, const TermMemoryEntry& entry);
void write(Writer& w, const PublishedIndustryPack& pack);
void write(Writer& w, const PublishedIndustryCatalog& catalog);
void write(Writer& w, const TermMemoryDocument& document);

// The whole document as text (no validation).
std::string encode(const TermMemoryDocument& document);

// One string value as nlohmann writes it, quotes included (tests).
std::string quoted(std::string_view s);

}  // namespace quillon::termjson
