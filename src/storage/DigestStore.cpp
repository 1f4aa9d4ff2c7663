#include "storage/DigestStore.h"

#include "base/Dispatch.h"
#include "storage/LocalDay.h"

namespace quillon {
namespace {

}  // namespace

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
    if (computedAt) j["computedAt"] = json::fromDate(*computedAt);
    if (sync) j["sync"] = sync->toJson();
    return j;
}

DigestStore::DigestStore(std::string path) : file_(std::move(path)) {
    const auto loaded = file_.load();
    if (loaded.status != SealedFile::Status::ok) return;
    try {
        const auto doc = json::parse(loaded.plain);
        if (!doc) throw DecodeError("digest: not JSON");
        latest.set(DailyDigest::fromJson(*doc));
    } catch (const std::exception&) {
        file_.markUnusable();
    }
}

std::shared_ptr<DigestStore> DigestStore::makeShared() {
    return std::make_shared<DigestStore>(dataFilePath("digest.json"));
}

void DigestStore::save(const DailyDigest& digest) {
    DailyDigest stamped = digest;
    stamped.sync = SyncMeta::make();  // the time of this call, also over a caller's stamp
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
    if (current->date != localday::text(Clock::shared().wallNow())) return std::nullopt;
    return current;
}

bool DigestStore::write(const DailyDigest& digest) {
    std::string bytes;
    try {
        bytes = json::writeCompact(digest.toJson());
    } catch (const std::exception&) {
        return false;
    }
    return file_.save(bytes);
}

}  // namespace quillon
