/*
 * Fills the table of callbacks through which the session code reaches sign-in, speech recognition,
 * accessibility, delivery and the stores. Building the table calls none of the shared stores: each
 * callback looks its store up when it is invoked, so it acts on the state of that moment.
 * Recognisers come from one helper that tries the warm pool before connecting anew, and the
 * selected text from another that turns a failed read into an empty string.
 */
#include "app/CoreServices.h"

#include "app/DeliveryDecision.h"
#include "app/ProgramEntry.h"
#include "backend/AuthStore.h"
#include "backend/BackendLLMClient.h"
#include "delivery/Injector.h"
#include "platform/Accessibility.h"
#include "speech/BackendASRWarmPool.h"
#include "speech/BackendLiveASR.h"
#include "storage/AppLog.h"
#include "storage/ConfigStore.h"
#include "storage/HistoryStore.h"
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
    // Built from the pool's own configuration, so a recogniser made on demand is set up like a
    // pre-connected one.
    auto engine = BackendLiveASR::create(BackendASRWarmPool::warmEngineConfig(), attemptID);
    pool->activate(engine);
    return engine;
}

// A missing accessibility port, a failed read, no focused element and no selection all give the
// same empty string, so a caller cannot tell them apart.
std::string readFocusedSelectedText() {
    if (!platform::hasAccessibility()) return {};
    auto& ax = platform::accessibility();
    const platform::ElementRead focused = ax.focusedElementSystemWide();
    if (focused.status != platform::AccessibilityStatus::success || !focused.element) return {};
    return ax.selectedText(*focused.element).value_or(std::string());
}

}  // namespace

CoreServices CoreServices::live() {
    CoreServices s;
    s.isAuthenticated = [] { return AuthStore::shared().isAuthenticated.get(); };
    s.anotherInstanceRunning = [] { return isAnotherInstanceRunning(); };
    s.makeEngine = makeBackendEngine;
    s.isBackendEngine = [](const LiveASREngine& engine) {
        // Cast as a pointer, another engine gives null; a reference cast would throw
        // std::bad_cast.
        return dynamic_cast<const BackendLiveASR*>(&engine) != nullptr;
    };
    s.accessibilityTrusted = [] { return platform::hasAccessibility() && platform::accessibility().isTrusted(); };
    s.captureTarget = [] { return Injector::captureTarget(); };
    s.focusedSelectedText = readFocusedSelectedText;
    // The fuller check, which looks at the target's own field and then asks the desktop; the one
    // in DeliveryActions::live() asks the desktop only when there is no target.
    s.secureInputActive = quillon::secureInputActive;
    s.memorySnapshot = [] { return DictionaryStore::shared().currentMemorySnapshot(); };
    s.publishHotwordProjection = [](const ASRHotwordProjection& projection) {
        // Set before the refresh, or the renewed connection could still start with the previous
        // projection.
        BackendLiveASR::setSharedHotwordProjection(projection);
        BackendASRWarmPool::shared()->refresh();
    };
    s.delivery = DeliveryActions::live();
    s.recordStartup = [](std::int64_t indicatorMs, std::int64_t microphoneMs) {
        MetricsStore::shared().recordStartupOnMain(indicatorMs, microphoneMs);
    };
    s.asrFailureCode = [](const LiveASREngine& engine) -> std::optional<std::string> {
        if (auto* backend = dynamic_cast<const BackendLiveASR*>(&engine)) return backend->failureCode();
        return std::nullopt;
    };
    s.clearSession = [] { AuthStore::shared().clearSession(); };
    s.polishTransport = [] { return std::static_pointer_cast<PolishTransport>(BackendLLMClient::sharedPtr()); };
    s.onTransportError = handleBackendSessionExpiry;
    s.config = [] { return ConfigStore::shared().cfg(); };
    s.recordShortLocal = [] { MetricsStore::shared().recordShortLocalOnMain(); };
    s.recordLatency = [](std::int64_t asrMs, std::int64_t prepMs, std::int64_t llmMs, std::int64_t totalMs) {
        MetricsStore::shared().recordLatency(asrMs, prepMs, llmMs, totalMs);
    };
    s.addDictationHistory = [](const std::string& raw, const std::string& text, const std::string& app,
                               double duration) { HistoryStore::shared().addDictation(raw, text, app, duration); };
    s.addQuickEntry = [](const std::string& question, const std::string& answer) {
        return HistoryStore::shared().addQuickEntry(question, answer);
    };
    s.updateQuickEntry = [](const Uuid& id, const std::string& answer) {
        HistoryStore::shared().updateQuickEntry(id, answer);
    };
    // settleEditObservation, beginEditLearningIfAllowed and the two worker starters are still
    // empty here; calling an empty std::function throws, so test them first.
    return s;
}

}  // namespace quillon
