/*
 * Remembers per application name whether its text field could be read, with readable as the answer
 * that sticks. Loading, merging and recording all keep to that rule, and each recorded change is
 * published before save() writes the published map.
 */
#include "storage/EditCompatStore.h"

#include "base/Dispatch.h"
#include "base/Json.h"
#include "base/Text.h"
#include "storage/DataDirectory.h"

namespace quillon {

EditCompatStore::EditCompatStore(std::string path) : file_(std::move(path)) {
    const auto decode = [](const Json& doc) {
        std::map<std::string, bool> map;
        for (const auto& [name, value] : json::requireObject(doc, "editcompat").items())
            map[name] = json::asBool(value, name);
        return map;
    };
    // Found readable in either run stays readable.
    const auto merge = [](std::map<std::string, bool>& sealed, std::map<std::string, bool>&& lockedRun) {
        // A name missing from the sealed map starts as false, so it takes the locked run's value:
        // {A: true} merged with {A: false, B: false} gives {A: true, B: false}.
        for (const auto& [name, readable] : lockedRun) sealed[name] = sealed[name] || readable;
    };
    apps.set(file_.loadState(std::map<std::string, bool>{}, decode, merge));
    if (file_.mergePending()) save();
}

std::shared_ptr<EditCompatStore> EditCompatStore::makeShared() {
    return std::make_shared<EditCompatStore>(dataFilePath("editcompat.json"));
}

bool EditCompatStore::recordCapability(std::string_view appName, bool readable) {
    assertMainThread();
    const std::string name = text::trim(appName);
    if (name.empty()) return false;
    const auto& current = apps.get();
    const auto it = current.find(name);
    // Unreadable, readable, unreadable for one new name: the first is stored and returns true, the
    // second overwrites it and returns false, the third changes nothing and returns false.
    if (readable) {
        if (it != current.end() && it->second) return false;
    } else if (it != current.end()) {
        return false;
    }
    // `current` and `it` refer to the published map, so the change goes into a copy.
    auto next = current;
    next[name] = readable;
    apps.set(std::move(next));
    save();
    return !readable;
}

void EditCompatStore::save() {
    Json map = Json::object();
    for (const auto& [name, readable] : apps.get()) map[name] = readable;
    file_.saveLogged(map);
}

}  // namespace quillon
