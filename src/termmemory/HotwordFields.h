#pragma once
// Decoding of the camelCase fields that a page-level word and an element of the older
// hotword list have in common, from "pack" on. Each record keeps its own rules for "id",
// "term" and "auto", and its stamp is decoded by the stamp type's own fromJson. Strict:
// throws DecodeError.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/JsonFwd.h"
#include "termmemory/TermMemoryEntry.h"

namespace quillon::hotwordfields {

template <typename E>
std::optional<E> optionalEnum(const Json& j, std::string_view key, E (*decode)(const Json&, std::string_view)) {
    if (!json::hasValue(j, key)) return std::nullopt;
    return decode(j.at(std::string(key)), key);
}

inline std::optional<std::map<std::string, std::int64_t>> optionalCountMap(const Json& j, std::string_view key) {
    if (!json::hasValue(j, key)) return std::nullopt;
    const Json& m = json::requireObject(j.at(std::string(key)), key);
    std::map<std::string, std::int64_t> out;
    for (const auto& [form, count] : m.items()) out[form] = json::asInt64(count, key);
    return out;
}

template <typename Word>
void decodeShared(const Json& j, Word& h) {
    using Stamp = typename decltype(h.sync)::value_type;
    h.pack = json::optionalString(j, "pack");
    h.added = json::optionalDate(j, "added");
    h.wrongForms = json::optionalStringArray(j, "wrongForms");
    h.source = json::optionalString(j, "source");
    h.evidenceCount = json::optionalInt64(j, "evidenceCount");
    h.lastSeenAt = json::optionalDate(j, "lastSeenAt");
    h.wrongFormEvidence = optionalCountMap(j, "wrongFormEvidence");
    if (json::hasValue(j, "sync")) h.sync = Stamp::fromJson(j.at("sync"));
    h.memoryKind = optionalEnum<TermMemoryKind>(j, "memoryKind", termMemoryKindFromJson);
    h.memoryStatus = optionalEnum<TermMemoryStatus>(j, "memoryStatus", termMemoryStatusFromJson);
    h.memorySource = optionalEnum<TermMemorySource>(j, "memorySource", termMemorySourceFromJson);
    h.memoryScopeKind = optionalEnum<TermMemoryScopeKind>(j, "memoryScopeKind", termMemoryScopeKindFromJson);
    h.memoryScopeID = json::optionalString(j, "memoryScopeID");
    h.memoryUserOverride =
        optionalEnum<TermMemoryUserOverride>(j, "memoryUserOverride", termMemoryUserOverrideFromJson);
}

}  // namespace quillon::hotwordfields
