#pragma once
// The program's orchestrator: one instance, made by the program entry and kept for the
// life of the process. It sets the program up when launching finishes, in a fixed order,
// takes it down on the one quit path (menu, signal or session end), and runs one
// dictation or quick operation at a time.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CoreServices.h"
#include "app/DeliveryDecision.h"
#include "app/DictationPipeline.h"
#include "app/LaunchServices.h"
#include "app/RecordingSession.h"
#include "app/SessionFeedback.h"
#include "app/ShortTextEmoji.h"
#include "base/Dispatch.h"
#include "base/NotificationCenter.h"
#include "base/Observable.h"
#include "hotkeys/ShortcutDescriptor.h"
#include "speech/SpeechError.h"
#include "storage/ConfigStore.h"

namespace quillon {

class ExternalEditObserver;

class AppDelegate {
public:
    using State = SessionState;

    // Takes the shared configuration store (making it on first use), the live services and
    // no visible feedback.
    AppDelegate();
    AppDelegate(CoreServices services, std::shared_ptr<SessionFeedback> feedback,
                LaunchServices launch = LaunchServices::live());
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // When launching finishes, on the main thread, in a fixed order: the data key is loaded
    // or made before any store reads its file, every store file still in plain JSON is
    // sealed, the status item, observers, shortcuts, permission monitor and term memory are
    // set up, the signed-in work starts and the main window shows.
    void setUpAtLaunch();
    // The quit path: ends a delivery still waiting for its target (no keys; its dictation goes
    // into the history and the user's clipboard comes back), the session's front-application
    // watch, the prewarm timer and the warm connection, and writes a configuration change still
    // waiting for its delayed save.
    void shutDown();

