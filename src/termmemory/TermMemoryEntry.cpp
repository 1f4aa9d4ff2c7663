/*
 * Converts a term entry, with its nested scope, policies and sync stamp, to and from JSON, and
 * hashes entry ids. Each enum has one table pairing stored names with values, and writing, JSON
 * reading and plain-text lookup all use it, so the directions cannot drift apart. The entry's
 * fromJson and toJson call the converters of the nested types and must agree on which keys are
 * required and which may be absent.
 */
#include "base/Json.h"
#include "termmemory/TermMemoryEntry.h"

#include <cstring>
#include <utility>

namespace quillon {
namespace {

// The names are views of string literals, which live as long as the program, so a table never
// holds a dangling name. Lookups scan the rows in order, which is cheap for so few.
template <typename E>
using Table = std::vector<std::pair<std::string_view, E>>;

// The names are stored data: changing one makes documents that already hold it unreadable. A new
// enumerator needs a row here, and nothing at compile time enforces that. The static is built
// once, even when several threads call first.
const Table<TermMemoryKind>& kindTable() {
    static const Table<TermMemoryKind> t{{"person", TermMemoryKind::person},
                                         {"project", TermMemoryKind::project},
                                         {"organization", TermMemoryKind::organization},
                                         {"product", TermMemoryKind::product},
                                         {"industry_term", TermMemoryKind::industryTerm},
                                         {"unclassified", TermMemoryKind::unclassified}};
    return t;
}

const Table<TermMemorySource>& sourceTable() {
    static const Table<TermMemorySource> t{{"explicit_user", TermMemorySource::explicitUser},
                                           {"observed_correction", TermMemorySource::observedCorrection},
                                           {"imported", TermMemorySource::imported},
                                           {"preset_pack", TermMemorySource::presetPack},
                                           {"legacy_user", TermMemorySource::legacyUser},
                                           {"legacy_auto", TermMemorySource::legacyAuto}};
    return t;
}

const Table<TermMemoryStatus>& statusTable() {
    static const Table<TermMemoryStatus> t{
        {"candidate", TermMemoryStatus::candidate},   {"provisional", TermMemoryStatus::provisional},
        {"active", TermMemoryStatus::active},         {"pinned", TermMemoryStatus::pinned},
        {"conflicted", TermMemoryStatus::conflicted}, {"paused", TermMemoryStatus::paused},
        {"revoked", TermMemoryStatus::revoked}};
    return t;
}

// "project" is also a name in kindTable; the two cannot be confused because each lookup is given
// the table of its own enum.
const Table<TermMemoryScopeKind>& scopeKindTable() {
    static const Table<TermMemoryScopeKind> t{{"global", TermMemoryScopeKind::global},
                                              {"industry", TermMemoryScopeKind::industry},
                                              {"project", TermMemoryScopeKind::project}};
    return t;
}

const Table<TermMemoryUserOverride>& overrideTable() {
    static const Table<TermMemoryUserOverride> t{{"inherit", TermMemoryUserOverride::inherit},
                                                 {"enabled", TermMemoryUserOverride::enabled},
                                                 {"disabled", TermMemoryUserOverride::disabled}};
    return t;
}

// Matches the exact spelling, case included, and returns nullopt for an unknown name, leaving the
// caller to decide what that means.
template <typename E>
std::optional<E> fromRaw(std::string_view raw, const Table<E>& table) {
    for (const auto& [name, value] : table)
        if (name == raw) return value;
    return std::nullopt;
}

}  // namespace

// The overloads are chosen by enum type, so toJson can call rawValue on each enum field without
// naming a table.
std::string_view rawValue(TermMemoryKind v) {
    return json::enumName(v, kindTable());
}
std::string_view rawValue(TermMemorySource v) {
    return json::enumName(v, sourceTable());
}
std::string_view rawValue(TermMemoryStatus v) {
    return json::enumName(v, statusTable());
}
std::string_view rawValue(TermMemoryScopeKind v) {
    return json::enumName(v, scopeKindTable());
}
std::string_view rawValue(TermMemoryUserOverride v) {
    return json::enumName(v, overrideTable());
}

// The label in what says which field is being read, for example "scope.kind"; it is passed on to
// json::asEnum along with the table.
TermMemoryKind termMemoryKindFromJson(const Json& v, std::string_view what) {
    return json::asEnum(v, kindTable(), what);
}
TermMemorySource termMemorySourceFromJson(const Json& v, std::string_view what) {
    return json::asEnum(v, sourceTable(), what);
}
TermMemoryStatus termMemoryStatusFromJson(const Json& v, std::string_view what) {
    return json::asEnum(v, statusTable(), what);
}
TermMemoryScopeKind termMemoryScopeKindFromJson(const Json& v, std::string_view what) {
    return json::asEnum(v, scopeKindTable(), what);
}
TermMemoryUserOverride termMemoryUserOverrideFromJson(const Json& v, std::string_view what) {
    return json::asEnum(v, overrideTable(), what);
}

// For names that arrive as plain text and not as a JSON value. "industry_term" gives industryTerm,
// while the enumerator's own spelling "industryTerm" gives nullopt.
std::optional<TermMemoryKind> termMemoryKindFromRaw(std::string_view raw) {
    return fromRaw(raw, kindTable());
}
std::optional<TermMemorySource> termMemorySourceFromRaw(std::string_view raw) {
    return fromRaw(raw, sourceTable());
}
std::optional<TermMemoryStatus> termMemoryStatusFromRaw(std::string_view raw) {
    return fromRaw(raw, statusTable());
}
std::optional<TermMemoryScopeKind> termMemoryScopeKindFromRaw(std::string_view raw) {
    return fromRaw(raw, scopeKindTable());
}
std::optional<TermMemoryUserOverride> termMemoryUserOverrideFromRaw(std::string_view raw) {
    return fromRaw(raw, overrideTable());
}

// Equal ids hash equally because all 16 bytes, and nothing else, go in. The two halves are read in
// the machine's byte order, so the value can differ between platforms and suits tables in memory,
// not stored data.
std::size_t UuidHash::operator()(const Uuid& u) const noexcept {
    std::uint64_t a = 0, b = 0;
    // Copied with memcpy because the byte array need not be aligned for a 64-bit read.
    std::memcpy(&a, u.bytes.data(), 8);
    std::memcpy(&b, u.bytes.data() + 8, 8);
    // splitmix64's finaliser, so that ids differing in a few bytes spread over all buckets.
    std::uint64_t h = a ^ (b * 0x9E3779B97F4A7C15ULL);
    // The shifts bring high bits down and the multiplications carry low bits up.
    // TermMemoryDocument::validate picks its slot from the low bits alone, so these must depend on
    // the whole id.
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(h ^ (h >> 31));
}

// --- scope, policies, stamp ---

std::string TermMemoryScope::sortKey() const {
    // The kind's name comes first, so scopes sort by kind and then by id: "global:" comes before
    // "project:p1". A missing id and an empty one give the same key.
    return std::string(rawValue(kind)) + ":" + id.value_or("");
}

// The id is optional for every kind, and no link between kind and id is checked here.
TermMemoryScope TermMemoryScope::fromJson(const Json& j) {
    json::requireObject(j, "scope");
    TermMemoryScope s;
    s.kind = termMemoryScopeKindFromJson(json::requireField(j, "kind"), "scope.kind");
    s.id = json::optionalString(j, "id");
    return s;
}

Json TermMemoryScope::toJson() const {
    Json j{{"kind", std::string(rawValue(kind))}};
    if (id) j["id"] = *id;
    return j;
}

// All four flags are required, with no default for a missing one, so a new flag added in the same
// way would make existing documents fail to decode.
TermMemoryPolicies TermMemoryPolicies::fromJson(const Json& j) {
    json::requireObject(j, "policies");
    TermMemoryPolicies p;
    p.asrBoost = json::requireBool(j, "asr_boost");
    p.normalize = json::requireBool(j, "normalize");
    p.protect = json::requireBool(j, "protect");
    p.t3ShadowCheck = json::requireBool(j, "t3_shadow_check");
    return p;
}

Json TermMemoryPolicies::toJson() const {
    return Json{
        {"asr_boost", asrBoost}, {"normalize", normalize}, {"protect", protect}, {"t3_shadow_check", t3ShadowCheck}};
}

// Every field is required once a stamp is present. The schema version is the stamp's own and is
// not compared with the document's.
TermMemorySyncMetadata TermMemorySyncMetadata::fromJson(const Json& j) {
    json::requireObject(j, "sync");
    TermMemorySyncMetadata s;
    s.platform = json::requireString(j, "platform");
    s.schemaVersion = json::requireInt64(j, "schema_version");
    s.updatedAt = json::requireDate(j, "updated_at");
    s.deviceID = json::requireString(j, "device_id");
    s.deleted = json::requireBool(j, "deleted");
    return s;
}

Json TermMemorySyncMetadata::toJson() const {
    return Json{{"deleted", deleted},
                {"device_id", deviceID},
                {"platform", platform},
                {"schema_version", schemaVersion},
                {"updated_at", json::fromDate(updatedAt)}};
}

// --- entry ---

TermMemoryEntry TermMemoryEntry::fromJson(const Json& j) {
    json::requireObject(j, "term");
    TermMemoryEntry e;
    e.id = json::requireUuid(j, "id");
    e.kind = termMemoryKindFromJson(json::requireField(j, "type"), "type");
    // Taken as written, even when blank; TermMemoryDocument::validate is what rejects a blank
    // canonical.
    e.canonical = json::requireString(j, "canonical");
    e.wrongForms = json::requireStringArray(j, "wrong_forms");
    e.aliases = json::requireStringArray(j, "aliases");
    e.scope = TermMemoryScope::fromJson(json::requireField(j, "scope"));
    e.status = termMemoryStatusFromJson(json::requireField(j, "status"), "status");
    e.confidence = json::optionalDouble(j, "confidence");
    e.evidenceCount = json::requireInt64(j, "evidence_count");
    e.negativeCount = json::requireInt64(j, "negative_count");
    e.policies = TermMemoryPolicies::fromJson(json::requireField(j, "policies"));
    e.source = termMemorySourceFromJson(json::requireField(j, "source"), "source");
    e.packID = json::optionalString(j, "pack_id");
    e.userOverride = termMemoryUserOverrideFromJson(json::requireField(j, "user_override"), "user_override");
    e.configVersion = json::optionalString(j, "config_version");
    e.createdAt = json::optionalDate(j, "created_at");
    e.lastUsedAt = json::optionalDate(j, "last_used_at");
    // The object must be present even when it holds no counts.
    const Json& evidence = json::requireObject(json::requireField(j, "wrong_form_evidence"), "wrong_form_evidence");
    // The forms are not matched against wrong_forms, so a count for a form outside that list
    // survives reading and writing.
    for (const auto& [form, count] : evidence.items())
        e.wrongFormEvidence[form] = json::asInt64(count, "wrong_form_evidence");
    if (json::hasValue(j, "sync")) e.sync = TermMemorySyncMetadata::fromJson(j.at("sync"));
    // Keeps three states apart: not set, false and true.
    e.legacyAuto = json::optionalBool(j, "legacy_auto");
    e.legacySource = json::optionalString(j, "legacy_source");
    return e;
}

Json TermMemoryEntry::toJson() const {
    // Starts as an object so that an entry without evidence writes {} and not null, which fromJson
    // would not accept.
    Json evidence = Json::object();
    for (const auto& [form, count] : wrongFormEvidence) evidence[form] = count;
    // These are exactly the keys fromJson requires, so they are written whatever their value. A
    // key moved between this list and the optional ones below must be moved in fromJson as well.
    Json j{{"id", json::fromUuid(id)},
           {"type", std::string(rawValue(kind))},
           {"canonical", canonical},
           {"wrong_forms", wrongForms},
           {"aliases", aliases},
           {"scope", scope.toJson()},
           {"status", std::string(rawValue(status))},
           {"evidence_count", evidenceCount},
           {"negative_count", negativeCount},
           {"policies", policies.toJson()},
           {"source", std::string(rawValue(source))},
           {"user_override", std::string(rawValue(userOverride))},
           {"wrong_form_evidence", std::move(evidence)}};
    // The tests here and below ask whether a value is set, not what it is: a confidence of 0 or a
    // legacyAuto of false is still written and reads back as set.
    if (confidence) j["confidence"] = *confidence;
    if (packID) j["pack_id"] = *packID;
    if (configVersion) j["config_version"] = *configVersion;
    if (createdAt) j["created_at"] = json::fromDate(*createdAt);
    if (lastUsedAt) j["last_used_at"] = json::fromDate(*lastUsedAt);
    if (sync) j["sync"] = sync->toJson();
    if (legacyAuto) j["legacy_auto"] = *legacyAuto;
    if (legacySource) j["legacy_source"] = *legacySource;
    return j;
}

}  // namespace quillon
