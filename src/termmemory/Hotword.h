#pragma once
// The page-level view of one term, and the mapping between it and a document entry in both
// directions. The JSON keys are the camelCase field names, the same as an element of the
// older hotword list.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/JsonFwd.h"
#include "base/Date.h"
#include "base/Uuid.h"
#include "storage/DataDirectory.h"
#include "termmemory/TermMemoryDocument.h"
#include "termmemory/TermMemoryEntry.h"

namespace quillon {

struct Hotword {
    Uuid id;
    std::string term;                 // the canonical form
    bool autoLearned = false;         // "auto"
    std::optional<std::string> pack;  // industry pack id; absent for the user's own terms
    std::optional<Date> added;
    std::optional<std::vector<std::string>> wrongForms;  // absent when there are none
    std::optional<std::string> source;                   // "manual", "external_edit", ... or a source raw value
    std::optional<std::int64_t> evidenceCount;
    std::optional<Date> lastSeenAt;
    std::optional<std::map<std::string, std::int64_t>> wrongFormEvidence;  // absent when empty
    std::optional<SyncMeta> sync;
    // The entry's classification, carried through the page so that editing keeps it.
    std::optional<TermMemoryKind> memoryKind;
    std::optional<TermMemoryStatus> memoryStatus;
    std::optional<TermMemorySource> memorySource;
    std::optional<TermMemoryScopeKind> memoryScopeKind;
    std::optional<std::string> memoryScopeID;
    std::optional<TermMemoryUserOverride> memoryUserOverride;

    bool operator==(const Hotword&) const = default;

    // Status paused or override disabled.
    bool isPaused() const;
    // The entry source a word stands for when it carries none of its own.
    TermMemorySource termMemorySource() const;
    // Every form trimmed; empty forms, forms equal to the trimmed canonical and repeats
    // (canonical equivalence) dropped; the order kept.
    static std::vector<std::string> cleanedWrongForms(const std::vector<std::string>& forms,
                                                      std::string_view canonical);

    // The word an entry shows as; nothing for tombstones and revoked entries.
    static std::optional<Hotword> fromEntry(const TermMemoryEntry& entry);
    // The entry this word stands for, filled from `previous` (the entry of the same id, when
    // there is one) where the word says nothing, and stamped at `now`.
    TermMemoryEntry toEntry(const TermMemoryEntry* previous, Date now) const;

    // "id", "term" and "auto" always; the others only when present.
    Json toJson() const;
    // Strict; "id", "term" and "auto" required. Throws DecodeError.
    static Hotword fromJson(const Json& j);
};

// The platform text of stamps made by this program.
std::string termMemoryStampPlatform();

// The document's terms as words, tombstones and revoked terms left out, in document order.
std::vector<Hotword> visibleHotwords(const TermMemoryDocument& document);

}  // namespace quillon
