/*
 * Maps a term between its three shapes: the stored document entry, the page-level word and the
 * word's JSON. Entries become words through fromEntry, travel as JSON, and return through toEntry,
 * which takes most values from the word first, then from the previous entry, then from a default.
 * What the word cannot carry survives an edit only if the caller passes that previous entry.
 * Nothing here keeps state between calls.
 */
#include "termmemory/Hotword.h"

#include <algorithm>

#include "base/Json.h"
#include "base/Text.h"
#include "termmemory/HotwordFields.h"
#include "termmemory/TermMemoryText.h"

namespace quillon {

namespace {

// Absent stays absent, so toEntry can tell a pack term from the user's own by presence alone.
std::optional<std::string> trimmedPack(const std::optional<std::string>& pack) {
    if (!pack) return std::nullopt;
    return text::trim(*pack);
}

}  // namespace

// Read from a default-constructed SyncMeta, so new stamps and that type's default cannot drift
// apart.
std::string termMemoryStampPlatform() {
    return SyncMeta{}.platform;
}

bool Hotword::isPaused() const {
    // An absent optional equals neither value, so a word carrying no status and no override is not
    // paused.
    return memoryStatus == TermMemoryStatus::paused || memoryUserOverride == TermMemoryUserOverride::disabled;
}

// The order decides: a word with a pack is presetPack even when its source says "external_edit",
// and the auto flag counts only after both checks fail.
TermMemorySource Hotword::termMemorySource() const {
    if (pack) return TermMemorySource::presetPack;
    if (source == "external_edit" || source == "explicit_history_correction")
        return TermMemorySource::observedCorrection;
    if (autoLearned) return TermMemorySource::legacyAuto;
    return TermMemorySource::explicitUser;
}

std::vector<std::string> Hotword::cleanedWrongForms(const std::vector<std::string>& forms, std::string_view canonical) {
    std::vector<std::string> out;
    if (forms.empty()) return out;
    // Keys serve only for comparing; the output keeps the trimmed spelling. With canonical
    // "Kubernetes", the forms " kube ", "kube" and "Kubernetes" give just "kube".
    const std::string canonicalKey = termtext::trimmedKey(canonical);
    std::vector<std::string> seenKeys;
    for (const auto& form : forms) {
        std::string trimmed = text::trim(form);
        if (trimmed.empty()) continue;
        std::string key = termtext::nfcKey(trimmed);
        if (key == canonicalKey) continue;
        if (std::find(seenKeys.begin(), seenKeys.end(), key) != seenKeys.end()) continue;
        seenKeys.push_back(std::move(key));
        out.push_back(std::move(trimmed));
    }
    return out;
}

std::optional<Hotword> Hotword::fromEntry(const TermMemoryEntry& e) {
    if (e.isTombstone()) return std::nullopt;
    Hotword h;
    h.id = e.id;
    h.term = e.canonical;
    // Two sources fold into this one flag; memorySource below keeps the exact one, so toEntry can
    // restore it.
    h.autoLearned = e.source == TermMemorySource::observedCorrection || e.source == TermMemorySource::legacyAuto;
    h.pack = e.packID;
    h.added = e.createdAt;
    if (!e.wrongForms.empty()) h.wrongForms = e.wrongForms;
    h.source = e.legacySource ? *e.legacySource : std::string(rawValue(e.source));
    h.evidenceCount = e.evidenceCount;
    h.lastSeenAt = e.lastUsedAt;
    if (!e.wrongFormEvidence.empty()) h.wrongFormEvidence = e.wrongFormEvidence;
    if (e.sync) {
        SyncMeta s;
        s.platform = e.sync->platform;
        s.schemaVersion = e.sync->schemaVersion;
        s.updatedAt = e.sync->updatedAt;
        s.deviceId = e.sync->deviceID;
        s.deleted = e.sync->deleted;
        h.sync = s;
    }
    h.memoryKind = e.kind;
    h.memoryStatus = e.status;
    h.memorySource = e.source;
    h.memoryScopeKind = e.scope.kind;
    h.memoryScopeID = e.scope.id;
    h.memoryUserOverride = e.userOverride;
    return h;
}

// With no previous entry, a bare manual term becomes unclassified, global, explicitUser, pinned
// and enabled; the same term with a pack becomes industryTerm, industry, presetPack, pinned and
// inherit.
TermMemoryEntry Hotword::toEntry(const TermMemoryEntry* prev, Date now) const {
    const auto packTrimmed = trimmedPack(pack);
    TermMemoryEntry e;
    e.id = id;
    e.kind = memoryKind    ? *memoryKind
             : prev        ? prev->kind
             : packTrimmed ? TermMemoryKind::industryTerm
                           : TermMemoryKind::unclassified;
    e.canonical = text::trim(term);
    // No fallback to the previous entry here: fromEntry shows an empty list as absent, so absent
    // has to mean that there are no wrong forms.
    if (wrongForms) e.wrongForms = cleanedWrongForms(*wrongForms, term);
    // The word has no field for aliases, confidence, negativeCount or configVersion, so these come
    // from the previous entry alone.
    if (prev) e.aliases = prev->aliases;
    e.scope.kind = memoryScopeKind ? *memoryScopeKind
                   : prev          ? prev->scope.kind
                   : packTrimmed   ? TermMemoryScopeKind::industry
                                   : TermMemoryScopeKind::global;
    // An absent id does not clear the earlier one; the pack is used only when the previous entry
    // has no id either.
    if (memoryScopeID)
        e.scope.id = memoryScopeID;
    else if (prev && prev->scope.id)
        e.scope.id = prev->scope.id;
    else
        e.scope.id = packTrimmed;
    e.source = memorySource ? *memorySource : prev ? prev->source : termMemorySource();
    // Needs e.source settled first: without a stated or previous status, an observed correction
    // starts provisional and any other source pinned.
    e.status = memoryStatus                                       ? *memoryStatus
               : prev                                             ? prev->status
               : e.source == TermMemorySource::observedCorrection ? TermMemoryStatus::provisional
                                                                  : TermMemoryStatus::pinned;
    if (prev) e.confidence = prev->confidence;
    // Negative counts are raised to zero, so -3 is stored as 0.
    e.evidenceCount = std::max<std::int64_t>(0, evidenceCount ? *evidenceCount : prev ? prev->evidenceCount : 0);
    e.negativeCount = prev ? prev->negativeCount : 0;
    // Rebuilt on each call, not inherited. The second flag needs the cleaned list: a word whose
    // only wrong form equals its term gets false.
    e.policies = TermMemoryPolicies{true, !e.wrongForms.empty(), true, true};
    e.packID = packTrimmed;
    e.userOverride = memoryUserOverride ? *memoryUserOverride
                     : prev             ? prev->userOverride
                     : packTrimmed      ? TermMemoryUserOverride::inherit
                                        : TermMemoryUserOverride::enabled;
    if (prev) e.configVersion = prev->configVersion;
    e.createdAt = added ? added : (prev && prev->createdAt) ? prev->createdAt : std::optional<Date>(now);
    e.lastUsedAt = lastSeenAt ? lastSeenAt : prev ? prev->lastUsedAt : std::nullopt;
    // Unlike wrongForms, an absent map keeps the previous counts; only a present, empty map clears
    // them.
    if (wrongFormEvidence)
        e.wrongFormEvidence = *wrongFormEvidence;
    else if (prev)
        e.wrongFormEvidence = prev->wrongFormEvidence;

    // Platform, schema version and device stay those of the existing stamp, so an edit on another
    // device does not take over the origin.
    TermMemorySyncMetadata stamp;
    if (sync) {
        stamp.platform = sync->platform;
        stamp.schemaVersion = sync->schemaVersion;
        stamp.deviceID = sync->deviceId;
    } else if (prev && prev->sync) {
        stamp.platform = prev->sync->platform;
        stamp.schemaVersion = prev->sync->schemaVersion;
        stamp.deviceID = prev->sync->deviceID;
    } else {
        stamp.platform = termMemoryStampPlatform();
        stamp.schemaVersion = TermMemoryDocument::kSchemaVersion;
        stamp.deviceID = deviceIdentifier();
    }
    // The word's own updatedAt and deleted are ignored: the result is always a live entry changed
    // at `now`.
    stamp.updatedAt = now;
    stamp.deleted = false;
    e.sync = stamp;
    e.legacyAuto = autoLearned;
    e.legacySource = source;
    return e;
}

Json Hotword::toJson() const {
    Json j = Json::object();
    j["id"] = id.text();
    j["term"] = term;
    j["auto"] = autoLearned;
    if (pack) j["pack"] = *pack;
    if (added) j["added"] = json::fromDate(*added);
    if (wrongForms) j["wrongForms"] = *wrongForms;
    if (source) j["source"] = *source;
    if (evidenceCount) j["evidenceCount"] = *evidenceCount;
    if (lastSeenAt) j["lastSeenAt"] = json::fromDate(*lastSeenAt);
    if (wrongFormEvidence) j["wrongFormEvidence"] = *wrongFormEvidence;
    if (sync) j["sync"] = sync->toJson();
    if (memoryKind) j["memoryKind"] = rawValue(*memoryKind);
    if (memoryStatus) j["memoryStatus"] = rawValue(*memoryStatus);
    if (memorySource) j["memorySource"] = rawValue(*memorySource);
    if (memoryScopeKind) j["memoryScopeKind"] = rawValue(*memoryScopeKind);
    if (memoryScopeID) j["memoryScopeID"] = *memoryScopeID;
    if (memoryUserOverride) j["memoryUserOverride"] = rawValue(*memoryUserOverride);
    return j;
}

Hotword Hotword::fromJson(const Json& j) {
    json::requireObject(j, "hotword");
    Hotword h;
    h.id = json::requireUuid(j, "id");
    h.term = json::requireString(j, "term");
    h.autoLearned = json::requireBool(j, "auto");
    // A new optional field must be added to this shared decoder as well as to toJson, or it is
    // lost on the way back.
    hotwordfields::decodeShared(j, h);
    return h;
}

std::vector<Hotword> visibleHotwords(const TermMemoryDocument& document) {
    std::vector<Hotword> words;
    // An upper bound, since fromEntry yields nothing for some entries.
    words.reserve(document.terms.size());
    for (const auto& entry : document.terms)
        if (auto h = Hotword::fromEntry(entry)) words.push_back(std::move(*h));
    return words;
}

}  // namespace quillon
