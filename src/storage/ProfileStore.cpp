/*
 * Loads the writing profile once, at construction, publishes it and picks out the prompt lines
 * that are confirmed. The document passes through Profile::fromJson, which decodes each preference
 * with Preference::fromJson. An error in a single preference therefore fails the whole profile
 * rather than dropping that entry.
 */
#include "storage/ProfileStore.h"

#include "base/Dispatch.h"
#include "base/Json.h"

namespace quillon {

Preference Preference::fromJson(const Json& j) {
    json::requireObject(j, "preference");
    Preference p;
    p.id = json::requireString(j, "id");
    p.label = json::requireString(j, "label");
    p.promptLine = json::requireString(j, "promptLine");
    p.evidence = json::requireInt64(j, "evidence");
    p.confirmed = json::requireBool(j, "confirmed");
    // The date is independent of the flag above: a preference may be confirmed without one, and
    // confirmedPromptLines looks at the flag alone.
    p.confirmedAt = json::optionalDate(j, "confirmedAt");
    if (json::hasValue(j, "sync")) p.sync = SyncMeta::fromJson(j.at("sync"));
    return p;
}

Json Preference::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["label"] = label;
    j["promptLine"] = promptLine;
    j["evidence"] = evidence;
    j["confirmed"] = confirmed;
    if (confirmedAt) j["confirmedAt"] = json::fromDate(*confirmedAt);
    if (sync) j["sync"] = sync->toJson();
    return j;
}

Profile Profile::fromJson(const Json& j) {
    json::requireObject(j, "profile");
    Profile p;
    for (const auto& item : json::requireArray(json::requireField(j, "preferences"), "preferences"))
        p.preferences.push_back(Preference::fromJson(item));
    p.bans = json::requireStringArray(j, "bans");
    p.domains = json::requireStringArray(j, "domains");
    // Task names are not fixed: each key of the object becomes a key of the map, with its integer
    // as the value.
    for (const auto& [name, value] : json::requireObject(json::requireField(j, "tasks"), "tasks").items())
        p.tasks[name] = json::asInt64(value, name);
    return p;
}

Json Profile::toJson() const {
    Json j = Json::object();
    Json list = Json::array();
    for (const auto& p : preferences) list.push_back(p.toJson());
    j["preferences"] = std::move(list);
    j["bans"] = bans;
    j["domains"] = domains;
    // Starting from an explicit object makes an empty task map come out as {} rather than null,
    // which fromJson needs because it requires an object.
    Json map = Json::object();
    for (const auto& [name, count] : tasks) map[name] = count;
    j["tasks"] = std::move(map);
    return j;
}

// The program never writes the profile, so an undecodable or locked file is simply left
// where it is, and no locked run ever leaves a side file to merge.
ProfileStore::ProfileStore(std::string path) : file_(std::move(path)) {
    // The load takes a merge function; this one ignores its second argument, so the sealed profile
    // stays as decoded.
    const auto keepSealed = [](Profile&, Profile&&) {};
    profile.set(file_.loadState(Profile{}, Profile::fromJson, keepSealed));
}

std::shared_ptr<ProfileStore> ProfileStore::makeShared() {
    return std::make_shared<ProfileStore>(dataFilePath("profile.json"));
}

std::vector<std::string> ProfileStore::confirmedPromptLines() const {
    assertMainThread();
    // The lines are copied out, so the caller can keep them or pass them to another thread after
    // leaving the main thread.
    std::vector<std::string> lines;
    for (const auto& p : profile->preferences)
        if (p.confirmed) lines.push_back(p.promptLine);
    return lines;
}

}  // namespace quillon
