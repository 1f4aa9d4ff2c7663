#include "hotkeys/ShortcutConfigurationStore.h"

#include <exception>

#include "base/Dispatch.h"
#include "base/Json.h"
#include "storage/ConfigStore.h"
#include "storage/DataDirectory.h"

namespace quillon {

namespace {

constexpr const char* kReadbackFailedMessage = "快捷键配置读回不一致，已保留原设置。";
constexpr const char* kRuntimeRejectedMessage = "全局监听器无法启用新设置，已自动回滚。";

std::optional<ShortcutConfiguration> decodeConfiguration(const std::string& bytes) {
    auto j = json::parse(bytes);
    if (!j) return std::nullopt;
    try {
        return ShortcutConfiguration::fromJson(*j);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The text member `key` of `obj`; a value of another type counts as absent.
std::optional<std::string> stringMember(const Json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string ShortcutStoreError::errorDescription() const {
    switch (kind) {
        case Kind::invalid: return issue ? quillon::errorDescription(*issue) : std::string();
        case Kind::readbackFailed: return kReadbackFailedMessage;
        case Kind::runtimeRejected: return kRuntimeRejectedMessage;
    }
    return {};
}

ShortcutConfigurationStore::ShortcutConfigurationStore(std::string path, std::optional<std::string> legacyPath)
    : path_(std::move(path)),
      legacyPath_(std::move(legacyPath)),
      configuration_(ShortcutConfiguration::defaultConfiguration()) {
    load();
}

std::shared_ptr<ShortcutConfigurationStore> ShortcutConfigurationStore::makeShared() {
    return std::make_shared<ShortcutConfigurationStore>(dataFilePath("shortcut-configuration.json"),
                                                        ConfigStore::configFilePath());
}

ShortcutDescriptor ShortcutConfigurationStore::descriptor(ShortcutAction action) const {
    return configuration_.get().descriptor(action);
}

void ShortcutConfigurationStore::load() {
    lastErrorMessage_.set(std::nullopt);
    runtimeActivator_ = nullptr;

    // What an interrupted save left behind is never the file itself.
    files::removeStaleTemporaries(path_);
    const files::ReadResult read = files::readFile(path_);
    bool unusableFilePresent = read.status == files::ReadStatus::unreadable;
    if (read.ok()) {
        const auto stored = decodeConfiguration(read.bytes);
        if (stored && stored->schemaVersion == ShortcutConfiguration::kSchemaVersion) {
            const ShortcutConfiguration upgraded = stored->upgradingQuickAnswerDefault();
            configuration_.set(upgraded);
            // Only a real change is written, so an untouched file keeps its bytes.
            if (upgraded != *stored) (void)write(upgraded);
            return;
        }
        unusableFilePresent = true;
    }

    const ShortcutConfiguration migrated = migrateLegacy(legacyPath_);
    configuration_.set(migrated);
    // A damaged file or one of another schema is replaced, but kept aside first so nothing
    // the user had is silently lost. If it cannot be moved, leave it in place this run.
    if (unusableFilePresent && !files::keepAside(path_, Clock::shared().wallNow())) return;
    (void)write(migrated);
}

ShortcutConfiguration ShortcutConfigurationStore::migrateLegacy(const std::optional<std::string>& legacyPath) {
    if (!legacyPath) return ShortcutConfiguration::defaultConfiguration();
    const files::ReadResult read = files::readFile(*legacyPath);
    if (!read.ok()) return ShortcutConfiguration::defaultConfiguration();
    const auto root = json::parse(read.bytes);
    if (!root || !root->is_object()) return ShortcutConfiguration::defaultConfiguration();

    std::optional<std::string> dictationName;
    if (auto hotkey = root->find("hotkey"); hotkey != root->end()) dictationName = stringMember(*hotkey, "key");
    const std::optional<std::string> quickAnswerName = stringMember(*root, "quickHotkey");

    bool incomplete = false;
    auto take = [&incomplete](const std::optional<std::string>& name, const ShortcutDescriptor& fallback) {
        if (!name) return fallback;
        if (auto tap = ShortcutDescriptor::legacyModifierTap(*name)) return *tap;
        incomplete = true;
        return fallback;
    };

    ShortcutConfiguration c;
    c.schemaVersion = ShortcutConfiguration::kSchemaVersion;
    c.revision = 1;
    c.dictation = take(dictationName, ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_));
    c.quickAnswer = take(quickAnswerName, ShortcutDescriptor::defaultQuickAnswer(ShortcutOrigin::default_));
    c.needsReconfiguration = incomplete || c.dictation.bindingSignature() == c.quickAnswer.bindingSignature();
    return c;
}

ShortcutConfigurationStore::WriteOutcome ShortcutConfigurationStore::write(const ShortcutConfiguration& c) const {
    const std::string bytes = json::writePretty(c.toJson());
    // A failure here shows up as a failed write just below.
    (void)files::ensureDirectory(files::parentDirectory(path_));
    if (!files::writeFileAtomic(path_, bytes)) return WriteOutcome::writeFailed;

    const files::ReadResult back = readBack_ ? readBack_(path_) : files::readFile(path_);
    if (!back.ok()) return WriteOutcome::readbackFailed;
    const auto decoded = decodeConfiguration(back.bytes);
    if (!decoded || decoded->schemaVersion != ShortcutConfiguration::kSchemaVersion || *decoded != c)
        return WriteOutcome::readbackFailed;
    return WriteOutcome::ok;
}

ShortcutSaveResult ShortcutConfigurationStore::fail(ShortcutStoreError error) {
    lastErrorMessage_.set(error.errorDescription());
    return error;
}

ShortcutSaveResult ShortcutConfigurationStore::save(const ShortcutDescriptor& d, ShortcutAction action) {
    assertMainThread();
    const ShortcutConfiguration previous = configuration_.get();
    const ShortcutConfiguration candidate = previous.replacing(d, action);

    if (auto issue = candidate.firstValidationIssue()) return fail(ShortcutStoreError::invalid(*issue));

    switch (write(candidate)) {
        case WriteOutcome::ok: break;
        case WriteOutcome::writeFailed:
            // The atomic write left the previous file in place.
            return fail(ShortcutStoreError::readbackFailed());
        case WriteOutcome::readbackFailed:
            // The file may now hold the candidate while we keep the previous pair: put the
            // previous pair back so the next start loads what the user was told was kept.
            (void)write(previous);
            return fail(ShortcutStoreError::readbackFailed());
    }

    if (runtimeActivator_) {
        // A copy: the activator may install another one while it runs.
        const Activator activate = runtimeActivator_;
        if (!activate(candidate)) {
            (void)write(previous);
            (void)activate(previous);
            return fail(ShortcutStoreError::runtimeRejected());
        }
    }

    configuration_.set(candidate);
    lastErrorMessage_.set(std::nullopt);
    return candidate;
}

}  // namespace quillon
