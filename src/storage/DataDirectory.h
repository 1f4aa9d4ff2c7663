#pragma once
// The per-user data directory, the device identifier and the sync stamp.
#include <optional>
#include <string>

#include "base/JsonFwd.h"
#include "base/Date.h"

namespace quillon {

// "$XDG_DATA_HOME/Quillon-IME-Prototype" (default "~/.local/share/Quillon-IME-Prototype"),
// computed once per process; reading it creates nothing.
const std::string& dataDirectoryPath();
// dataDirectoryPath() + "/" + name.
std::string dataFilePath(const std::string& name);
// Creates the data directory (0700, with missing parents) or tightens an existing one to
// 0700; errors are ignored.
void ensureDataDirectory();
// The stable identifier of this installation ("qn_device_id" in the preferences); once per process.
const std::string& deviceIdentifier();

// Test hooks: forget the cached directory and identifier so the next use computes them again.
void resetDataDirectoryForTesting();

// The stamp records carry in their optional `sync` field.
struct SyncMeta {
    std::string platform = "linux";
    std::int64_t schemaVersion = 1;
    Date updatedAt;
    std::string deviceId;
    bool deleted = false;

    // A new stamp: this platform, schema 1, now, this device, not deleted.
    static SyncMeta make();
    // Strict: all five keys required with their types; unknown keys ignored.
    static SyncMeta fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const SyncMeta&) const = default;
};

}  // namespace quillon
