/*
 * Loads a list of text pairs with their dates and hands it out in one go, leaving an empty list in
 * memory and passing that to the file. takeAll and items share the list under one mutex. save does
 * not lock, because takeAll calls it with that non-recursive mutex already held.
 */
#include "storage/PendingEditStore.h"

#include "base/Json.h"
#include "storage/DataDirectory.h"

namespace quillon {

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
    const auto decode = [](const Json& doc) {
        std::vector<PendingEdit> list;
        for (const auto& item : json::requireArray(doc, "pending edits")) list.push_back(PendingEdit::fromJson(item));
        return list;
    };
    // Nothing adds edits any more, so a locked run's list holds only what it did not take.
    const auto merge = [](std::vector<PendingEdit>& sealed, std::vector<PendingEdit>&& lockedRun) {
        // Sealed edits stay in front and nothing is compared, so an edit present in both lists
        // appears twice.
        sealed.insert(sealed.end(), lockedRun.begin(), lockedRun.end());
    };
    items_ = file_.loadState(std::vector<PendingEdit>{}, decode, merge);
    // No lock is needed here: no other thread can reach the object during construction.
    if (file_.mergePending()) save();
}

void PendingEditStore::save() {
    Json list = Json::array();
    for (const auto& item : items_) list.push_back(item.toJson());
    file_.saveLogged(list);
}

std::shared_ptr<PendingEditStore> PendingEditStore::makeShared() {
    return std::make_shared<PendingEditStore>(dataFilePath("pending_edits.json"));
}

std::vector<PendingEdit> PendingEditStore::takeAll() {
    std::lock_guard guard(lock_);
    std::vector<PendingEdit> taken = std::move(items_);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly before save
    // writes it.
    items_.clear();
    save();
    return taken;
}

std::vector<PendingEdit> PendingEditStore::items() const {
    std::lock_guard guard(lock_);
    return items_;
}

}  // namespace quillon
