#pragma once
// The term-memory document: the whole content of "dictionary.json" (schema 2). Deleted
// terms stay in it as tombstones. Validation guards every use and every write: nothing
// invalid is compiled or stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Date.h"
#include "base/JsonFwd.h"
#include "base/Result.h"
#include "base/Uuid.h"
#include "termmemory/PublishedIndustryCatalog.h"
#include "termmemory/TermMemoryEntry.h"

namespace quillon {

// Why a document (or an older list) cannot be used. Carries no user text: the dictionary
// store shows its own messages.
struct TermMemoryMigrationError {
    enum class Kind {
        unsupportedSchemaVersion,  // payload: schemaVersion
        emptyCanonical,            // payload: entryID
        duplicateID,               // payload: entryID (the second occurrence)
        invalidWrongForm,          // payload: entryID
        invalidPayload,            // neither form decodes, or the pack selection is invalid
    };
    Kind kind = Kind::invalidPayload;
    std::int64_t schemaVersion = 0;
    std::optional<Uuid> entryID;

    static TermMemoryMigrationError unsupportedSchemaVersion(std::int64_t v) {
        return {Kind::unsupportedSchemaVersion, v, {}};
    }
    static TermMemoryMigrationError emptyCanonical(Uuid id) { return {Kind::emptyCanonical, 0, id}; }
    static TermMemoryMigrationError duplicateID(Uuid id) { return {Kind::duplicateID, 0, id}; }
    static TermMemoryMigrationError invalidWrongForm(Uuid id) { return {Kind::invalidWrongForm, 0, id}; }
    static TermMemoryMigrationError invalidPayload() { return {Kind::invalidPayload, 0, {}}; }

    bool operator==(const TermMemoryMigrationError&) const = default;
    // For log lines only, e.g. "duplicateID(0A1B...)".
    std::string logText() const;
};

// A value or the validation error that prevented it.
template <typename T>
using TermMemoryResult = Result<T, TermMemoryMigrationError>;

struct TermMemoryDocument {
    static constexpr std::int64_t kSchemaVersion = 2;
    static constexpr std::size_t kMaxSelectedPacks = 3;

    std::int64_t schemaVersion = kSchemaVersion;                      // "schema_version"
    std::int64_t revision = 0;                                        // "revision": +1 on every write
    std::optional<Date> updatedAt;                                    // "updated_at"
    std::vector<TermMemoryEntry> terms;                               // "terms", stored order
    std::optional<PublishedIndustryCatalog> industryCatalog;          // "industry_catalog"
    std::optional<std::vector<std::string>> selectedIndustryPackIDs;  // "selected_industry_pack_ids"

    bool operator==(const TermMemoryDocument&) const = default;

    // Schema 2, revision 0, nothing else.
    static TermMemoryDocument empty() { return {}; }

    // Checks, in this order: the pack selection (at most three, none blank, no two
    // canonically equal -> invalidPayload); schema 2 (unsupportedSchemaVersion); then per
    // entry in order: canonical not blank (emptyCanonical), id not seen before (duplicateID),
    // every wrong form not blank and not canonically equal to the trimmed canonical
    // (invalidWrongForm). Returns the first failure, nothing when the document is valid.
    // Entries that `checkedBefore` marks were part of a valid document with the same canonical
    // and wrong forms: only their ids are checked.
    std::optional<TermMemoryMigrationError> validate(const std::vector<bool>* checkedBefore = nullptr) const;

    // Validates, then the compact JSON bytes with keys sorted at every level.
    TermMemoryResult<std::string> encodedForStorage() const;

    // Strict decoding of the JSON object; throws DecodeError. No validation.
    static TermMemoryDocument fromJson(const Json& j);
    // The JSON form without validation (tests and tools; writes use encodedForStorage).
    Json toJson() const;
};

}  // namespace quillon
