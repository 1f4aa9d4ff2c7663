#pragma once
#include <mutex>
#include <string>

#include "base/Json.h"
#include "platform/Preferences.h"

namespace quillon::platform::linux_impl {

// Preferences kept as one JSON object in "$XDG_CONFIG_HOME/quillon/preferences.json"
// (default ~/.config), rewritten atomically on every change.
class LinuxPreferences final : public Preferences {
public:
    // `path` defaults to the file above.
    explicit LinuxPreferences(std::string path = {});
    std::optional<std::string> string(const std::string& key) const override;
    std::optional<bool> boolean(const std::string& key) const override;
    bool setString(const std::string& key, const std::string& value) override;
    bool setBoolean(const std::string& key, bool value) override;
    void remove(const std::string& key) override;

    static std::string defaultPath();

private:
    bool storeLocked(const std::string& key, Json value);

    mutable std::mutex mutex_;
    std::string path_;
    Json values_ = Json::object();
    bool unusable_ = false;  // a present file we could not read: kept aside before the first write
};

}  // namespace quillon::platform::linux_impl
