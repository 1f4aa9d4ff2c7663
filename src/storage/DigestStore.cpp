/*
 * Keeps one daily digest in memory and in its file. The constructor loads it, merging in what a
 * run with a locked key left behind. save() stamps a copy on the calling thread and posts it to
 * the main queue, where it is published and then written; todayDigest() reads the published value
 * there.
 */
#include "storage/DigestStore.h"

#include "base/Dispatch.h"
#include "base/Json.h"
#include "storage/LocalDay.h"

namespace quillon {

DailyDigest DailyDigest::fromJson(const Json& j) {
    json::requireObject(j, "digest");
    DailyDigest d;
    d.date = json::requireString(j, "date");
    d.line = json::requireString(j, "line");
    d.judgments = json::requireStringArray(j, "judgments");
    d.todos = json::requireStringArray(j, "todos");
    d.reusable = json::requireString(j, "reusable");
    d.basisCount = json::requireInt64(j, "basisCount");
    d.computedAt = json::optionalDate(j, "computedAt");
    if (json::hasValue(j, "sync")) d.sync = SyncMeta::fromJson(j.at("sync"));
    return d;
}

Json DailyDigest::toJson() const {
    Json j = Json::object();
    j["date"] = date;
    j["line"] = line;
    j["judgments"] = judgments;
    j["todos"] = todos;
    j["reusable"] = reusable;
    j["basisCount"] = basisCount;
    // Absent optionals leave their key out, and fromJson() reads a missing key back as absent.
    if (computedAt) j["computedAt"] = json::fromDate(*computedAt);
    if (sync) j["sync"] = sync->toJson();
    return j;
}

DigestStore::DigestStore(std::string path) : file_(std::move(path)) {
    const auto decode = [](const Json& doc) { return std::optional<DailyDigest>(DailyDigest::fromJson(doc)); };
    latest.set(file_.loadState(std::optional<DailyDigest>{}, decode, mergeLockedRun));
    // Checked after loading: a pending merge has so far only reached memory, so the published
    // digest is written once here.
    if (file_.mergePending() && latest.get()) write(*latest.get());
}

void DigestStore::mergeLockedRun(std::optional<DailyDigest>& sealed, std::optional<DailyDigest>&& lockedRun) {
    if (!lockedRun) return;
    // The locked run came later: its digest wins unless its stamp says otherwise.
    const auto stamp = [](const DailyDigest& d) {
        return d.sync ? std::optional<Date>(d.sync->updatedAt) : d.computedAt;
    };
    // Only a strictly later sealed stamp keeps the sealed digest; on equal times the locked run
    // replaces it.
    if (sealed && stamp(*sealed) && stamp(*lockedRun) && *stamp(*sealed) > *stamp(*lockedRun)) return;
    sealed = std::move(lockedRun);
}

std::shared_ptr<DigestStore> DigestStore::makeShared() {
    return std::make_shared<DigestStore>(dataFilePath("digest.json"));
}

void DigestStore::save(const DailyDigest& digest) {
    DailyDigest stamped = digest;
    stamped.sync = SyncMeta::make();  // the time of this call, also over a caller's stamp
    // Needs a store owned by a shared_ptr. With any other, or one destroyed before the queue gets
    // to it, the posted task finds nothing and the save is dropped.
    std::weak_ptr<DigestStore> weak = weak_from_this();
    MainQueue::shared().post([weak, stamped = std::move(stamped)] {
        auto self = weak.lock();
        if (!self) return;
        self->latest.set(stamped);
        self->write(stamped);
    });
}

std::optional<DailyDigest> DigestStore::todayDigest() const {
    assertMainThread();
    const auto& current = latest.get();
    if (!current) return std::nullopt;
    // Compared at each call, so after local midnight yesterday's digest is no longer returned
    // although it stays published.
    if (current->date != localday::text(Clock::shared().wallNow())) return std::nullopt;
    return current;
}

void DigestStore::write(const DailyDigest& digest) {
    file_.saveLogged(digest.toJson());
}

}  // namespace quillon
