// The session state machine: toggle, sign-in gate, start, recording, stop and the endings.
#include <algorithm>
#include <cmath>

#include "app/AppDelegate.h"
#include "app/DeliveryDecision.h"
#include "app/SessionRules.h"
#include "app/UserMessages.h"
#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/Text.h"
#include "platform/Workspace.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

// Takes one session at a time from starting through recording and processing to complete or error,
// then back to idle. activeSession_, state_ and the deadlines are used on the main thread; the
// recording queue, capture callbacks and workers hold copies and post back under a token that
// shows whether this object still exists. Results can arrive after their session has ended, so
// handlers compare ids and state before acting. A start opens the microphone first and rules out
// secure input second; a stop enters processing, arms a deadline and hands the copy to a pipeline.
// resetToIdle clears what a session leaves behind.
constexpr int kRecordingLimitSeconds = 600;
// Complete and error are held for these times before resetToIdle runs. Until then handleToggle
// starts nothing.
constexpr Millis kCompleteShownFor{220};
constexpr Millis kErrorShownFor{1150};

// The cast cuts toward zero, so 1.9 ms is reported as 1.
std::int64_t millisBetween(MonoTime from, MonoTime to) {
    return std::chrono::duration_cast<Millis>(to - from).count();
}

const char* actionName(bool quickOp) {
    return quickOp ? "quickAnswer" : "dictation";
}

}  // namespace

MonoTime AppDelegate::now() const {
    return MainQueue::shared().clock().now();
}

// Makes the token from this object, so the caller must know that the object still exists. A worker
// passes the token it already holds to the other overload.
void AppDelegate::postToMain(std::function<void()> task) {
    postToMain(Alive(alive_), std::move(task));
}

// The token is checked when the task runs, not when it is posted, because the object may go away
// while the task waits in the queue.
void AppDelegate::postToMain(const Alive& alive, std::function<void()> task) {
    MainQueue::shared().post([alive, task = std::move(task)] {
        if (alive.lock()) task();
    });
}

void AppDelegate::handleToggle(bool quickOp) {
    assertMainThread();
    if (services_.anotherInstanceRunning()) {
        feedback_->showToast(UserMessages::kAnotherInstance, UserMessages::kGotIt, 4);
        return;
    }
    // Taken before the sign-in check and the window reads, so the startup times in the log count
    // from the key press.
    const MonoTime requestedAt = now();
    if (!ensureLoggedIn()) return;
    // The last text still waits for its target: a new session would capture a target and
    // clipboard that delivery is about to use.
    if (delivery_.waiting()) return showBusyNotice(UserMessages::kProcessing);
    // Tells which kind of session is running. The key of the same kind cancels a start or stops a
    // recording; the other key changes nothing and shows a notice. During a dictation, for
    // example, the quick operation key asks the user to finish the dictation first.
    const bool runningQuick = quickOpMode_;
    switch (state_) {
        case State::idle: startSession(quickOp, requestedAt); return;
        case State::starting:
            if (runningQuick == quickOp) return cancelSession();
            return showBusyNotice(runningQuick ? UserMessages::kQuickOpStarting : UserMessages::kDictationStarting);
        case State::recording:
            if (runningQuick == quickOp) return quickOp ? stopQuickOp() : stopDictation();
            return showBusyNotice(runningQuick ? UserMessages::kFinishQuickOpFirst
                                               : UserMessages::kFinishDictationFirst);
        case State::processing: return showBusyNotice(UserMessages::kProcessing);
        // A press in these short states is dropped, not kept for later.
        case State::complete:
        case State::error: return;
    }
}

void AppDelegate::rebuildASRHotwordProjection() {
    assertMainThread();
    auto snapshot = services_.memorySnapshot();
    // With no snapshot loaded a default one is projected, so the publish below still takes place.
    if (!snapshot) snapshot = std::make_shared<const MemorySnapshot>();
    const ASRHotwordProjection projection = snapshot->asrHotwordProjection(ASRHotwordProjection::kMaxLimit);
    services_.publishHotwordProjection(projection);
    AppLog::write("[memory] asr_projection=PASS version=" + projection.snapshotVersion +
                  " terms=" + std::to_string(projection.terms.size()) + " providers=shared");
}

