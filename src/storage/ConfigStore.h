#pragma once
// The configuration store: loads "config.json" once, completes missing sections, publishes
// the configuration and writes every change back 0.4 s after the last one (plain,
// pretty-printed JSON with sorted keys). Main thread only.
#include <memory>
#include <string>

#include "base/Dispatch.h"
#include "base/Observable.h"
#include "base/SharedInstance.h"
#include "storage/Config.h"

namespace quillon {

class ConfigStore : public SharedInstance<ConfigStore> {
public:
    // Loads the file at `path` (defaults when missing; an unreadable or undecodable file is
    // kept aside first), completes the sections, repairs promptFile and saves at once.
    explicit ConfigStore(std::string path);
    ~ConfigStore();
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // The process-wide store over configFilePath(), made on first use.
    static std::shared_ptr<ConfigStore> makeShared();
    // dataDirectoryPath() + "/config.json".
    static std::string configFilePath();

    // A copy of the current configuration.
    Config cfg() const { return cfg_.get(); }
    // Replaces the configuration, tells the observers and schedules the save.
    void setCfg(Config value);
    // Hears every later change of the configuration.
    [[nodiscard]] Subscription subscribe(Published<Config, ConfigStore>::Handler handler) {
        return cfg_.subscribe(std::move(handler));
    }
    const Published<Config, ConfigStore>& published() const { return cfg_; }

    // Restarts the 0.4 s countdown of the pending save.
    void scheduleSave();
    // Writes the file now; a failure goes to the system log, never to the caller.
    void save();
    // Points promptFile at the installed cleanup prompt when the named file does not exist.
    void ensurePromptFile();
    // The quit path: writes a pending save now instead of losing it.
    void flushPendingSave();
    bool hasPendingSave() const { return static_cast<bool>(saveTimer_); }

    const std::string& filePath() const { return path_; }

private:
    std::string path_;
    Published<Config, ConfigStore> cfg_;
    ScheduledTask saveTimer_;
    // Set while an unreadable file at path_ still waits to be kept aside.
    bool keepAsidePending_ = false;
};

}  // namespace quillon
