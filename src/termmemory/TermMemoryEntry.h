#pragma once
// One term of the user's term memory, with its enumerations and small records, and the
// exact JSON form each of them has inside "dictionary.json".
//
// JSON rules: snake_case keys, the kind under "type", optional fields omitted when absent
// (null reads as absent), dates as seconds since 2001, UUIDs in upper case (read in any
// case), enumerations as their raw values (an unknown value rejects the document), no
// defaults for required keys. Decoders throw DecodeError; unknown keys are ignored.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/JsonFwd.h"
#include "base/Date.h"
#include "base/Uuid.h"

namespace quillon {

enum class TermMemoryKind { person, project, organization, product, industryTerm, unclassified };
enum class TermMemorySource { explicitUser, observedCorrection, imported, presetPack, legacyUser, legacyAuto };
enum class TermMemoryStatus { candidate, provisional, active, pinned, conflicted, paused, revoked };
enum class TermMemoryScopeKind { global, industry, project };
enum class TermMemoryUserOverride { inherit, enabled, disabled };

// Raw values ("industry_term", "explicit_user", ...).
std::string_view rawValue(TermMemoryKind v);
std::string_view rawValue(TermMemorySource v);
std::string_view rawValue(TermMemoryStatus v);
std::string_view rawValue(TermMemoryScopeKind v);
std::string_view rawValue(TermMemoryUserOverride v);

// Strict enumeration decoding of a JSON value: an unknown raw value throws DecodeError.
// `what` names the field in the error.
TermMemoryKind termMemoryKindFromJson(const Json& v, std::string_view what = "type");
TermMemorySource termMemorySourceFromJson(const Json& v, std::string_view what = "source");
TermMemoryStatus termMemoryStatusFromJson(const Json& v, std::string_view what = "status");
TermMemoryScopeKind termMemoryScopeKindFromJson(const Json& v, std::string_view what = "kind");
TermMemoryUserOverride termMemoryUserOverrideFromJson(const Json& v, std::string_view what = "user_override");

// Nothing for an unknown raw value.
std::optional<TermMemoryKind> termMemoryKindFromRaw(std::string_view raw);
std::optional<TermMemorySource> termMemorySourceFromRaw(std::string_view raw);
std::optional<TermMemoryStatus> termMemoryStatusFromRaw(std::string_view raw);
std::optional<TermMemoryScopeKind> termMemoryScopeKindFromRaw(std::string_view raw);
std::optional<TermMemoryUserOverride> termMemoryUserOverrideFromRaw(std::string_view raw);

// Hash of an entry id for unordered containers: ids are looked up once per term on every
// write, where ordered containers spend their time comparing 16-byte keys.
struct UuidHash {
    std::size_t operator()(const Uuid& u) const noexcept;
};

// Where a term applies; for an industry scope `id` is the pack id.
struct TermMemoryScope {
    TermMemoryScopeKind kind = TermMemoryScopeKind::global;
    std::optional<std::string> id;

    bool operator==(const TermMemoryScope&) const = default;
    // Kind raw value, ':', then the id or nothing: "global:", "industry:AI".
    std::string sortKey() const;

    static TermMemoryScope fromJson(const Json& j);  // {"kind", "id"?}
    Json toJson() const;
};

// Which compiled projection the term feeds.
struct TermMemoryPolicies {
    bool asrBoost = true;       // "asr_boost": recognition hotwords
    bool normalize = false;     // "normalize": the T1 correction map
    bool protect = true;        // "protect": the rewrite context
    bool t3ShadowCheck = true;  // "t3_shadow_check": the shadow check's protected terms

    bool operator==(const TermMemoryPolicies&) const = default;
    static TermMemoryPolicies fromJson(const Json& j);  // all four keys required
    Json toJson() const;
};

// The synchronisation stamp of an entry; all five keys are required when it is present.
struct TermMemorySyncMetadata {
    std::string platform;            // "platform"
    std::int64_t schemaVersion = 2;  // "schema_version"
    Date updatedAt;                  // "updated_at"
    std::string deviceID;            // "device_id"
    bool deleted = false;            // "deleted": true marks a tombstone

    bool operator==(const TermMemorySyncMetadata&) const = default;
    static TermMemorySyncMetadata fromJson(const Json& j);
    Json toJson() const;
};

struct TermMemoryEntry {
    Uuid id;                                                                // "id"
    TermMemoryKind kind = TermMemoryKind::unclassified;                     // "type"
    std::string canonical;                                                  // "canonical"
    std::vector<std::string> wrongForms;                                    // "wrong_forms"
    std::vector<std::string> aliases;                                       // "aliases"
    TermMemoryScope scope;                                                  // "scope"
    TermMemoryStatus status = TermMemoryStatus::pinned;                     // "status"
    std::optional<double> confidence;                                       // "confidence"
    std::int64_t evidenceCount = 0;                                         // "evidence_count"
    std::int64_t negativeCount = 0;                                         // "negative_count"
    TermMemoryPolicies policies;                                            // "policies"
    TermMemorySource source = TermMemorySource::explicitUser;               // "source"
    std::optional<std::string> packID;                                      // "pack_id"
    TermMemoryUserOverride userOverride = TermMemoryUserOverride::enabled;  // "user_override"
    std::optional<std::string> configVersion;                               // "config_version"
    std::optional<Date> createdAt;                                          // "created_at"
    std::optional<Date> lastUsedAt;                                         // "last_used_at"
    std::map<std::string, std::int64_t> wrongFormEvidence;                  // "wrong_form_evidence"
    std::optional<TermMemorySyncMetadata> sync;                             // "sync"
    std::optional<bool> legacyAuto;                                         // "legacy_auto"
    std::optional<std::string> legacySource;                                // "legacy_source"

    bool operator==(const TermMemoryEntry&) const = default;

    // Deleted: status revoked, or a stamp marked deleted. Kept in the file, never shown or compiled.
    bool isTombstone() const { return status == TermMemoryStatus::revoked || (sync && sync->deleted); }

    static TermMemoryEntry fromJson(const Json& j);
    Json toJson() const;
};

}  // namespace quillon
