/*
 * Keeps preferences as one JSON object in memory and writes the whole object back on each change.
 * The constructor loads the file once; from then on the getters answer from memory alone, while
 * the setters and remove end in storeLocked, which updates the object first and the file second.
 * One mutex guards the object for all of them, so storeLocked expects its caller to hold it.
 */
#include "platform/linux/LinuxPreferences.h"

#include <cstdlib>

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"

namespace quillon::platform::linux_impl {

std::string LinuxPreferences::defaultPath() {
    std::string base;
    // A relative or empty XDG_CONFIG_HOME is ignored. With HOME=/home/u the path then becomes
    // /home/u/.config/quillon/preferences.json.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = files::join(home && *home ? home : "/tmp", ".config");
    }
    return files::join(files::join(base, "quillon"), "preferences.json");
}

LinuxPreferences::LinuxPreferences(std::string path) : path_(path.empty() ? defaultPath() : std::move(path)) {
    // What an interrupted save left behind is never the file itself.
    files::removeStaleTemporaries(path_);
    const auto read = files::readFile(path_);
    // A missing file is an ordinary first run: values_ stays an empty object, and the first save
    // has nothing to set aside.
    if (read.status == files::ReadStatus::missing) return;
    const auto doc = read.ok() ? json::parse(read.bytes) : std::nullopt;
    if (doc && doc->is_object()) {
        values_ = *doc;
    } else {
        unusable_ = true;
    }
}

std::optional<std::string> LinuxPreferences::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // A value of another JSON type reads as absent, so no conversion is attempted.
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> LinuxPreferences::boolean(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

bool LinuxPreferences::setString(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    return storeLocked(key, Json(value));
}

bool LinuxPreferences::setBoolean(const std::string& key, bool value) {
    std::lock_guard lock(mutex_);
    return storeLocked(key, Json(value));
}

void LinuxPreferences::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    // A null value tells storeLocked to erase the key.
    storeLocked(key, Json());
}

bool LinuxPreferences::storeLocked(const std::string& key, Json value) {
    Json next = values_;
    if (value.is_null())
        next.erase(key);
    else
        next[key] = std::move(value);
    // The value serves this run even when the file cannot keep it.
    values_ = next;
    if (!files::ensureDirectory(files::parentDirectory(path_))) return false;
    // The flag is cleared only once the old file is out of the way. If that fails nothing is
    // written, and the next change tries again.
    if (unusable_) {
        if (!files::keepAside(path_, Clock::shared().wallNow())) return false;
        unusable_ = false;
    }
    return files::writeFileAtomic(path_, json::writePretty(values_));
}

}  // namespace quillon::platform::linux_impl