    // --- lifecycle and menus (main thread only) ---
    void openWindow();
    // Shows the main window, then asks it for the shortcut settings.
    void openShortcutSettings();
    // Shows the first-run onboarding again.
    void replayOnboarding();
    // The desktop asked for the program again (its status icon was clicked): shows the main window.
    bool applicationShouldHandleReopen();
    void handleLogin();
    void handleLogout();
    // While signed in: catalogue, model and recogniser warm-up now, then every 20 s.
    void startBackendPrewarm();
    void backendPrewarmTick();
    bool hasBackendPrewarmTimer() const { return backendPrewarmTimer_ != nullptr; }
    // The shortcut store's activator: true when the listener runs with `configuration`.
    bool applyShortcutConfiguration(const ShortcutConfiguration& configuration);
    static constexpr Millis kBackendPrewarmInterval{20'000};

    // The store files sealed at launch, in the order they are sealed.
    static const std::vector<std::string>& storeFilesSealedAtLaunch();

    // --- sessions (main thread only) ---
    State state() const { return state_; }
    const std::optional<RecordingSession>& activeSession() const { return activeSession_; }
    bool quickOpMode() const { return quickOpMode_; }
    const std::string& quickOpSelection() const { return quickOpSelection_; }
    bool pasteTargetChanged() const { return pasteTargetChanged_; }

    // The action of both shortcuts, the menu items and the quick-answer page's button.
    void handleToggle(bool quickOp);
    // The shortcut listener's callback.
    void handleShortcutAction(ShortcutAction action) { handleToggle(action == ShortcutAction::quickAnswer); }
    // Gives new recognisers the current term memory's hotwords (start-up, word-list changes,
    // learned corrections).
    void rebuildASRHotwordProjection();
    // True when signed in; otherwise ends any session, opens the main window and logs.
    bool ensureLoggedIn();
    void startSession(bool quickOp, MonoTime requestedAt);
    void stopDictation();
    void stopQuickOp();
    void cancelSession();
    void resetToIdle(std::optional<Uuid> sessionID);
    void finishSession(const Uuid& sessionID);
    void failSession(const Uuid& sessionID, const Uuid& attemptID, const std::string& message);
    bool isCurrentSession(const Uuid& sessionID, const Uuid& attemptID, State expecting) const;
    // Whether the engine's final result belongs to the running session (and takes its attempt).
    bool acceptFinalResult(const LiveASRResult& result, const RecordingSession& copy);
    // The processing deadline's action: commits a qualified fallback or fails the session.
    void processingTimedOut(const RecordingSession& copy);

    // Timings of one dictation's foreground work, for the latency line and metrics.
    struct ForegroundLatencyTrace {
        MonoTime processingStartedAt;
        std::int64_t asrFinalMs = 0;
        std::int64_t preprocessingMs = 0;
        std::int64_t llmMs = 0;
        std::string textRoute;
        std::string promptRoute;
    };
    // Where the local time of one dictation went, in microseconds, for the line that follows
    // the latency line.
    struct LatencySplit {
        std::int64_t stopUs = 0;    // the recogniser's stop: its tail, last sends and final answer
        std::int64_t acceptUs = 0;  // the hop to the main thread that accepts the final result
        std::int64_t t1Us = 0;      // corrections and the sentence ending
        DictationPipeline::ModelStepTimes model;
        std::int64_t shadowUs = 0;
        MonoTime handedOverAt;  // the worker handed the text to the commit
    };
    struct DictationCommit {
        std::string text;
        std::string rawText;
        std::string appName;
        double duration = 0;
        Uuid sessionID;
        Uuid attemptID;
        Uuid commitToken;
        std::optional<ForegroundLatencyTrace> trace{};  // braced: an initializer list may end before these
        std::optional<LatencySplit> split{};
    };
    // The single commit of a dictation: a late or repeated commit is dropped with a log line.
    void commitDictation(const DictationCommit& commit);

    // Identity of the session a quick operation's commit belongs to.
    struct CommitIdentity {
        Uuid sessionID;
        Uuid attemptID;
        Uuid commitToken;
    };
    // True while a committed text waits on the main queue for its target before the paste keys.
    bool deliveryWaiting() const { return delivery_.waiting(); }
    // Replaces the selection with the rewrite (the single commit of a quick rewrite).
    void commitRewrite(const std::optional<std::string>& rewrite, const CommitIdentity& id);
    // Shows the answer in the answer panel (the single commit of a quick answer).
    void commitQuickAnswer(const std::optional<std::string>& answer, const std::string& question,
                           const CommitIdentity& id);
    // The answer panel's retry: asks the question again outside any session.
    void askQuickQuestion(std::string question, std::optional<Uuid> entryID = std::nullopt,
                          std::optional<Uuid> sessionID = std::nullopt);

private:
    // A token callbacks hold weakly: gone once the delegate is.
    using Alive = std::weak_ptr<int>;

    void installStatusItem();
    void observeLaunchNotifications();
    void rebuildIndicatorFromConfiguration();
    void startShortcutListener();
    void writeStartupLogLine();
    void loadDictionary();
    void startKnowledgeTimerWhenSignedIn();

    std::shared_ptr<LiveASREngine> makeASREngine(const Uuid& attemptID);
    void startEngineOnRecordingQueue(const Alive& alive, const RecordingSession& session, MonoTime requestedAt);
    // What a session reads of other windows, once its microphone is opening: the last delivery's
    // field as its edit observation settles, a quick operation's selection, the accessibility
    // trust and the delivery target.
    void readWindowInFront(RecordingSession& session);
    void engineStartFailed(const RecordingSession& session, const SpeechError& error);
    void microphoneDidBecomeReady(const RecordingSession& session, MonoTime requestedAt);
    void updateLevelMeter(const Uuid& sessionID, const Uuid& attemptID, float level);
    void frontAppChangedDuringSession(std::int32_t activatedPID, const Uuid& sessionID,
                                      const std::optional<Injector::TargetSnapshot>& target);
    void observeFrontApplication(const RecordingSession& session);
    void armRecordingLimit(const RecordingSession& session, int seconds);
    void recordingLimitReached(const RecordingSession& session, int seconds);
    // The shared first steps of both stops; false when nothing is recording.
    bool beginProcessing();
    void armProcessingDeadline(const RecordingSession& session, double seconds);
    void cancelDeadlines();
    // Copies, on the main thread, what a worker needs of the services.
    WorkerInputs workerInputs(const std::string& appName) const;
    // The worker after the second press of a dictation; runs on a global queue.
    void runDictationPipeline(const RecordingSession& session, WorkerInputs inputs);
    void recordDictationTranscript(const RecordingSession& session, const Uuid& attemptID, const std::string& t1,
                                   const std::string& t0);
    void messageForASRError(const RecordingSession& session, const Uuid& attemptID,
                            const std::optional<std::string>& failureCode);
    std::string applicationName(const RecordingSession& session) const;
    void runQuickOpPipeline(const RecordingSession& session, const std::string& selection, WorkerInputs inputs);
    void recordQuickOpTranscript(const RecordingSession& session, const Uuid& attemptID, const std::string& instruction,
                                 const std::string& raw);
    void reportQuickOpFailure(const RecordingSession& session, const Uuid& attemptID,
                              const std::optional<std::string>& failureCode, const std::string& selection);
    // What a dictation's commit keeps while its delivery may wait: nothing of it is read from the
    // session afterwards, which a sign-out meanwhile ends.
    struct CommittedDictation {
        DictationCommit commit;
        std::string text;
        std::optional<Injector::TargetSnapshot> target;
        MonoTime deliveryStart;
        std::int64_t handoffUs = 0;
    };
    // The rest of each commit once its delivery has ended.
    void dictationDelivered(const CommittedDictation& committed, bool practice, DeliveryMode mode, CopyReason copied);
    void rewriteDelivered(const std::string& text, const Uuid& sessionID, DeliveryMode mode, CopyReason copied);
    // True when the commit still belongs to the running session; logs the drop otherwise.
    bool claimSingleCommit(const CommitIdentity& id);
    std::function<void()> retryAction(const std::string& question, std::optional<Uuid> entryID,
                                      std::optional<Uuid> sessionID);
    void showQuickAnswerResult(const std::string& question, const std::optional<std::string>& answer,
                               std::optional<Uuid> entryID, std::optional<Uuid> sessionID);
    // Runs the final recogniser stop and asks whether its result still belongs to the session.
    // `split`, when given, gets the time of each of the two steps.
    std::optional<LiveASRResult> stopAndAccept(const RecordingSession& session, const Alive& alive,
                                               LatencySplit* split = nullptr);
    // The line after the latency line: where the local time of the dictation went.
    void logLatencySplit(const LatencySplit& split, std::int64_t handoffUs, std::int64_t deliveryUs,
                         MonoTime processingStartedAt) const;
    void showBusyNotice(const char* message);
    // What a delivery tells, once its paste watch has ended, when the field never showed the
    // text: the notice of a paste nobody could watch.
    Injector::PasteUnseen pasteUnseenNotice();
    // Runs `task` on the main queue later, unless the delegate is gone by then. Off the main
    // thread pass the token the work captured: the delegate's own may be going away.
    void postToMain(std::function<void()> task);
    static void postToMain(const Alive& alive, std::function<void()> task);
    MonoTime now() const;
    // Whole milliseconds since `from`, never below 0.
    std::int64_t millisSince(MonoTime from) const;
    // Whole microseconds since `from`, never below 0.
    std::int64_t microsSince(MonoTime from) const;

    ConfigStore& store_;
    CoreServices services_;
    std::shared_ptr<SessionFeedback> feedback_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    State state_ = State::idle;
    std::optional<RecordingSession> activeSession_;
    bool quickOpMode_ = false;
    std::string quickOpSelection_;
    ShortTextEmojiRule emojiRule_;
    std::optional<ScheduledTask> processingDeadline_;
    std::optional<ScheduledTask> recordingDeadline_;
    Subscription pasteTargetObserver_;
    bool pasteTargetChanged_ = false;
    // The last commit's delivery, while it waits for its target.
    Injector::PendingDelivery delivery_;
    std::unique_ptr<SerialQueue> recordingStartQueue_;

    // Start-up and lifecycle.
    LaunchServices launch_;
    std::unique_ptr<ExternalEditObserver> editObserver_;
    std::unique_ptr<RepeatingTimer> backendPrewarmTimer_;
    ObserverToken loginObserver_;
    ObserverToken logoutObserver_;
    Subscription cancellable_;
    Subscription dictCancellable_;
};

}  // namespace quillon
