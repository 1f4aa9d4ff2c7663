/*
 * Checks the rules of a term-memory document and converts it to and from JSON. encodedForStorage
 * runs validate first and returns its error instead of bytes, whereas fromJson and toJson apply
 * none of those rules, so a decoded document still has to be validated. Parts that are not set are
 * left out of the JSON.
 */
#include "termmemory/TermMemoryDocument.h"

#include <unordered_set>
#include <vector>

#include "base/Json.h"
#include "base/Text.h"
#include "termmemory/TermMemoryJsonWriter.h"
#include "termmemory/TermMemoryText.h"

namespace quillon {

std::string TermMemoryMigrationError::logText() const {
    switch (kind) {
        case Kind::unsupportedSchemaVersion: return "unsupportedSchemaVersion(" + std::to_string(schemaVersion) + ")";
        case Kind::emptyCanonical: return "emptyCanonical(" + (entryID ? entryID->text() : std::string()) + ")";
        case Kind::duplicateID: return "duplicateID(" + (entryID ? entryID->text() : std::string()) + ")";
        case Kind::invalidWrongForm: return "invalidWrongForm(" + (entryID ? entryID->text() : std::string()) + ")";
        case Kind::invalidPayload: return "invalidPayload";
    }
    // Reached only if kind holds a value outside its enumerators. With no default in the switch, a
    // compiler can warn about a new kind that lacks a case.
    return "invalidPayload";
}

std::optional<TermMemoryMigrationError> TermMemoryDocument::validate(const std::vector<bool>* checkedBefore) const {
    if (selectedIndustryPackIDs) {
        const auto& ids = *selectedIndustryPackIDs;
        if (ids.size() > kMaxSelectedPacks) return TermMemoryMigrationError::invalidPayload();
        std::unordered_set<std::string> seen;
        for (const auto& id : ids) {
            if (text::isBlank(id)) return TermMemoryMigrationError::invalidPayload();
            if (!seen.insert(termtext::nfcKey(id)).second) return TermMemoryMigrationError::invalidPayload();
        }
    }
    if (schemaVersion != kSchemaVersion) return TermMemoryMigrationError::unsupportedSchemaVersion(schemaVersion);

    // The ids seen so far, in an open-addressed table: large documents are validated on every
    // write, and a node per id would cost more than the rest of the check.
    std::size_t capacity = 16;
    while (capacity < terms.size() * 2) capacity *= 2;
    // The capacity is a power of two, so the mask works as a modulo, and at least twice the number
    // of terms, so a probe always meets an empty slot: 20 terms give 64. The slots point into
    // terms, which must not change meanwhile.
    std::vector<const Uuid*> ids(capacity, nullptr);
    const auto insertID = [&](const Uuid& id) {
        for (std::size_t i = UuidHash{}(id) & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
            if (!ids[i]) {
                ids[i] = &id;
                return true;
            }
            if (*ids[i] == id) return false;
        }
    };
    // Flags of another length cannot be matched to entries by position, so they are ignored and
    // every entry gets the full check.
    if (checkedBefore && checkedBefore->size() != terms.size()) checkedBefore = nullptr;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const TermMemoryEntry& entry = terms[i];
        if (checkedBefore && (*checkedBefore)[i]) {
            // The id still goes into the table, so that a later entry repeating it is caught.
            if (!insertID(entry.id)) return TermMemoryMigrationError::duplicateID(entry.id);
            continue;
        }
        const std::string canonical = termtext::trimmedKey(entry.canonical);
        if (canonical.empty()) return TermMemoryMigrationError::emptyCanonical(entry.id);
        if (!insertID(entry.id)) return TermMemoryMigrationError::duplicateID(entry.id);
        for (const auto& form : entry.wrongForms) {
            const std::string wrong = termtext::trimmedKey(form);
            // Both sides are trimmed keys, so a wrong form that differs from the canonical only in
            // surrounding blanks is rejected too.
            if (wrong.empty() || wrong == canonical) return TermMemoryMigrationError::invalidWrongForm(entry.id);
        }
    }
    return std::nullopt;
}

TermMemoryResult<std::string> TermMemoryDocument::encodedForStorage() const {
    if (auto error = validate()) return *error;
    // Written directly: the same bytes as json::writeCompact(toJson()) without the tree.
    return termjson::encode(*this);
}

TermMemoryDocument TermMemoryDocument::fromJson(const Json& j) {
    json::requireObject(j, "document");
    TermMemoryDocument d;
    d.schemaVersion = json::requireInt64(j, "schema_version");
    d.revision = json::requireInt64(j, "revision");
    d.updatedAt = json::optionalDate(j, "updated_at");
    // One term that fails to decode makes the whole document fail; none is skipped.
    for (const Json& t : json::requireArray(json::requireField(j, "terms"), "terms"))
        d.terms.push_back(TermMemoryEntry::fromJson(t));
    if (json::hasValue(j, "industry_catalog"))
        d.industryCatalog = PublishedIndustryCatalog::fromJson(j.at("industry_catalog"));
    d.selectedIndustryPackIDs = json::optionalStringArray(j, "selected_industry_pack_ids");
    return d;
}

Json TermMemoryDocument::toJson() const {
    // Starts as an array so that a document without terms writes [], which fromJson requires, and
    // not null.
    Json list = Json::array();
    for (const auto& t : terms) list.push_back(t.toJson());
    Json j{{"schema_version", schemaVersion}, {"revision", revision}, {"terms", std::move(list)}};
    if (updatedAt) j["updated_at"] = json::fromDate(*updatedAt);
    if (industryCatalog) j["industry_catalog"] = industryCatalog->toJson();
    // An empty selection is still written, as an empty array, and so stays distinct from one that
    // was not set.
    if (selectedIndustryPackIDs) j["selected_industry_pack_ids"] = *selectedIndustryPackIDs;
    return j;
}

}  // namespace quillon
