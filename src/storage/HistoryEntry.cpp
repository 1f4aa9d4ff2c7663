/*
 * Converts history entries to and from JSON. Reading goes through a JSON tree; writing exists
 * twice, as a tree in encodeHistory() and as direct text in encodeHistoryText(), and both must
 * yield the same bytes. A field added to toJson() therefore also needs its place in the matching
 * write() function, under the same condition for being left out.
 */
#include "base/Json.h"
#include "storage/HistoryEntry.h"

#include "base/JsonWriter.h"

namespace quillon {
namespace {

// Serves both directions, writing through historyKindName() and reading in fromJson(), so the
// stored names cannot drift apart.
const std::vector<std::pair<std::string_view, HistoryKind>>& kindTable() {
    static const std::vector<std::pair<std::string_view, HistoryKind>> table{{"dictation", HistoryKind::dictation},
                                                                             {"quickQA", HistoryKind::quickQA}};
    return table;
}

}  // namespace

std::string_view historyKindName(HistoryKind kind) {
    return json::enumName(kind, kindTable());
}

HistoryEntry HistoryEntry::fromJson(const Json& j) {
    json::requireObject(j, "history entry");
    HistoryEntry e;
    e.id = json::requireUuid(j, "id");
    e.date = json::requireDate(j, "date");
    e.raw = json::requireString(j, "raw");
    e.text = json::requireString(j, "text");
    e.app = json::requireString(j, "app");
    e.duration = json::optionalDouble(j, "duration");
    // A missing kind stays absent instead of becoming dictation, so writing the entry again does
    // not add the key.
    if (json::hasValue(j, "kind")) e.kind = json::asEnum(j.at("kind"), kindTable(), "kind");
    if (json::hasValue(j, "sync")) e.sync = SyncMeta::fromJson(j.at("sync"));
    return e;
}

Json HistoryEntry::toJson() const {
    Json j = Json::object();
    j["id"] = json::fromUuid(id);
    j["date"] = json::fromDate(date);
    j["raw"] = raw;
    j["text"] = text;
    j["app"] = app;
    if (duration) j["duration"] = *duration;
    if (kind) j["kind"] = std::string(historyKindName(*kind));
    if (sync) j["sync"] = sync->toJson();
    return j;
}

std::vector<HistoryEntry> decodeHistory(const Json& j) {
    std::vector<HistoryEntry> out;
    // No entry is skipped: one that fails to decode makes the whole list fail.
    for (const auto& item : json::requireArray(j, "history")) out.push_back(HistoryEntry::fromJson(item));
    return out;
}

Json encodeHistory(const std::vector<HistoryEntry>& entries) {
    Json j = Json::array();
    for (const auto& e : entries) j.push_back(e.toJson());
    return j;
}

namespace {

// Keys in byte order, as the tree keeps them.
void write(json::Writer& w, const SyncMeta& s) {
    w.beginObject();
    w.key("deleted");
    w.boolean(s.deleted);
    w.key("deviceId");
    w.string(s.deviceId);
    w.key("platform");
    w.string(s.platform);
    w.key("schemaVersion");
    w.integer(s.schemaVersion);
    w.key("updatedAt");
    w.number(s.updatedAt.sinceReference);
    w.endObject();
}

// The order app, date, duration, id, kind, raw, sync, text is sorted by bytes; a new key has to go
// in at its sorted place, not at the end.
void write(json::Writer& w, const HistoryEntry& e) {
    w.beginObject();
    w.key("app");
    w.string(e.app);
    w.key("date");
    w.number(e.date.sinceReference);
    if (e.duration) {
        w.key("duration");
        w.number(*e.duration);
    }
    w.key("id");
    w.uuid(e.id);
    if (e.kind) {
        w.key("kind");
        w.string(historyKindName(*e.kind));
    }
    w.key("raw");
    w.string(e.raw);
    if (e.sync) {
        w.key("sync");
        write(w, *e.sync);
    }
    w.key("text");
    w.string(e.text);
    w.endObject();
}

}  // namespace

std::string encodeHistoryText(const std::vector<HistoryEntry>& entries) {
    std::size_t estimate = 16;
    // The 320 covers what an entry needs besides its three texts. One entry with 100, 120 and 10
    // bytes of text gives 16 + 320 + 230 = 566. It is no exact size, since an escaped quote takes
    // two bytes but counts as one.
    for (const auto& e : entries) estimate += 320 + e.raw.size() + e.text.size() + e.app.size();
    std::string out;
    json::Writer w(out);
    w.makeRoom(estimate);
    w.beginArray();
    for (const auto& e : entries) write(w, e);
    w.endArray();
    w.finish();
    return out;
}

}  // namespace quillon