void AppDelegate::showBusyNotice(const char* message) {
    feedback_->showToast(message, UserMessages::kGotIt, 2);
}

Injector::PasteUnseen AppDelegate::pasteUnseenNotice() {
    // The watch ends seconds after the commit, maybe once the next session has begun.
    return [this, alive = Alive(alive_)](const Injector::UnseenPaste& unseen) {
        // Logged before the token is checked, since this line needs nothing from the object.
        AppLog::write("[paste] watch_ended_unseen=true reason=" + unseen.reason);
        // Of a text the clipboard no longer holds there is nothing to tell.
        if (!alive.lock() || !unseen.textOnClipboard) return;
        const auto notice = deliveryNotice(DeliveryMode::pastedUnwatched, CopyReason::notWritten, pasteKeyInFront());
        feedback_->showToast(notice->first, UserMessages::kGotIt, notice->second);
    };
}

// More than a query: when signed out it ends the session in progress and opens the main window. A
// caller must test state_ and activeSession_ after this call, not before.
bool AppDelegate::ensureLoggedIn() {
    assertMainThread();
    if (services_.isAuthenticated()) return true;
    // A session in progress goes through cancelSession, which sees to its engine. The other states
    // have no capture left to stop, so clearing them is enough.
    if (state_ == State::starting || state_ == State::recording || state_ == State::processing) {
        cancelSession();
    } else {
        resetToIdle(std::nullopt);
    }
    feedback_->showMainWindow();
    AppLog::write("[auth] 未登录，已打开邀请码登录页，未启动 ASR/LLM");
    return false;
}

std::shared_ptr<LiveASREngine> AppDelegate::makeASREngine(const Uuid& attemptID) {
    AppLog::write("[asr] engine=backend-only attempt=" + attemptID.text());
    return services_.makeEngine(attemptID);
}

void AppDelegate::startSession(bool quickOp, MonoTime requestedAt) {
    assertMainThread();
    if (!ensureLoggedIn()) return;
    quickOpMode_ = quickOp;
    // The session keeps this snapshot to its end, so hotwords or corrections that change during
    // the recording apply from the next session on.
    auto snapshot = services_.memorySnapshot();
    if (!snapshot) snapshot = std::make_shared<const MemorySnapshot>();

    RecordingSession session;
    session.sessionID = Uuid::random();
    session.attemptID = Uuid::random();
    session.commitToken = Uuid::random();
    // The engine is made with the same attempt id that the session stores. acceptFinalResult later
    // requires the two to match.
    session.engine = makeASREngine(session.attemptID);
    // Partial text is ignored; the session uses the final result.
    session.engine->setOnPartial([](const std::string&) {});
    session.startedAt = MainQueue::shared().clock().wallNow();
    session.startedMono = now();
    session.quickOp = quickOp;
    session.memorySnapshot = snapshot;
    session.t1CorrectionProjection = T1CorrectionProjection(snapshot->version, snapshot->correctionMap);
    session.activeAttemptID = session.attemptID;
    // Captures the id and not the session: the session shares ownership of the engine, so an
    // engine holding a callback with the session inside would keep itself alive.
    session.engine->setOnLevel(
        [this, alive = Alive(alive_), sessionID = session.sessionID](const Uuid& attempt, float level) {
            // Capture queue: hop to main before looking at the state.
            MainQueue::shared().post([this, alive, sessionID, attempt, level] {
                if (alive.lock()) updateLevelMeter(sessionID, attempt, level);
            });
        });
    // From here on the local session is a separate copy. The target, the accessibility flag and
    // indicatorMs are written to activeSession_ alone, so later code must read them there.
    activeSession_ = session;
    state_ = State::starting;

    // The microphone opens before anything is read of the window in front: an application that
    // is stopped or busy answers none of those reads, the capture waits for it up to its bound,
    // and the user speaks meanwhile. What it hears is kept, unsent, until secure input is ruled out.
    session.engine->holdAudio();
    // Opening the microphone may take time, so it runs on its own queue while main reads the
    // window in front. The hold is already set when this is queued, so no audio can go out early.
    recordingStartQueue_->async([this, alive = Alive(alive_), session, requestedAt] {
        if (!alive.lock()) return;
        startEngineOnRecordingQueue(alive, session, requestedAt);
    });
    readWindowInFront(*activeSession_);

    // Without accessibility trust there is no target: only the focus-wide check applies. The
    // microphone opened meanwhile is closed again, and what it heard is dropped unsent.
    if (services_.secureInputActive(activeSession_->target)) {
        // The start may still be running on the recording queue. When it reports success,
        // microphoneDidBecomeReady finds the state is no longer starting and cancels the engine
        // again.
        failSession(session.sessionID, session.attemptID, UserMessages::kSecureInput);
        return;
    }
    session.engine->releaseAudio();
    observeFrontApplication(*activeSession_);
    feedback_->orderStatusPanelOut();
    feedback_->indicatorShowStarting();
    activeSession_->indicatorMs = millisBetween(requestedAt, now());
    AppLog::write("[startup] indicator_first_frame_ms=" + std::to_string(activeSession_->indicatorMs) +
                  " session=" + session.sessionID.text());
}

