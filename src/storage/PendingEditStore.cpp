#include "storage/PendingEditStore.h"

#include "storage/DataDirectory.h"

namespace quillon {
namespace {

}  // namespace

PendingEdit PendingEdit::fromJson(const Json& j) {
    json::requireObject(j, "pending edit");
    PendingEdit p;
    p.before = json::requireString(j, "before");
    p.after = json::requireString(j, "after");
    p.date = json::requireDate(j, "date");
    return p;
}

Json PendingEdit::toJson() const {
    Json j = Json::object();
    j["before"] = before;
    j["after"] = after;
    j["date"] = json::fromDate(date);
    return j;
}

PendingEditStore::PendingEditStore(std::string path) : file_(std::move(path)) {
    const auto loaded = file_.load();
    if (loaded.status != SealedFile::Status::ok) return;
    try {
        const auto doc = json::parse(loaded.plain);
        if (!doc) throw DecodeError("pending edits: not JSON");
        std::vector<PendingEdit> list;
        for (const auto& item : json::requireArray(*doc, "pending edits")) list.push_back(PendingEdit::fromJson(item));
        items_ = std::move(list);
    } catch (const std::exception&) {
        file_.markUnusable();
    }
}

std::shared_ptr<PendingEditStore> PendingEditStore::makeShared() {
    return std::make_shared<PendingEditStore>(dataFilePath("pending_edits.json"));
}

std::vector<PendingEdit> PendingEditStore::takeAll() {
    std::lock_guard guard(lock_);
    std::vector<PendingEdit> taken = std::move(items_);
    items_.clear();
    file_.save("[]");
    return taken;
}

std::vector<PendingEdit> PendingEditStore::items() const {
    std::lock_guard guard(lock_);
    return items_;
}

}  // namespace quillon
