#pragma once
// Owns "shortcut-configuration.json" (plain JSON, never sealed) and publishes the pair it
// holds. It loads once, upgrading or migrating what it finds, and accepts a change only after
// it passed validation, was written and read back unchanged, and was taken up by the global
// listener through the activator; when the listener refuses, the old pair is written back
// and re-activated.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Files.h"
#include "base/Observable.h"
#include "base/Result.h"
#include "base/SharedInstance.h"
#include "hotkeys/ShortcutConfiguration.h"

namespace quillon {

struct ShortcutStoreError {
    enum class Kind { invalid, readbackFailed, runtimeRejected };
    Kind kind = Kind::invalid;
    std::optional<ShortcutValidationIssue> issue;  // set for `invalid`

    static ShortcutStoreError invalid(ShortcutValidationIssue issue) { return {Kind::invalid, issue}; }
    static ShortcutStoreError readbackFailed() { return {Kind::readbackFailed, std::nullopt}; }
    static ShortcutStoreError runtimeRejected() { return {Kind::runtimeRejected, std::nullopt}; }

    // The user's message.
    std::string errorDescription() const;
    bool operator==(const ShortcutStoreError&) const = default;
};

// What a save gives back: the new configuration, or the error whose message was also
// published in lastErrorMessage.
using ShortcutSaveResult = Result<ShortcutConfiguration, ShortcutStoreError>;

class ShortcutConfigurationStore : public SharedInstance<ShortcutConfigurationStore> {
public:
    // True when the listener runs with the given pair. Called on the main thread.
    using Activator = std::function<bool(const ShortcutConfiguration&)>;
    // Reads the file back after a write (tests replace it to simulate a disk that lies).
    using ReadBack = std::function<files::ReadResult(const std::string& path)>;

    // Loads at once: upgrades a stored pair, or migrates from `legacyPath` when the file is
    // missing, unusable or of another schema, and writes the result when it changed.
    ShortcutConfigurationStore(std::string path, std::optional<std::string> legacyPath);

    // The store on "shortcut-configuration.json" and "config.json" of the data directory,
    // made (and loaded) on first use.
    static std::shared_ptr<ShortcutConfigurationStore> makeShared();

    // Published on the main thread.
    const Published<ShortcutConfiguration, ShortcutConfigurationStore>& configuration() const { return configuration_; }
    const Published<std::optional<std::string>, ShortcutConfigurationStore>& lastErrorMessage() const {
        return lastErrorMessage_;
    }
    // Hear every later change.
    [[nodiscard]] Subscription subscribeConfiguration(
        Published<ShortcutConfiguration, ShortcutConfigurationStore>::Handler handler) {
        return configuration_.subscribe(std::move(handler));
    }
    [[nodiscard]] Subscription subscribeLastErrorMessage(
        Published<std::optional<std::string>, ShortcutConfigurationStore>::Handler handler) {
        return lastErrorMessage_.subscribe(std::move(handler));
    }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& legacyPath() const { return legacyPath_; }

    // Installed by the application core.
    void setRuntimeActivator(Activator activator) { runtimeActivator_ = std::move(activator); }
    bool hasRuntimeActivator() const { return static_cast<bool>(runtimeActivator_); }

    // The binding of `action` in the published configuration.
    ShortcutDescriptor descriptor(ShortcutAction action) const;

    // Binds `d` (normalised, origin user) to `action`: validate, write and read back,
    // activate; on the listener's refusal roll back file and listener. Main thread only.
    ShortcutSaveResult save(const ShortcutDescriptor& d, ShortcutAction action);

    // The pair taken over from an older "config.json" (its "hotkey.key" and "quickHotkey"
    // names), or the defaults when there is none.
    static ShortcutConfiguration migrateLegacy(const std::optional<std::string>& legacyPath);

    void setReadBackForTesting(ReadBack readBack) { readBack_ = std::move(readBack); }

private:
    enum class WriteOutcome { ok, writeFailed, readbackFailed };

    void load();
    // Encode, create the folder, write atomically (0600), read back and compare.
    WriteOutcome write(const ShortcutConfiguration& c) const;
    ShortcutSaveResult fail(ShortcutStoreError error);

    std::string path_;
    std::optional<std::string> legacyPath_;
    Published<ShortcutConfiguration, ShortcutConfigurationStore> configuration_;
    Published<std::optional<std::string>, ShortcutConfigurationStore> lastErrorMessage_;
    Activator runtimeActivator_;
    ReadBack readBack_;
};

}  // namespace quillon