// Fills in the live session, so it takes a reference. It must run before observeFrontApplication,
// which copies the target found here.
void AppDelegate::readWindowInFront(RecordingSession& session) {
    // Settling the last delivery's edit observation reads that field one last time.
    services_.settleEditObservation("next_recording");
    // The selection is read at the start because the user may click elsewhere while speaking. Its
    // being empty later decides between a question and a rewrite.
    if (session.quickOp) quickOpSelection_ = text::trim(services_.focusedSelectedText());
    session.accessibilityAuthorizedAtStart = services_.accessibilityTrusted();
    if (session.accessibilityAuthorizedAtStart) session.target = services_.captureTarget();
}

void AppDelegate::observeFrontApplication(const RecordingSession& session) {
    // Cleared for each session, or a switch made during the last one would count against this
    // one's target.
    pasteTargetChanged_ = false;
    pasteTargetObserver_.reset();
    if (!platform::hasWorkspace()) return;
    pasteTargetObserver_ =
        platform::workspace().observeActivations([this, alive = Alive(alive_), sessionID = session.sessionID,
                                                  target = session.target](const platform::RunningApplication& app) {
            if (alive.lock()) frontAppChangedDuringSession(app.pid, sessionID, target);
        });
}

void AppDelegate::frontAppChangedDuringSession(std::int32_t activatedPID, const Uuid& sessionID,
                                               const std::optional<Injector::TargetSnapshot>& target) {
    if (!activeSession_ || activeSession_->sessionID != sessionID) return;
    // Once set, the flag stays set for the session: with a target in process 10, a switch to 20
    // sets it and a return to 10 does not clear it. Without a target, any activation sets it.
    if (!target || activatedPID != target->appPID) pasteTargetChanged_ = true;
}

// Runs on the recording queue, so it works on the session copy and leaves the state to the tasks
// it posts.
void AppDelegate::startEngineOnRecordingQueue(const Alive& alive, const RecordingSession& session,
                                              MonoTime requestedAt) {
    const std::optional<SpeechError> error = session.engine->start();
    if (error) {
        AppLog::write("启动失败: " + error->message);
        // Cancelled here and not left to failSession, which returns early and does not reach the
        // engine if the session has ended meanwhile.
        session.engine->cancel();
        postToMain(alive, [this, session, e = *error] { engineStartFailed(session, e); });
        return;
    }
    postToMain(alive, [this, session, requestedAt] { microphoneDidBecomeReady(session, requestedAt); });
}

void AppDelegate::engineStartFailed(const RecordingSession& session, const SpeechError& error) {
    failSession(session.sessionID, session.attemptID, microphoneErrorMessage(error));
}

