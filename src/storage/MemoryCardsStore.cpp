/*
 * Turns cards and to-dos into JSON and back, and holds them in published lists that are written
 * out together as one document. The constructor passes decodeState and mergeLockedRun to the
 * sealed file, then spreads the resulting State over the members. New cards enter through
 * replaceProjects, called on the main thread or posted there, which rebuilds the card list,
 * publishes it and saves. Each save writes all four lists from memory, so decisions, to-dos and
 * dismissed names must stay loaded even when just the cards change.
 */
#include "storage/MemoryCardsStore.h"

#include <algorithm>

#include "base/Dispatch.h"
#include "base/Json.h"

namespace quillon {

MemoProject MemoProject::fromJson(const Json& j) {
    json::requireObject(j, "project");
    MemoProject p;
    p.id = json::requireUuid(j, "id");
    p.name = json::requireString(j, "name");
    p.status = json::requireString(j, "status");
    p.next = json::requireString(j, "next");
    // A card without sync data loads with none, and toJson then leaves the key out, so its absence
    // survives a round trip.
    if (json::hasValue(j, "sync")) p.sync = SyncMeta::fromJson(j.at("sync"));
    return p;
}

Json MemoProject::toJson() const {
    Json j = Json::object();
    j["id"] = json::fromUuid(id);
    j["name"] = name;
    j["status"] = status;
    j["next"] = next;
    if (sync) j["sync"] = sync->toJson();
    return j;
}

MemoTodo MemoTodo::fromJson(const Json& j) {
    json::requireObject(j, "todo");
    MemoTodo t;
    t.id = json::requireUuid(j, "id");
    t.text = json::requireString(j, "text");
    t.done = json::requireBool(j, "done");
    t.ts = json::requireString(j, "ts");
    if (json::hasValue(j, "sync")) t.sync = SyncMeta::fromJson(j.at("sync"));
    return t;
}

Json MemoTodo::toJson() const {
    Json j = Json::object();
    j["id"] = json::fromUuid(id);
    j["text"] = text;
    j["done"] = done;
    j["ts"] = ts;
    if (sync) j["sync"] = sync->toJson();
    return j;
}

MemoryCardsStore::MemoryCardsStore(std::string path) : file_(std::move(path)) {
    auto state = file_.loadState(State{}, decodeState, mergeLockedRun);
    decisions.set(std::move(state.decisions));
    todos.set(std::move(state.todos));
    projects.set(std::move(state.projects));
    dismissed_ = std::move(state.dismissed);
    // A pending merge exists just in memory at this point; saving puts it into the sealed file,
    // after which the side file can go. The save has to follow the assignments above, because it
    // writes the members and not `state`.
    if (file_.mergePending()) save();
}

MemoryCardsStore::State MemoryCardsStore::decodeState(const Json& doc) {
    json::requireObject(doc, "memcards");
    State state;
    state.decisions = json::requireStringArray(doc, "decisions");
    for (const auto& item : json::requireArray(json::requireField(doc, "todos"), "todos"))
        state.todos.push_back(MemoTodo::fromJson(item));
    for (const auto& item : json::requireArray(json::requireField(doc, "projects"), "projects"))
        state.projects.push_back(MemoProject::fromJson(item));
    // A document without this key still loads, with nothing dismissed, whereas the three lists
    // above are required. The set drops repeated names and sorts them, so save writes them in
    // sorted order.
    const auto names = json::optionalStringArray(doc, "dismissedProjects").value_or(std::vector<std::string>{});
    state.dismissed = std::set<std::string>(names.begin(), names.end());
    return state;
}

void MemoryCardsStore::mergeLockedRun(State& sealed, State&& lockedRun) {
    // The cards are rewritten as a whole by every refresh: the newer set wins.
    const auto newest = [](const std::vector<MemoProject>& cards) {
        // Cards without a stamp are passed over; a list with no stamped card yields nothing, which
        // the comparison below treats as unknown age.
        std::optional<Date> latest;
        for (const auto& c : cards)
            if (c.sync && (!latest || c.sync->updatedAt > *latest)) latest = c.sync->updatedAt;
        return latest;
    };
    const auto sealedStamp = newest(sealed.projects);
    const auto lockedStamp = newest(lockedRun.projects);
    // The sealed cards stay only if the locked run has none, or if both sides are stamped and the
    // sealed stamp is strictly later. Sealed 12 against locked 10 keeps the sealed set; 12 against
    // 12, or a stamp missing on either side, takes the locked run's set.
    if (!lockedRun.projects.empty() && !(sealedStamp && lockedStamp && *sealedStamp > *lockedStamp))
        sealed.projects = std::move(lockedRun.projects);
    // Decisions have no identifier, so equal text is what makes a duplicate. The search also
    // covers entries just appended: A, B merged with B, C, C gives A, B, C.
    for (auto& d : lockedRun.decisions)
        if (std::find(sealed.decisions.begin(), sealed.decisions.end(), d) == sealed.decisions.end())
            sealed.decisions.push_back(std::move(d));
    // When both sides hold the same id, the locked run's to-do replaces the sealed one whole,
    // including its done flag and sync data.
    mergeByKey(
        sealed.todos, std::move(lockedRun.todos), [](const MemoTodo& t) { return t.id; },
        [](MemoTodo& kept, MemoTodo&& later) { kept = std::move(later); });
    sealed.dismissed.merge(lockedRun.dismissed);
}

std::shared_ptr<MemoryCardsStore> MemoryCardsStore::makeShared() {
    return std::make_shared<MemoryCardsStore>(dataFilePath("memcards.json"));
}

void MemoryCardsStore::replaceProjects(const std::vector<MemoProject>& cards) {
    assertMainThread();
    std::vector<MemoProject> kept;
    // Dismissed names are skipped before counting, so they use up no place: of five cards with the
    // first dismissed, the second, third and fourth are kept.
    for (const auto& card : cards) {
        if (dismissed_.count(card.name)) continue;
        kept.push_back(card);
        if (kept.size() == kMaxProjects) break;
    }
    if (kept.empty()) return;

    const auto& current = projects.get();
    std::vector<MemoProject> built;
    std::vector<Uuid> used;
    const auto isUsed = [&](const Uuid& id) { return std::find(used.begin(), used.end(), id) != used.end(); };
    for (const auto& card : kept) {
        MemoProject stored = card;
        auto match =
            std::find_if(current.begin(), current.end(), [&](const MemoProject& p) { return p.name == card.name; });
        // Say the current list has a card with identifier 1, and two new cards of that name arrive
        // with 7 and 8. The first takes over 1; the second matches 1 too, finds it used and falls
        // back to its own 8.
        if (match != current.end()) stored.id = match->id;
        // Two new cards with one name (or a summary that repeats an identifier) must not end up
        // as two cards with one identifier: the later one gets an identifier of its own.
        if (isUsed(stored.id)) stored.id = isUsed(card.id) ? Uuid::random() : card.id;
        while (isUsed(stored.id)) stored.id = Uuid::random();
        // Cards are stamped afresh even when their text is unchanged, since mergeLockedRun judges
        // the age of a set by its latest updatedAt.
        stored.sync = SyncMeta::make();
        used.push_back(stored.id);
        built.push_back(std::move(stored));
    }
    projects.set(std::move(built));
    save();
}

void MemoryCardsStore::replaceProjectsOnMain(std::vector<MemoProject> cards) {
    // The queued task holds no ownership, so it cannot prolong the store's life; if the store is
    // gone when the task runs, the cards are dropped. The store must be owned by a shared_ptr, as
    // makeShared arranges, or the weak pointer is empty from the start.
    std::weak_ptr<MemoryCardsStore> weak = weak_from_this();
    MainQueue::shared().post([weak, cards = std::move(cards)] {
        if (auto self = weak.lock()) self->replaceProjects(cards);
    });
}

void MemoryCardsStore::save() {
    Json box = Json::object();
    box["decisions"] = decisions.get();
    Json todoList = Json::array();
    for (const auto& t : todos.get()) todoList.push_back(t.toJson());
    box["todos"] = std::move(todoList);
    Json projectList = Json::array();
    for (const auto& p : projects.get()) projectList.push_back(p.toJson());
    box["projects"] = std::move(projectList);
    box["dismissedProjects"] = std::vector<std::string>(dismissed_.begin(), dismissed_.end());
    file_.saveLogged(box);
}

}  // namespace quillon
