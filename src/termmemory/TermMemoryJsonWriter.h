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

// Where one term lies in an encoded document: its text at [begin, end), the number of its
// stamp's "updated_at" at [stampBegin, stampEnd) (an empty range when it has no stamp).
struct TermSpan {
    std::size_t begin = 0;
    std::size_t stampBegin = 0;
    std::size_t stampEnd = 0;
    std::size_t end = 0;

    bool hasStamp() const { return stampEnd > stampBegin; }
};

// A document's text and where each of its terms lies in it.
struct EncodedDocument {
    std::string text;
    std::vector<TermSpan> terms;
};

// Terms of an earlier encoding that the document repeats unchanged but for their stamp time:
// `from[i]` is the earlier index of the document's term i, or kNew. Such a term is copied
// from the earlier text around its new stamp time instead of being written again, which
// gives the same bytes.
struct TermReuse {
    static constexpr std::size_t kNew = static_cast<std::size_t>(-1);
    const EncodedDocument* previous = nullptr;
    std::vector<std::size_t> from;
};

// encode() that also tells where each term lies, reusing earlier text where `reuse` allows.
EncodedDocument encodeWithSpans(const TermMemoryDocument& document, const TermReuse& reuse = {});

// One string value as nlohmann writes it, quotes included (tests).
std::string quoted(std::string_view s);

}  // namespace quillon::termjson
