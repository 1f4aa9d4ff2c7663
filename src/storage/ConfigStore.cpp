#include "storage/ConfigStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Files.h"
#include "base/Json.h"
#include "platform/SystemLog.h"
#include "storage/DataDirectory.h"

namespace quillon {

namespace {

constexpr Millis kSaveDelay{400};

void reportSaveFailure(const std::string& error) {
    const std::string line = "quillon: 保存配置失败 " + error;
    if (platform::hasSystemLog()) {
        platform::systemLog().write(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// Sections older files lack; nothing else is filled in.
void completeSections(Config& c) {
    if (!c.hotkey) c.hotkey = HotkeyConfig{};
    if (!c.indicator) c.indicator = IndicatorConfig{};
    if (!c.polish) c.polish = PolishConfig{};
}

}  // namespace

ConfigStore::ConfigStore(std::string path) : path_(std::move(path)) {
    // What an interrupted save left behind is never the file itself.
    files::removeStaleTemporaries(path_);
    Config loaded;
    const auto file = files::readFile(path_);
    if (file.status == files::ReadStatus::ok) {
        if (auto decoded = Config::decode(file.bytes)) {
            loaded = std::move(*decoded);
        } else {
            loaded = Config::defaultConfig();
            keepAsidePending_ = true;
        }
    } else {
        loaded = Config::defaultConfig();
        // A file we could not read may hold settings the user cares about: keep it aside
        // before the defaults are written over it.
        keepAsidePending_ = file.status == files::ReadStatus::unreadable;
    }
    completeSections(loaded);
    cfg_.set(std::move(loaded));
    ensurePromptFile();
    save();
}

ConfigStore::~ConfigStore() {
    saveTimer_.cancel();
}

std::shared_ptr<ConfigStore> ConfigStore::makeShared() {
    return std::make_shared<ConfigStore>(configFilePath());
}

std::string ConfigStore::configFilePath() {
    return dataFilePath("config.json");
}

void ConfigStore::setCfg(Config value) {
    assertMainThread();
    cfg_.set(std::move(value));
    scheduleSave();
}

void ConfigStore::scheduleSave() {
    assertMainThread();
    // Replacing the handle cancels the earlier countdown; the store owns the handle, so a
    // store that is gone has cancelled its save.
    saveTimer_ = MainQueue::shared().postAfter(kSaveDelay, [this] {
        saveTimer_.release();
        save();
    });
}

void ConfigStore::flushPendingSave() {
    if (!saveTimer_) return;
    saveTimer_.cancel();
    save();
}

void ConfigStore::save() {
    std::string text;
    try {
        text = json::writePretty(cfg_.get().toJson());
    } catch (const std::exception& e) {
        reportSaveFailure(e.what());
        return;
    }
    const std::string dir = files::parentDirectory(path_);
    if (!files::ensureDirectory(dir)) {
        reportSaveFailure("无法创建文件夹 " + dir + "：" + std::strerror(errno));
        return;
    }
    if (keepAsidePending_) {
        if (files::exists(path_) && !files::keepAside(path_, Clock::shared().wallNow())) {
            reportSaveFailure("无法先保留读不出的旧配置文件 " + path_ + "：" + std::strerror(errno));
            return;
        }
        keepAsidePending_ = false;
    }
    std::string error;
    if (!files::writeFileAtomic(path_, text, &error)) reportSaveFailure(error);
}

void ConfigStore::ensurePromptFile() {
    Config current = cfg_.get();
    if (files::exists(current.promptFile)) return;
    const auto resource = Config::cleanupPromptResourcePath();
    if (!resource) return;
    current.promptFile = *resource;
    cfg_.set(std::move(current));
    scheduleSave();
}

}  // namespace quillon
