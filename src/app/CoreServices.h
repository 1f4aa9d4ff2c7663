#pragma once
// The services the session code reaches outside the core, each one replaceable so that a
// whole session runs on the simulated desktop. `CoreServices::live()` wires the installed
// ports and shared stores.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/DeliveryDecision.h"
#include "app/RecordingSession.h"
#include "backend/PolishTransport.h"
#include "base/Uuid.h"
#include "delivery/TargetSnapshot.h"
#include "speech/LiveASREngine.h"
#include "storage/Config.h"
#include "termmemory/MemorySnapshot.h"

namespace quillon {

struct CoreServices {
    // True while a sign-in is held.
    std::function<bool()> isAuthenticated;
    // True when another instance of the program holds the instance lock.
    std::function<bool()> anotherInstanceRunning;
    // A pre-connected recogniser from the warm pool, else a new one (taken by the pool).
    std::function<std::shared_ptr<LiveASREngine>(const Uuid& attemptID)> makeEngine;
    // True when `engine` is the backend recogniser (its processing deadline grows with the recording).
    std::function<bool(const LiveASREngine& engine)> isBackendEngine;
    std::function<bool()> accessibilityTrusted;
    std::function<std::optional<Injector::TargetSnapshot>()> captureTarget;
    // The selected text of the focused field; empty when it cannot be read.
    std::function<std::string()> focusedSelectedText;
    // True when the user is typing secret input: a password field has the focus, or nothing
    // can be told and the target has no focused element.
    std::function<bool(const std::optional<Injector::TargetSnapshot>& target)> secureInputActive;
    std::function<std::shared_ptr<const MemorySnapshot>()> memorySnapshot;
    // Makes `projection` the one new recognisers take and renews the warm connection.
    std::function<void(const ASRHotwordProjection& projection)> publishHotwordProjection;
    // Settles the observation of edits after a delivery; empty: the delegate's own observer.
    std::function<void(const std::string& reason)> settleEditObservation;
    std::function<void(std::int64_t indicatorMs, std::int64_t microphoneMs)> recordStartup;
    // The recogniser's failure code after an empty result; none for other engines.
    std::function<std::optional<std::string>(const LiveASREngine& engine)> asrFailureCode;
    // Signs out locally (the backend said the session expired).
    std::function<void()> clearSession;
    // The language-model transport and what to do with its errors (an expired session signs out).
    std::function<std::shared_ptr<PolishTransport>()> polishTransport;
    std::function<void(std::exception_ptr error)> onTransportError;
    std::function<Config()> config;
    std::function<void()> recordShortLocal;
    std::function<void(std::int64_t asrMs, std::int64_t prepMs, std::int64_t llmMs, std::int64_t totalMs)>
        recordLatency;
    std::function<void(const std::string& raw, const std::string& text, const std::string& app, double duration)>
        addDictationHistory;
    std::function<Uuid(const std::string& question, const std::string& answer)> addQuickEntry;
    std::function<void(const Uuid& entryID, const std::string& answer)> updateQuickEntry;
    // Starts the observation of edits after a direct delivery; empty: the delegate's own observer.
    std::function<void(const std::string& text, const std::optional<Injector::TargetSnapshot>& target)>
        beginEditLearningIfAllowed;
    DeliveryActions delivery;
    // Replace the workers after the second press (state-machine tests); empty: the delegate's own.
    std::function<void(const RecordingSession& session)> startDictationWorker;
    std::function<void(const RecordingSession& session, const std::string& selection)> startQuickOpWorker;

    static CoreServices live();
};

}  // namespace quillon
