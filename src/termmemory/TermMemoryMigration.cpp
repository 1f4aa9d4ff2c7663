/*
 * Reads stored dictionary bytes in either form and moves an older list to the current form on
 * disk. migrate() parses once, tries the document and then the list, and validates whichever it
 * gets. List elements are decoded leniently about missing fields, then convertLegacyHotword()
 * fills the gaps from the pack, the source and the auto flag. upgradeLegacyFile() takes the
 * converted document together with the bytes it was read from, and replaces the dictionary only
 * once a backup exists.
 */
#include "termmemory/TermMemoryMigration.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Text.h"
#include "storage/AppLog.h"
#include "storage/DataCrypto.h"
#include "termmemory/HotwordFields.h"

namespace quillon::TermMemoryMigration {
namespace {

// Nothing means "not this form", which lets migrate() try the other one. Both the decoders' own
// error and the JSON library's exceptions are turned into that answer.
std::optional<TermMemoryDocument> decodeDocument(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    try {
        return TermMemoryDocument::fromJson(j);
    } catch (const DecodeError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// All or nothing: one bad element rejects the whole list, so no term is lost unnoticed. An empty
// array decodes to an empty list, which is not a failure.
std::optional<std::vector<LegacyHotword>> decodeLegacyArray(const Json& j) {
    if (!j.is_array()) return std::nullopt;
    try {
        std::vector<LegacyHotword> out;
        out.reserve(j.size());
        for (const Json& e : j) out.push_back(LegacyHotword::fromJson(e));
        return out;
    } catch (const DecodeError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// Missing keys stay empty here; convertLegacySync() decides whether the stamp is complete enough
// to keep.
LegacySyncMetadata LegacySyncMetadata::fromJson(const Json& j) {
    json::requireObject(j, "sync");
    LegacySyncMetadata s;
    s.platform = json::optionalString(j, "platform");
    s.schemaVersion = json::optionalInt64(j, "schemaVersion");
    s.updatedAt = json::optionalDate(j, "updatedAt");
    s.deviceId = json::optionalString(j, "deviceId");
    s.deleted = json::optionalBool(j, "deleted");
    return s;
}

LegacyHotword LegacyHotword::fromJson(const Json& j) {
    json::requireObject(j, "hotword");
    LegacyHotword h;
    h.id = json::optionalUuid(j, "id");
    h.term = json::requireString(j, "term");
    h.autoLearned = json::optionalBool(j, "auto");
    hotwordfields::decodeShared(j, h);
    return h;
}

TermMemorySource inferLegacySource(const LegacyHotword& h, const std::optional<std::string>& trimmedPack) {
    // Presence of the pack counts, even if trimming left it empty. The order matters when several
    // signs are present: without a pack, "external_edit" with the auto flag set gives
    // observedCorrection, not legacyAuto.
    if (trimmedPack) return TermMemorySource::presetPack;
    if (h.source && *h.source == "external_edit") return TermMemorySource::observedCorrection;
    if (h.autoLearned.value_or(false)) return TermMemorySource::legacyAuto;
    return TermMemorySource::legacyUser;
}

std::optional<TermMemorySyncMetadata> convertLegacySync(const std::optional<LegacySyncMetadata>& s) {
    // The new stamp has no optional fields, so a partial one is dropped rather than filled with
    // invented values. Only a missing `deleted` has a default, false.
    if (!s || !s->platform || !s->schemaVersion || !s->updatedAt || !s->deviceId) return std::nullopt;
    return TermMemorySyncMetadata{*s->platform, *s->schemaVersion, *s->updatedAt, *s->deviceId,
                                  s->deleted.value_or(false)};
}

// Explicit memory fields of the element win; the pack, source and auto flag only supply defaults
// for those that are absent.
TermMemoryEntry convertLegacyHotword(const LegacyHotword& h) {
    std::optional<std::string> trimmedPack;
    if (h.pack) trimmedPack = text::trim(*h.pack);

    TermMemoryEntry e;
    // A fresh random id makes two conversions of the same id-less element differ, so their results
    // cannot be compared for equality.
    e.id = h.id ? *h.id : Uuid::random();
    e.kind = h.memoryKind.value_or(TermMemoryKind::unclassified);
    e.canonical = text::trim(h.term);
    if (h.wrongForms) {
        // Nothing is dropped here: a blank form must fail validation rather than vanish.
        for (const auto& form : *h.wrongForms) e.wrongForms.push_back(text::trim(form));
    }
    // With pack " AI " and no explicit scope, the term gets kind industry and id "AI"; with
    // neither, it is global and has no id.
    e.scope.kind =
        h.memoryScopeKind.value_or(trimmedPack ? TermMemoryScopeKind::industry : TermMemoryScopeKind::global);
    e.scope.id = h.memoryScopeID ? h.memoryScopeID : trimmedPack;
    e.source = h.memorySource.value_or(inferLegacySource(h, trimmedPack));
    // Reads e.source, so the source must be set first. A plain user term becomes pinned, while an
    // auto-learned one becomes active.
    e.status = h.memoryStatus.value_or(e.source == TermMemorySource::legacyUser ? TermMemoryStatus::pinned
                                                                                : TermMemoryStatus::active);
    // A missing or negative count becomes 0, so -3 is stored as 0.
    e.evidenceCount = std::max<std::int64_t>(h.evidenceCount.value_or(0), 0);
    e.negativeCount = 0;
    // Values follow the field order: asrBoost, normalize, protect, t3ShadowCheck. Normalising is
    // switched on only when there are wrong forms to correct, so this must come after they are
    // copied.
    e.policies = TermMemoryPolicies{true, !e.wrongForms.empty(), true, true};
    e.packID = trimmedPack;
    e.userOverride =
        h.memoryUserOverride.value_or(trimmedPack ? TermMemoryUserOverride::inherit : TermMemoryUserOverride::enabled);
    e.createdAt = h.added;
    e.lastUsedAt = h.lastSeenAt;
    if (h.wrongFormEvidence) e.wrongFormEvidence = *h.wrongFormEvidence;
    e.sync = convertLegacySync(h.sync);
    // The original flag and source text are kept beside the inferred source, which cannot be
    // turned back into them.
    e.legacyAuto = h.autoLearned;
    e.legacySource = h.source;
    return e;
}

TermMemoryResult<TermMemoryMigrationResult> migrate(std::string_view bytes, Date now) {
    auto parsed = json::parse(bytes);
    if (!parsed) return TermMemoryMigrationError::invalidPayload();

    if (auto document = decodeDocument(*parsed)) {
        // An object that decodes but fails validation ends here with its own error; it is not
        // tried as a list.
        if (auto error = document->validate()) return *error;
        return TermMemoryMigrationResult{std::move(*document), false};
    }

    auto legacy = decodeLegacyArray(*parsed);
    // Also reached by an object that failed to decode, since the list decoder accepts arrays only.
    if (!legacy) return TermMemoryMigrationError::invalidPayload();

    TermMemoryDocument document;
    document.schemaVersion = TermMemoryDocument::kSchemaVersion;
    document.revision = 1;
    document.updatedAt = now;
    document.terms.reserve(legacy->size());
    for (const auto& h : *legacy) document.terms.push_back(convertLegacyHotword(h));
    if (auto error = document.validate()) return *error;
    return TermMemoryMigrationResult{std::move(document), true};
}

UpgradeFileOps UpgradeFileOps::system() {
    UpgradeFileOps ops;
    ops.exists = [](const std::string& path) { return files::exists(path); };
    ops.writeAtomic = [](const std::string& path, std::string_view bytes, std::string* error) {
        return files::writeFileAtomic(path, bytes, error);
    };
    // Reports no result, so the upgrade learns of a missing folder only through the write that
    // follows.
    ops.ensureDirectory = [](const std::string& directory) { files::ensureDirectory(directory); };
    ops.seal = [](std::string_view plain) { return DataCrypto::encrypt(plain); };
    return ops;
}

LegacyUpgradeOutcome upgradeLegacyFile(const TermMemoryDocument& converted, std::string_view plainBytesRead,
                                       const std::string& dictionaryPath, const std::string& backupPath,
                                       const UpgradeFileOps& ops) {
    const auto sealedOrPlain = [&](std::string_view plain) {
        // `seal` may be left unset, which counts as sealing not being possible. The other three
        // operations are called unchecked and must be set.
        auto sealed = ops.seal ? ops.seal(plain) : std::nullopt;
        return sealed ? std::move(*sealed) : std::string(plain);
    };
    const auto deferred = [](const std::string& file, const std::string& error) {
        AppLog::write("[memory] dictionary_migration=DEFERRED backup_or_write_failed=true file=" + file +
                      " error=" + error);
        return LegacyUpgradeOutcome::deferred;
    };

    std::string error;
    // An existing backup is never overwritten. If an earlier run saved it but failed on the
    // dictionary, the retry keeps that first copy.
    if (!ops.exists(backupPath)) {
        ops.ensureDirectory(files::parentDirectory(backupPath));
        if (!ops.writeAtomic(backupPath, sealedOrPlain(plainBytesRead), &error)) return deferred(backupPath, error);
    }

    auto encoded = converted.encodedForStorage();
    // A failure here leaves the new backup in place and the dictionary file unwritten.
    if (!encoded) return deferred(dictionaryPath, "encode: " + encoded.error().logText());

    ops.ensureDirectory(files::parentDirectory(dictionaryPath));
    if (!ops.writeAtomic(dictionaryPath, sealedOrPlain(encoded.value()), &error))
        return deferred(dictionaryPath, error);

    // The backup flag holds on both paths, whether the copy was found or just written.
    AppLog::write("[memory] dictionary_migration=PASS from=legacy_array terms=" +
                  std::to_string(converted.terms.size()) + " backup=true");
    return LegacyUpgradeOutcome::upgraded;
}

}  // namespace quillon::TermMemoryMigration
