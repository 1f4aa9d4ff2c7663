#pragma once
// One entry of the local history: a delivered dictation or an answered quick question.
#include <optional>
#include <string>

#include "base/JsonFwd.h"
#include "base/Date.h"
#include "base/Uuid.h"
#include "storage/DataDirectory.h"

namespace quillon {

enum class HistoryKind { dictation, quickQA };

std::string_view historyKindName(HistoryKind kind);

struct HistoryEntry {
    Uuid id;
    Date date;
    std::string raw;   // the unpolished text; for a quick answer the spoken question
    std::string text;  // the delivered text; for a quick answer the answer
    std::string app;
    std::optional<double> duration;   // seconds
    std::optional<HistoryKind> kind;  // absent counts as dictation
    std::optional<SyncMeta> sync;

    bool isDictation() const { return !kind || *kind == HistoryKind::dictation; }
    bool isQuickQA() const { return kind && *kind == HistoryKind::quickQA; }

    // Strict: the first five fields required; an unknown kind fails. Throws DecodeError.
    static HistoryEntry fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const HistoryEntry&) const = default;
};

// The stored document: the JSON list of entries. Throws DecodeError.
std::vector<HistoryEntry> decodeHistory(const Json& j);
Json encodeHistory(const std::vector<HistoryEntry>& entries);
// The same document as text, byte for byte json::writeCompact(encodeHistory(entries)), written
// straight from the entries: every dictation rewrites the whole file on the main thread.
std::string encodeHistoryText(const std::vector<HistoryEntry>& entries);

}  // namespace quillon
