/*
 * Keeps a capped list of named entities and the time of the last scan, and writes both to the
 * sealed file together. Extraction results enter through ingest, which matches them by exact name,
 * counts repeats, trims the list to its cap and saves. Changes run on the main thread; the OnMain
 * variants post the same work to the main queue. On loading, a locked run's state can be folded in
 * and is then written back.
 */
#include "storage/KnowledgeStore.h"

#include <algorithm>
#include <limits>

#include "base/Dispatch.h"
#include "base/Json.h"
#include "base/Saturating.h"
#include "base/Text.h"
#include "storage/LocalDay.h"

namespace quillon {

Entity Entity::fromJson(const Json& j) {
    json::requireObject(j, "entity");
    Entity e;
    e.name = json::requireString(j, "name");
    e.type = json::requireString(j, "type");
    e.note = json::requireString(j, "note");
    e.freq = json::requireInt64(j, "freq");
    e.ts = json::requireString(j, "ts");
    // The sync data is optional, whereas a missing name, type, note, freq or ts makes decoding
    // throw.
    if (json::hasValue(j, "sync")) e.sync = SyncMeta::fromJson(j.at("sync"));
    return e;
}

Json Entity::toJson() const {
    Json j = Json::object();
    j["name"] = name;
    j["type"] = type;
    j["note"] = note;
    j["freq"] = freq;
    j["ts"] = ts;
    if (sync) j["sync"] = sync->toJson();
    return j;
}

KnowledgeStore::KnowledgeStore(std::string path) : file_(std::move(path)) {
    auto state = file_.loadState(State{}, decodeState, mergeLockedRun);
    entities.set(std::move(state.entities));
    lastScan_ = state.lastScan;
    // save() writes from entities and lastScan_, so both have to be set before the merged state is
    // written back.
    if (file_.mergePending()) save();
}

KnowledgeStore::State KnowledgeStore::decodeState(const Json& doc) {
    json::requireObject(doc, "knowledge");
    State state;
    for (const auto& item : json::requireArray(json::requireField(doc, "entities"), "entities"))
        state.entities.push_back(Entity::fromJson(item));
    // A document without a scan date decodes as never scanned.
    state.lastScan = json::optionalDate(doc, "lastScan").value_or(kDistantPast);
    return state;
}

void KnowledgeStore::mergeLockedRun(State& sealed, State&& lockedRun) {
    mergeByKey(
        sealed.entities, std::move(lockedRun.entities), [](const Entity& e) -> const std::string& { return e.name; },
        [](Entity& kept, Entity&& later) {
            // Both runs counted their own finds, so 3 and 2 give 5; the sum saturates instead of
            // overflowing. The type and first-found day of the kept entity stay as they are.
            kept.freq = saturatingAdd(kept.freq, later.freq);
            if (!later.note.empty()) kept.note = std::move(later.note);
        });
    keepMostFrequent(sealed.entities);
    // Only the entities were moved out of lockedRun above, so its scan time is still readable
    // here.
    sealed.lastScan = std::max(sealed.lastScan, lockedRun.lastScan);
}

// A list within the cap keeps its order. A longer one is sorted by falling frequency, and the
// stable sort lets earlier entries win ties: of 301 entities all found once, the last one is
// dropped.
void KnowledgeStore::keepMostFrequent(std::vector<Entity>& list) {
    if (list.size() <= kMaxEntities) return;
    std::stable_sort(list.begin(), list.end(), [](const Entity& a, const Entity& b) { return a.freq > b.freq; });
    list.resize(kMaxEntities);
}

std::shared_ptr<KnowledgeStore> KnowledgeStore::makeShared() {
    return std::make_shared<KnowledgeStore>(dataFilePath("knowledge.json"));
}

Date KnowledgeStore::lastScan() const {
    return lastScan_;
}

void KnowledgeStore::ingest(const std::vector<ExtractedEntity>& extracted, std::optional<Date> scannedThrough) {
    assertMainThread();
    for (const auto& item : extracted) {
        const std::string name = text::trim(item.name);
        const std::size_t length = text::characterCount(name);
        // The length is measured in characters after trimming, and both limits are inclusive: " AI
        // " counts as 2 and is kept.
        if (length < kMinNameCharacters || length > kMaxNameCharacters) continue;
        auto list = entities.get();
        auto match = std::find_if(list.begin(), list.end(), [&](const Entity& e) { return e.name == name; });
        if (match != list.end()) {
            // At the largest 64-bit value the count stays put, since signed overflow is undefined.
            if (match->freq < std::numeric_limits<std::int64_t>::max()) ++match->freq;
            if (!item.note.empty()) match->note = item.note;
        } else {
            Entity e;
            e.name = name;
            e.type = item.type.empty() ? "术语" : item.type;
            e.note = item.note;
            e.freq = 1;
            e.ts = localday::text(Clock::shared().wallNow());
            list.push_back(std::move(e));
        }
        // Stored inside the loop so that a name repeated in the same batch finds its first
        // occurrence and raises the count to 2 instead of adding a second entity.
        entities.set(std::move(list));
    }
    if (entities->size() > kMaxEntities) {
        auto list = entities.get();
        std::stable_sort(list.begin(), list.end(), [](const Entity& a, const Entity& b) { return a.freq > b.freq; });
        entities.set(list);
        list.resize(kMaxEntities);
        entities.set(std::move(list));
    }
    // Reached even when nothing was extracted or every name was skipped, so an empty scan still
    // moves the scan time forward.
    lastScan_ = scannedThrough.value_or(Date::now());
    save();
}

void KnowledgeStore::ingestOnMain(std::vector<ExtractedEntity> extracted, std::optional<Date> scannedThrough) {
    // The queued task holds only a weak reference: it doesn't keep the store alive, and does
    // nothing if the store is gone by the time it runs.
    std::weak_ptr<KnowledgeStore> weak = weak_from_this();
    MainQueue::shared().post([weak, extracted = std::move(extracted), scannedThrough] {
        if (auto self = weak.lock()) self->ingest(extracted, scannedThrough);
    });
}

void KnowledgeStore::markScanned(std::optional<Date> scannedThrough) {
    assertMainThread();
    lastScan_ = scannedThrough.value_or(Date::now());
    save();
}

// Without a date, the current time is taken when the task runs on the main queue, not when it is
// posted.
void KnowledgeStore::markScannedOnMain(std::optional<Date> scannedThrough) {
    std::weak_ptr<KnowledgeStore> weak = weak_from_this();
    MainQueue::shared().post([weak, scannedThrough] {
        if (auto self = weak.lock()) self->markScanned(scannedThrough);
    });
}

void KnowledgeStore::save() {
    Json box = Json::object();
    Json list = Json::array();
    for (const auto& e : entities.get()) list.push_back(e.toJson());
    box["entities"] = std::move(list);
    box["lastScan"] = json::fromDate(lastScan_);
    file_.saveLogged(box);
}

}  // namespace quillon
