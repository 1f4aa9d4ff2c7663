/*
 * Locates the per-user data directory, keeps its permissions private and supplies the device
 * identifier that goes into sync stamps. The directory path and the identifier are each computed
 * on first use and then served from a cache, both under one mutex. ensureDataDirectory() is the
 * step that touches the disk; asking for a path does not.
 */
#include "storage/DataDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "base/Files.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "platform/Preferences.h"

namespace quillon {

namespace {

std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& cachedDirectory() {
    static std::optional<std::string> d;
    return d;
}
std::optional<std::string>& cachedDeviceId() {
    static std::optional<std::string> d;
    return d;
}

// An empty HOME counts as unset. The passwd text lives in static storage of the C library, and the
// returned string is a copy of it.
std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string computeDataDirectory() {
    // The XDG rules ignore a relative XDG_DATA_HOME.
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        base = xdg;
    else
        base = files::join(homeDirectory(), ".local/share");
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Trailing slashes are gone by now: "/srv/data//" became "/srv/data", while a lone "/" stays
    // because the loop stops at one character.
    return files::join(base, "Quillon-IME-Prototype");
}

}  // namespace

const std::string& dataDirectoryPath() {
    std::lock_guard lock(cacheMutex());
    auto& d = cachedDirectory();
    if (!d) d = computeDataDirectory();
    // The reference outlives the lock; that works because the cached text does not change again
    // outside the test reset.
    return *d;
}

std::string dataFilePath(const std::string& name) {
    return dataDirectoryPath() + "/" + name;
}

void ensureDataDirectory() {
    const std::string& path = dataDirectoryPath();
    files::ensureDirectory(path);
    // An existing folder with looser modes (made by hand or an older build) is tightened:
    // the store files inside are the user's private data.
    struct stat st {};
    // lstat does not follow a symbolic link, so a linked directory keeps its modes, as does one of
    // another user. Mode 0755 has 055 left under the mask and is tightened; 0700 leaves zero and
    // needs no chmod.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
        ::chmod(path.c_str(), 0700);
}

const std::string& deviceIdentifier() {
    // Held across reading and storing the preference, so two threads asking first at once get the
    // same identifier.
    std::lock_guard lock(cacheMutex());
    auto& id = cachedDeviceId();
    if (!id) {
        auto& prefs = platform::preferences();
        auto stored = prefs.string("qn_device_id");
        if (stored && !stored->empty()) {
            id = *stored;
        } else {
            // When the preferences cannot keep it, this value still serves the whole run.
            id = Uuid::random().text();
            prefs.setString("qn_device_id", *id);
        }
    }
    return *id;
}

void resetDataDirectoryForTesting() {
    std::lock_guard lock(cacheMutex());
    // Old references stay valid only until the next call; tests re-read after resetting.
    cachedDirectory().reset();
    cachedDeviceId().reset();
}

// Platform, schema version and the deleted flag come from the member defaults.
SyncMeta SyncMeta::make() {
    SyncMeta m;
    m.updatedAt = Date::now();
    m.deviceId = deviceIdentifier();
    return m;
}

SyncMeta SyncMeta::fromJson(const Json& j) {
    // Checks presence and type only: another platform name or schema version is accepted as it
    // stands.
    json::requireObject(j, "sync");
    SyncMeta m;
    m.platform = json::requireString(j, "platform");
    m.schemaVersion = json::requireInt64(j, "schemaVersion");
    m.updatedAt = json::requireDate(j, "updatedAt");
    m.deviceId = json::requireString(j, "deviceId");
    m.deleted = json::requireBool(j, "deleted");
    return m;
}

Json SyncMeta::toJson() const {
    return Json{{"platform", platform},
                {"schemaVersion", schemaVersion},
                {"updatedAt", updatedAt.sinceReference},
                {"deviceId", deviceId},
                {"deleted", deleted}};
}

}  // namespace quillon
