/*
 * Builds an AppDelegate over scripted services, so a test steers a session by setting fields and
 * reads back what the session did from other fields. SetUp fills CoreServices with lambdas, and
 * those that capture the fixture read or append to its fields at the moment of the call, so a
 * switch flipped mid-session counts from the next call. The helpers then press the shortcut and
 * run the main loop until the delegate reaches the awaited state. TearDown releases held engine
 * starts before it destroys the delegate.
 */
#pragma once
// A delegate on the simulated desktop: scripted recognisers, recorded feedback, a virtual
// clock, and switches for sign-in, trust, target and secure input.
#include <functional>
#include <memory>
#include <vector>

#include "app/AppDelegate.h"
#include "delivery/Injector.h"
#include "support/RecordingSessionFeedback.h"
#include "support/ScriptedASREngine.h"
#include "support/ScriptedDelivery.h"
#include "support/ScriptedTransport.h"
#include "support/TempHome.h"

namespace quillon::test {

class SessionTest : public TempHomeTest {
protected:
    void SetUp() override {
        CoreServices s;
        s.isAuthenticated = [this] { return signedIn; };
        s.anotherInstanceRunning = [this] { return anotherInstance; };
        s.makeEngine = [this](const Uuid& attempt) {
            // The engine is shared between the fixture and the caller, so a test can still inspect
            // it after its session has let go of it.
            auto engine = std::make_shared<ScriptedASREngine>(attempt);
            if (holdStarts) engine->holdStart();
            if (nextStartError) engine->startError = *nextStartError;
            engines.push_back(engine);
            return std::shared_ptr<LiveASREngine>(engine);
        };
        s.isBackendEngine = [this](const LiveASREngine&) { return backendEngine; };
        s.accessibilityTrusted = [this] { return trusted; };
        s.captureTarget = [this] {
            // The hook runs before the answer is picked, so a hook that changes `target` or
            // `captureLive` affects this very read.
            readOtherWindow();
            return captureLive ? Injector::captureTarget() : target;
        };
        s.focusedSelectedText = [this] {
            readOtherWindow();
            return selection;
        };
        s.secureInputActive = [this](const std::optional<Injector::TargetSnapshot>&) {
            readOtherWindow();
            return secure;
        };
        s.memorySnapshot = [] { return std::make_shared<const MemorySnapshot>(); };
        s.publishHotwordProjection = [this](const ASRHotwordProjection& p) { published.push_back(p.snapshotVersion); };
        s.settleEditObservation = [this](const std::string& reason) {
            readOtherWindow();
            settled.push_back(reason);
        };
        s.recordStartup = [](std::int64_t, std::int64_t) {};
        // Read once, while the services are wired: a test that wants the delegate's own workers
        // sets the flag before this SetUp runs, for example in a derived constructor. Otherwise a
        // worker start only stores a copy of the session.
        if (!delegateWorkers) {
            s.startDictationWorker = [this](const RecordingSession& session) { workers.push_back(session); };
            s.startQuickOpWorker = [this](const RecordingSession& session, const std::string& sel) {
                workers.push_back(session);
                // Only quick operations add here, so the indexes don't line up with `workers`: a
                // dictation followed by a quick operation leaves two workers and one selection.
                workerSelections.push_back(sel);
            };
        }
        s.asrFailureCode = [this](const LiveASREngine&) { return failureCode; };
        s.clearSession = [this] { ++clearedSessions; };
        s.polishTransport = [this] { return transport; };
        s.onTransportError = [this](std::exception_ptr) { ++transportErrors; };
        s.config = [this] { return config; };
        s.confirmedPromptLines = [this] { return promptLines; };
        s.bans = [this] { return bans; };
        s.recordShortLocal = [this] { ++shortLocals; };
        s.recordLatency = [](std::int64_t, std::int64_t, std::int64_t, std::int64_t) {};
        s.addDictationHistory = [this](const std::string& raw, const std::string& text, const std::string&, double) {
            // One string per entry, so a raw "好的" delivered as "好的。" is stored as "好的 -> 好的。".
            history.push_back(raw + " -> " + text);
        };
        s.addQuickEntry = [this](const std::string& q, const std::string& a) {
            history.push_back("quick " + q + " -> " + a);
            return Uuid::random();
        };
        s.updateQuickEntry = [this](const Uuid&, const std::string& a) { history.push_back("update " + a); };
        s.beginEditLearningIfAllowed = [this](const std::string&, const std::optional<Injector::TargetSnapshot>&) {
            ++editObservations;
        };
        // Called from SetUp and not from a constructor, so a derived class's override is the one
        // that runs.
        s.delivery = deliveryActions();
        feedback = std::make_shared<RecordingSessionFeedback>();
        delegate = std::make_unique<AppDelegate>(std::move(s), feedback, launchServices());
    }
    void TearDown() override {
        for (auto& engine : engines) engine->releaseStart();
        delegate.reset();
    }