void AppDelegate::microphoneDidBecomeReady(const RecordingSession& session, MonoTime requestedAt) {
    assertMainThread();
    // cancelSession depends on this branch: during the start it leaves the engine alone, and the
    // cancel happens here.
    if (!isCurrentSession(session.sessionID, session.attemptID, State::starting)) {
        // Cancelled, failed or replaced while the microphone came up.
        session.engine->cancel();
        return;
    }
    state_ = State::recording;
    const std::int64_t microphoneMs = millisBetween(requestedAt, now());
    AppLog::write("[startup] microphone_ready_ms=" + std::to_string(microphoneMs) +
                  " session=" + session.sessionID.text());
    services_.recordStartup(activeSession_->indicatorMs, microphoneMs);
    // The limit counts from the moment the microphone is ready, not from the key press.
    armRecordingLimit(session, kRecordingLimitSeconds);
    // Warms the model's path while the user speaks, off the main thread; the client sends at
    // most one warm-up per 12 s, so every recording may ask.
    GlobalQueue::async([transport = services_.polishTransport()] {
        if (transport) transport->prewarm();
    });
    feedback_->setStatusImageActive(true);
    feedback_->indicatorShowRecording(session.quickOp);
    feedback_->playSound(FeedbackSoundKind::recordingStarted);
    NotificationCenter::defaultCenter().post(
        "quillon.session.didStart",
        {{"sessionID", session.sessionID.text()}, {"action", std::string(actionName(session.quickOp))}});
    AppLog::write("开始实时听写 session=" + session.sessionID.text() + " attempt=" + session.attemptID.text());
}

void AppDelegate::updateLevelMeter(const Uuid& sessionID, const Uuid& attemptID, float level) {
    if (state_ != State::recording || !activeSession_) return;
    if (activeSession_->sessionID != sessionID || activeSession_->activeAttemptID != attemptID) return;
    // NaN is tested first because clamp would let it through: its comparisons with the bounds are
    // all false. Otherwise 1.7 becomes 1 and -0.2 becomes 0.
    feedback_->setLatestLevel(std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f));
}

void AppDelegate::armRecordingLimit(const RecordingSession& session, int seconds) {
    recordingDeadline_.reset();
    // With 600 seconds the delay is 600000 ms. The handle is kept so that a stop or a cancel can
    // drop the deadline.
    recordingDeadline_.emplace(
        MainQueue::shared().postAfter(Millis{seconds * 1000}, [this, alive = Alive(alive_), session, seconds] {
            if (alive.lock()) recordingLimitReached(session, seconds);
        }));
}

// Reaching the limit fails the session instead of stopping it as the key would, so the recording
// is not passed to a pipeline.
void AppDelegate::recordingLimitReached(const RecordingSession& session, int seconds) {
    if (state_ != State::recording || !activeSession_) return;
    if (activeSession_->sessionID != session.sessionID || activeSession_->activeAttemptID != session.attemptID) return;
    AppLog::write("[asr] recording_limit session=" + session.sessionID.text() +
                  " maxSeconds=" + std::to_string(seconds));
    failSession(session.sessionID, session.attemptID, UserMessages::kRecordingTooLong);
}

bool AppDelegate::beginProcessing() {
    // The sign-in check stands first because it can cancel the session; the state and the pointer
    // are tested on what it leaves.
    if (!ensureLoggedIn() || state_ != State::recording || !activeSession_) return false;
    recordingDeadline_.reset();
    state_ = State::processing;
    // Counts from startedMono, set in startSession, so the time the microphone took to open is
    // included.
    activeSession_->duration = std::chrono::duration<double>(now() - activeSession_->startedMono).count();
    feedback_->indicatorShowProcessing();
    feedback_->playSound(FeedbackSoundKind::processingStarted);
    return true;
}

