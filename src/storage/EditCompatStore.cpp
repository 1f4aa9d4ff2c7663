#include "storage/EditCompatStore.h"

#include "base/Dispatch.h"
#include "base/Json.h"
#include "base/Text.h"
#include "storage/DataDirectory.h"

namespace quillon {
namespace {

}  // namespace

EditCompatStore::EditCompatStore(std::string path) : file_(std::move(path)) {
    const auto loaded = file_.load();
    if (loaded.status != SealedFile::Status::ok) return;
    try {
        const auto doc = json::parse(loaded.plain);
        if (!doc) throw DecodeError("editcompat: not JSON");
        std::map<std::string, bool> map;
        for (const auto& [name, value] : json::requireObject(*doc, "editcompat").items())
            map[name] = json::asBool(value, name);
        apps.set(std::move(map));
    } catch (const std::exception&) {
        file_.markUnusable();
    }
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
    if (readable) {
        if (it != current.end() && it->second) return false;
    } else if (it != current.end()) {
        return false;
    }
    auto next = current;
    next[name] = readable;
    apps.set(std::move(next));
    save();
    return !readable;
}

bool EditCompatStore::save() {
    std::string bytes;
    try {
        Json map = Json::object();
        for (const auto& [name, readable] : apps.get()) map[name] = readable;
        bytes = json::writeCompact(map);
    } catch (const std::exception&) {
        return false;
    }
    return file_.save(bytes);
}

}  // namespace quillon
