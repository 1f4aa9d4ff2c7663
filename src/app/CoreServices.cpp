#include "app/CoreServices.h"

#include "app/ProgramEntry.h"
#include "backend/AuthStore.h"
#include "delivery/Injector.h"
#include "platform/Accessibility.h"
#include "platform/SecureInput.h"
#include "speech/BackendASRWarmPool.h"
#include "speech/BackendLiveASR.h"
#include "storage/AppLog.h"
#include "storage/MetricsStore.h"
#include "termmemory/DictionaryStore.h"

namespace quillon {

namespace {

std::shared_ptr<LiveASREngine> makeBackendEngine(const Uuid& attemptID) {
    auto pool = BackendASRWarmPool::shared();
    if (auto warm = pool->takeWarmEngine(attemptID)) {
        AppLog::write("[prewarm] ASR long connection reused=true attempt=" + attemptID.text());
        return warm;
    }
    auto engine = BackendLiveASR::create(BackendASRWarmPool::warmEngineConfig(), attemptID);
    pool->activate(engine);
    return engine;
}

std::string readFocusedSelectedText() {
    if (!platform::hasAccessibility()) return {};
    auto& ax = platform::accessibility();
    const platform::ElementRead focused = ax.focusedElementSystemWide();
    if (focused.status != platform::AccessibilityStatus::success || !focused.element) return {};
    return ax.selectedText(*focused.element).value_or(std::string());
}

bool isSecureTextField(const platform::AccessibleElement& element) {
    if (!platform::hasAccessibility()) return false;
    return platform::accessibility().subrole(element) == std::optional<std::string>("AXSecureTextField");
}

// The desktop has no system-wide secure-input mode: the focused field's role answers. When
// that cannot be told, a target whose focused field could not be read counts as secure.
bool focusedFieldIsSecure(const std::optional<Injector::TargetSnapshot>& target) {
    if (target && target->focusedElement && isSecureTextField(*target->focusedElement)) return true;
    if (!platform::hasSecureInput()) return false;
    switch (platform::secureInput().state()) {
    case platform::SecureInput::State::on:
        return true;
    case platform::SecureInput::State::off:
        return false;
    case platform::SecureInput::State::unknown:
        return target && !target->focusedElement;
    }
    return false;
}

}  // namespace

CoreServices CoreServices::live() {
    CoreServices s;
    s.isAuthenticated = [] { return AuthStore::shared().isAuthenticated.get(); };
    s.anotherInstanceRunning = [] { return isAnotherInstanceRunning(); };
    s.makeEngine = makeBackendEngine;
    s.isBackendEngine = [](const LiveASREngine& engine) { return dynamic_cast<const BackendLiveASR*>(&engine) != nullptr; };
    s.accessibilityTrusted = [] { return platform::hasAccessibility() && platform::accessibility().isTrusted(); };
    s.captureTarget = [] { return Injector::captureTarget(); };
    s.focusedSelectedText = readFocusedSelectedText;
    s.secureInputActive = focusedFieldIsSecure;
    s.memorySnapshot = [] { return DictionaryStore::shared().currentMemorySnapshot(); };
    s.settleEditObservation = [](const std::string&) {};
    s.recordStartup = [](std::int64_t indicatorMs, std::int64_t microphoneMs) {
        MetricsStore::shared().recordStartupOnMain(indicatorMs, microphoneMs);
    };
    s.startDictationWorker = [](const RecordingSession& session) {
        AppLog::write("[session] worker unavailable session=" + session.sessionID.text());
    };
    s.startQuickOpWorker = [](const RecordingSession& session, const std::string&) {
        AppLog::write("[session] worker unavailable session=" + session.sessionID.text());
    };
    return s;
}

}  // namespace quillon