void AppDelegate::stopDictation() {
    assertMainThread();
    if (!beginProcessing()) return;
    feedback_->orderStatusPanelOut();
    feedback_->setStatusImageActive(false);
    // Copied after beginProcessing, so the copy carries the duration from which the deadline is
    // computed.
    const RecordingSession session = *activeSession_;
    // Armed before the work is handed over, so a worker that never reports back still cannot keep
    // the session in processing.
    armProcessingDeadline(
        session, processingDeadlineSeconds(session.duration, services_.isBackendEngine(*session.engine), false));
    if (services_.startDictationWorker) return services_.startDictationWorker(session);
    runDictationPipeline(session, workerInputs(applicationName(session)));
}

void AppDelegate::stopQuickOp() {
    assertMainThread();
    if (!beginProcessing()) return;
    feedback_->setStatusImageActive(false);
    const RecordingSession session = *activeSession_;
    armProcessingDeadline(
        session, processingDeadlineSeconds(session.duration, services_.isBackendEngine(*session.engine), true));
    // The selection passed on is the one read at the start; it is not read again here.
    if (services_.startQuickOpWorker) return services_.startQuickOpWorker(session, quickOpSelection_);
    runQuickOpPipeline(session, quickOpSelection_, workerInputs(applicationName(session)));
}

void AppDelegate::armProcessingDeadline(const RecordingSession& session, double seconds) {
    processingDeadline_.reset();
    // Rounded to the nearest millisecond: 12.3456 s becomes 12346 ms, where a plain cast would
    // give 12345.
    const auto delay = Millis{static_cast<std::int64_t>(std::llround(seconds * 1000))};
    processingDeadline_.emplace(MainQueue::shared().postAfter(delay, [this, alive = Alive(alive_), session] {
        if (alive.lock()) processingTimedOut(session);
    }));
}

void AppDelegate::processingTimedOut(const RecordingSession& copy) {
    assertMainThread();
    // A committed session is left alone: its text may still be waiting for the target, and a
    // fallback or an error now would compete with that delivery.
    if (!activeSession_ || state_ != State::processing || activeSession_->committed) return;
    if (activeSession_->sessionID != copy.sessionID || activeSession_->commitToken != copy.commitToken) return;
    activeSession_->engine->cancel();
    const RecordingSession& s = *activeSession_;
    // The fallback is for dictation, where fallbackText is a text the user can have. In a quick
    // operation it holds the spoken instruction, so delivering it would put the command in place
    // of its result.
    if (!s.quickOp && s.fallbackText && s.rawText) {
        AppLog::write("[session] 总超时，使用合格 T1 降级交付");
        // The safe name is preferred, then the name of the captured target; with neither, the name
        // is empty.
        const std::string appName = s.safeTargetAppName ? *s.safeTargetAppName : (s.target ? s.target->appName : "");
        // Uses the active attempt, which is the backup's if its result was the one accepted.
        commitDictation({*s.fallbackText, *s.rawText, appName, s.duration, s.sessionID, s.activeAttemptID,
                         s.commitToken, std::nullopt, std::nullopt});
        return;
    }
    failSession(activeSession_->sessionID, activeSession_->activeAttemptID, UserMessages::kProcessingTimedOut);
}

void AppDelegate::cancelDeadlines() {
    processingDeadline_.reset();
    recordingDeadline_.reset();
}

void AppDelegate::cancelSession() {
    assertMainThread();
    if (!activeSession_) return;
    // Complete and error already have a reset on its way, so there is nothing to cancel in them.
    if (state_ != State::starting && state_ != State::recording && state_ != State::processing) return;
    cancelDeadlines();
    // While starting, the start step cancels the engine when it finds the session gone.
    if (state_ != State::starting) activeSession_->engine->cancel();
    feedback_->indicatorHide();
    feedback_->orderStatusPanelOut();
    AppLog::write("[session] 取消 session=" + activeSession_->sessionID.text() + "；迟到结果丢弃");
    // The id is passed by value, so it outlives the activeSession_ that resetToIdle destroys.
    resetToIdle(activeSession_->sessionID);
}