    // What start-up reaches beyond the session core; launch tests record it.
    virtual LaunchServices launchServices() { return LaunchServices::live(); }
    // How commits deliver their text: scripted, unless a test delivers on the simulated desktop.
    virtual DeliveryActions deliveryActions() { return delivery.actions(); }

    // Needs at least one engine made already; back() on an empty vector is undefined.
    ScriptedASREngine& lastEngine() { return *engines.back(); }
    // Presses and waits until the recogniser has come up.
    void pressUntilRecording(bool quickOp) {
        delegate->handleToggle(quickOp);
        // A failed ASSERT returns from this helper only; the calling test carries on after it.
        ASSERT_TRUE(home.loop().runUntil([&] { return delegate->state() == AppDelegate::State::recording; }));
    }
    // Lets a held start finish and its answer reach the main queue.
    void finishHeldStart(ScriptedASREngine& engine) {
        // Counted before the release, because the cancel may follow at once. With one cancel
        // already counted, the wait below needs a second one or the recording state.
        const int before = engine.cancelCount;
        engine.releaseStart();
        ASSERT_TRUE(home.loop().runUntil(
            [&] { return engine.cancelCount > before || delegate->state() == AppDelegate::State::recording; }));
    }

    void readOtherWindow() {
        // Calling an empty std::function throws, so a test without a hook must be let through
        // here.
        if (onOtherWindowRead) onOtherWindowRead();
    }

    // Called as each read of another window (the edit observation's settling, the selection, the
    // target, secure input) begins.
    std::function<void()> onOtherWindowRead;
    // The target is captured from the simulated desktop rather than taken from `target`.
    bool captureLive = false;
    bool delegateWorkers = false;
    bool signedIn = true;
    bool anotherInstance = false;
    bool holdStarts = false;
    bool backendEngine = true;
    bool trusted = true;
    bool secure = false;
    // Stays in force for each later engine until a test clears it.
    std::optional<SpeechError> nextStartError;
    std::optional<Injector::TargetSnapshot> target = Injector::TargetSnapshot{.appPID = 42, .appName = "Editor"};
    std::string selection;
    std::vector<std::string> settled;
    std::vector<std::string> published;
    std::vector<std::shared_ptr<ScriptedASREngine>> engines;
    std::vector<RecordingSession> workers;
    std::vector<std::string> workerSelections;
    std::optional<std::string> failureCode;
    // Nothing resets these or the recorded lists between sessions, so a test that runs several
    // sees running totals; each test gets a new fixture.
    int clearedSessions = 0, transportErrors = 0, shortLocals = 0, editObservations = 0;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    Config config;
    std::vector<std::string> promptLines;
    std::vector<std::string> bans;
    std::vector<std::string> history;
    // Left unused when a derived class overrides deliveryActions() with something else.
    ScriptedDelivery delivery;
    std::shared_ptr<RecordingSessionFeedback> feedback;
    // Declared after the fields its services refer to, so member destruction would also take it
    // down before them.
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace quillon::test
