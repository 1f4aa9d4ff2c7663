#pragma once
// Turning the bytes of "dictionary.json" into a valid document, whichever form they hold:
// the current document, or the older plain array of hotwords, which is converted term by
// term. Also the one-time upgrade of an older file on disk, with its safety backup.
//
// Everything here is pure except upgradeLegacyFile, which the dictionary store drives at load.
// Other helpers of the namespace (the preset packs) live in their own headers.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/JsonFwd.h"
#include "base/Date.h"
#include "base/Uuid.h"
#include "termmemory/TermMemoryDocument.h"

namespace quillon {

struct TermMemoryMigrationResult {
    TermMemoryDocument document;
    bool migratedFromLegacyArray = false;

    bool operator==(const TermMemoryMigrationResult&) const = default;
};

namespace TermMemoryMigration {

inline constexpr std::string_view kDictionaryFileName = "dictionary.json";
inline constexpr std::string_view kLegacyBackupFileName = "dictionary-before-memory-v2.json";

// The stamp of an element of the older list; every key optional.
struct LegacySyncMetadata {
    std::optional<std::string> platform;        // "platform"
    std::optional<std::int64_t> schemaVersion;  // "schemaVersion"
    std::optional<Date> updatedAt;              // "updatedAt"
    std::optional<std::string> deviceId;        // "deviceId"
    std::optional<bool> deleted;                // "deleted"

    bool operator==(const LegacySyncMetadata&) const = default;
    static LegacySyncMetadata fromJson(const Json& j);
};

// One element of the older array (camelCase keys; only "term" is required).
struct LegacyHotword {
    std::optional<Uuid> id;
    std::string term;
    std::optional<bool> autoLearned;  // "auto"
    std::optional<std::string> pack;
    std::optional<Date> added;
    std::optional<std::vector<std::string>> wrongForms;
    std::optional<std::string> source;  // free text, e.g. "external_edit"
    std::optional<std::int64_t> evidenceCount;
    std::optional<Date> lastSeenAt;
    std::optional<std::map<std::string, std::int64_t>> wrongFormEvidence;
    std::optional<LegacySyncMetadata> sync;
    std::optional<TermMemoryKind> memoryKind;
    std::optional<TermMemoryStatus> memoryStatus;
    std::optional<TermMemorySource> memorySource;
    std::optional<TermMemoryScopeKind> memoryScopeKind;
    std::optional<std::string> memoryScopeID;
    std::optional<TermMemoryUserOverride> memoryUserOverride;

    bool operator==(const LegacyHotword&) const = default;
    // Strict: wrong types and unknown enumeration values throw DecodeError.
    static LegacyHotword fromJson(const Json& j);
};

// Reads the bytes (already opened when they were sealed) at time `now`: a document is
// decoded and validated; otherwise the older array is converted into a document of
// revision 1 updated at `now`, and validated. invalidPayload when neither form decodes;
// a validation error is passed on unchanged.
TermMemoryResult<TermMemoryMigrationResult> migrate(std::string_view bytes, Date now);

// One element of the older list as an entry (a new random id when it had none).
TermMemoryEntry convertLegacyHotword(const LegacyHotword& h);
// A stamp only when platform, schema version, time and device are all present.
std::optional<TermMemorySyncMetadata> convertLegacySync(const std::optional<LegacySyncMetadata>& s);
// The pack wins, then source "external_edit", then "auto", else a user term.
TermMemorySource inferLegacySource(const LegacyHotword& h, const std::optional<std::string>& trimmedPack);

// File operations of the upgrade; tests replace them to work in a temporary folder and to
// make a write fail.
struct UpgradeFileOps {
    std::function<bool(const std::string& path)> exists;
    // Atomic replace of the file (temporary file, fsync, rename, 0600); on failure `error`
    // says why.
    std::function<bool(const std::string& path, std::string_view bytes, std::string* error)> writeAtomic;
    // Creates the folder (and missing parents) when missing.
    std::function<void(const std::string& directory)> ensureDirectory;
    // Sealed bytes, or nothing when sealing is not possible (the plain bytes are written then).
    std::function<std::optional<std::string>(std::string_view plain)> seal;

    // files::exists, files::writeFileAtomic, files::ensureDirectory and DataCrypto::encrypt.
    static UpgradeFileOps system();
};

enum class LegacyUpgradeOutcome {
    upgraded,  // backup present (kept or newly written) and the document written over the file
    deferred,  // backup, encoding or the write failed: the older file is untouched where it matters;
               // the caller must refuse every write until the next start
};

// The one-time upgrade after migrate() converted an older array: write the backup
// (the read plain bytes, sealed) unless it already exists, then write the converted
// document over the dictionary file. The backup must be on disk before the dictionary is
// replaced, so a failed backup writes nothing else. Logs
// "[memory] dictionary_migration=PASS ..." or "...=DEFERRED backup_or_write_failed=true".
LegacyUpgradeOutcome upgradeLegacyFile(const TermMemoryDocument& converted, std::string_view plainBytesRead,
                                       const std::string& dictionaryPath, const std::string& backupPath,
                                       const UpgradeFileOps& ops = UpgradeFileOps::system());

}  // namespace TermMemoryMigration
}  // namespace quillon