// With an id it acts if that session is still the active one, so a delayed reset for session A
// leaves a newer session B alone. Without an id it clears whatever is there. It does not cancel
// the engine; a caller ending a live capture has to do that first.
void AppDelegate::resetToIdle(std::optional<Uuid> sessionID) {
    assertMainThread();
    if (sessionID && (!activeSession_ || activeSession_->sessionID != *sessionID)) return;
    pasteTargetObserver_.reset();
    cancelDeadlines();
    feedback_->indicatorHide();
    feedback_->orderStatusPanelOut();
    activeSession_.reset();
    quickOpMode_ = false;
    quickOpSelection_.clear();
    state_ = State::idle;
    feedback_->setStatusImageActive(false);
}

void AppDelegate::finishSession(const Uuid& sessionID) {
    assertMainThread();
    if (!activeSession_ || activeSession_->sessionID != sessionID) return;
    // The deadlines may still be armed until the reset, but processingTimedOut and
    // recordingLimitReached ignore this state.
    state_ = State::complete;
    feedback_->indicatorShowComplete();
    // No member keeps this timer, so its handle is released and the reset comes even after this
    // function returns. The id passed along guards against a session that began meanwhile.
    MainQueue::shared()
        .postAfter(kCompleteShownFor,
                   [this, alive = Alive(alive_), sessionID] {
                       if (alive.lock()) resetToIdle(sessionID);
                   })
        .release();
}

// The ids may refer into activeSession_, as processingTimedOut passes them. That works because the
// session is cleared later by the timer, which holds its own copy of the id.
void AppDelegate::failSession(const Uuid& sessionID, const Uuid& attemptID, const std::string& message) {
    assertMainThread();
    if (!activeSession_ || activeSession_->sessionID != sessionID || activeSession_->activeAttemptID != attemptID) {
        return;
    }
    // A session fails once: a second report, or one that comes after completion, finds another
    // state and shows no toast.
    if (state_ != State::starting && state_ != State::recording && state_ != State::processing) return;
    cancelDeadlines();
    // Late audio or results are of no use after a failure, and resetToIdle would drop the session
    // without stopping its engine.
    activeSession_->engine->cancel();
    state_ = State::error;
    feedback_->orderStatusPanelOut();
    feedback_->indicatorHide();
    feedback_->playSound(FeedbackSoundKind::error);
    feedback_->setStatusImageActive(false);
    feedback_->showToast(message, UserMessages::kGotIt, 5);
    AppLog::write("[session] error session=" + sessionID.text() + " reason=" + message);
    MainQueue::shared()
        .postAfter(kErrorShownFor,
                   [this, alive = Alive(alive_), sessionID] {
                       if (alive.lock()) resetToIdle(sessionID);
                   })
        .release();
}

// The common test for work coming back late. It compares the active attempt, not the first one,
// and a session already committed no longer counts as current.
bool AppDelegate::isCurrentSession(const Uuid& sessionID, const Uuid& attemptID, State expecting) const {
    return activeSession_ && activeSession_->sessionID == sessionID && activeSession_->activeAttemptID == attemptID &&
           state_ == expecting && !activeSession_->committed;
}

bool AppDelegate::acceptFinalResult(const LiveASRResult& result, const RecordingSession& copy) {
    assertMainThread();
    if (state_ != State::processing || !activeSession_) return false;
    RecordingSession& running = *activeSession_;
    // The engine is compared by pointer, so a result from another engine is refused even if the
    // session id matches.
    if (running.sessionID != copy.sessionID || running.engine != copy.engine || running.committed) return false;
    if (running.attemptID != copy.attemptID || running.engine->attemptID() != copy.attemptID) return false;
    const bool primary = result.role() == LiveASRAttemptRole::primary;
    // Role and id must agree. With first attempt A, a primary result must carry A and a backup
    // result some other id; a primary with B or a backup with A is refused.
    if (primary != (result.attemptID() == running.attemptID)) return false;
    // From here the accepted attempt is the one that counts: after backup B is taken, a failure
    // reported for A no longer matches and is ignored.
    running.activeAttemptID = result.attemptID();
    AppLog::write(std::string("[asr] 接受") + (primary ? "primary" : "backup") +
                  "结果 session=" + running.sessionID.text() + " attempt=" + result.attemptID().text());
    return true;
}

}  // namespace quillon
