// The dictation worker after the second press and the single commit with its delivery.
#include "app/AppDelegate.h"
#include "app/DictationPipeline.h"
#include "app/PracticeTarget.h"
#include "app/UserMessages.h"
#include "base/Text.h"
#include "platform/Workspace.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

// Puts the result of the shadow check into one log line. The check only observes: SOFT_RISK
// changes this line and nothing in the text that is delivered.
void logShadowReport(const T3ShadowReport& r, std::int64_t evaluationMs) {
    AppLog::write(
        std::string("[memory] t3_shadow=") + (r.passes() ? "PASS" : "SOFT_RISK") + " version=" + r.snapshotVersion +
        " terms=" + std::to_string(r.protectedTermCount) +
        " missingTerms=" + std::to_string(r.missingProtectedTermCount) + " facts=" + std::to_string(r.sourceFactCount) +
        " missingFacts=" + std::to_string(r.missingFactCount) + " addedFacts=" + std::to_string(r.addedFactCount) +
        " semantics=" + std::to_string(r.sourceSemanticAnchorCount) + " missingSemantics=" +
        std::to_string(r.missingSemanticAnchorCount) + " addedSemantics=" + std::to_string(r.addedSemanticAnchorCount) +
        " evaluationMs=" + std::to_string(evaluationMs) + " action=observe_only llmCalls=0");
}

}  // namespace

// The cast drops the fraction, so 1,999 microseconds count as 1 ms.
std::int64_t AppDelegate::millisSince(MonoTime from) const {
    return std::max<std::int64_t>(std::chrono::duration_cast<Millis>(now() - from).count(), 0);
}

std::int64_t AppDelegate::microsSince(MonoTime from) const {
    return std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now() - from).count(), 0);
}

// Prefers what the session itself recorded: its safe name, then the name of its target. Only
// without either is the application now in front asked, which may no longer be the one dictated
// into. The result is empty when none of the three is known.
std::string AppDelegate::applicationName(const RecordingSession& session) const {
    if (session.safeTargetAppName) return *session.safeTargetAppName;
    if (session.target) return session.target->appName;
    if (platform::hasWorkspace()) {
        if (auto front = platform::workspace().frontmostApplication()) return front->name;
    }
    return {};
}

// Runs on a worker, which it blocks twice: while the recogniser stops, and while the main queue
// decides whether the result is accepted. An empty return means the result was stale or the
// delegate is gone; the caller then just ends, with no message to the user.
std::optional<LiveASRResult> AppDelegate::stopAndAccept(const RecordingSession& session, const Alive& alive,
                                                        LatencySplit* split) {
    const MonoTime stopStart = now();
    const LiveASRResult result = session.engine->stop();
    const MonoTime acceptStart = now();
    bool accepted = false;
    // The decision belongs on the main thread, where the session state lives. The call is
    // synchronous, so capturing the locals by reference is sound and `accepted` is settled before
    // it is read below. With the delegate gone it stays false.
    MainQueue::shared().sync([&] {
        if (alive.lock()) accepted = acceptFinalResult(result, session);
    });
    if (split) {
        split->stopUs = std::chrono::duration_cast<std::chrono::microseconds>(acceptStart - stopStart).count();
        // Covers the wait for the main queue as well as the acceptance itself, so a busy main
        // thread shows up here.
        split->acceptUs = microsSince(acceptStart);
    }
    if (accepted) return result;
    AppLog::write("[asr] 丢弃旧会话终态 session=" + session.sessionID.text() + " attempt=" + result.attemptID().text());
    return std::nullopt;
}

WorkerInputs AppDelegate::workerInputs(const std::string& appName) const {
    assertMainThread();
    WorkerInputs inputs;
    // The configuration is read once and the polish settings below are taken from that same copy,
    // so both agree even if the user changes a setting meanwhile. This line must therefore stay
    // before the next one.
    inputs.config = services_.config();
    inputs.polish = PolishInputs{appName, inputs.config.polish, services_.confirmedPromptLines(), services_.bans()};
    inputs.transport = services_.polishTransport();
    inputs.onTransportError = services_.onTransportError;
    inputs.asrFailureCode = services_.asrFailureCode;
    inputs.clock = &MainQueue::shared().clock();
    return inputs;
}

// Takes the recogniser's raw text (T0) through the local corrections (T1) and, unless the route is
// local, the model, then posts one commit to the main thread. The worker holds its own copy of the
// session and never touches activeSession_ directly: each change to delegate state is posted or
// synced to the main queue. Empty text at T0 or T1 ends the work with a message instead of a
// commit.
void AppDelegate::runDictationPipeline(const RecordingSession& session, WorkerInputs inputs) {
    // Taken before the work is queued, so the time spent waiting for a worker counts in the
    // recogniser's figure and in the total.
    const MonoTime startedAt = now();
    GlobalQueue::async([this, alive = Alive(alive_), session, in = std::move(inputs), startedAt] {
        if (!alive.lock()) return;
        LatencySplit split;
        const std::optional<LiveASRResult> accepted = stopAndAccept(session, alive, &split);
        if (!accepted) return;
        const LiveASRResult& result = *accepted;
        // From here on the attempt named by the result is used, not the one in the session copy;
        // the later checks against the running session compare with it.
        const Uuid attempt = result.attemptID();
        const std::string t0 = text::trim(result.text());
        const std::int64_t asrFinalMs = in.millisSince(startedAt);
        DictationPipeline::logStage(0, session, attempt, true, t0, asrFinalMs);
        if (t0.empty()) {
            // The failure code is read here on the worker, as the capture is made, and not when
            // the posted task runs on the main thread.
            postToMain(alive, [this, session, attempt, code = in.asrFailureCode(*session.engine)] {
                messageForASRError(session, attempt, code);
            });
            return;
        }
        const MonoTime t1Start = in.now();
        const std::string t1 = DictationPipeline::applyT1(session.t1CorrectionProjection, t0).text;
        split.t1Us = in.microsSince(t1Start);
        // What has passed since the start, less the recogniser's share: 850 ms elapsed with 840 ms
        // for the recogniser leaves 10 ms.
        const std::int64_t preprocessingMs = std::max<std::int64_t>(in.millisSince(startedAt) - asrFinalMs, 0);
        DictationPipeline::logStage(1, session, attempt, true, t1, preprocessingMs);
        if (t1.empty()) {
            postToMain(alive, [this, session, attempt] {
                failSession(session.sessionID, attempt, UserMessages::kNothingRecognised);
            });
            return;
        }
        // Posted before the model is asked, so that the session already holds T1 as its fallback
        // text if the processing deadline strikes while the model is still working.
        postToMain(alive, [this, session, attempt, t1, t0] { recordDictationTranscript(session, attempt, t1, t0); });

        const std::string textRoute = DictationPipeline::textRoute(t1);
        const std::string promptRoute = DictationPipeline::promptRoute(t1);
        AppLog::write("[route] ordinary_dictation=" + textRoute + " prompt=" + promptRoute +
                      " chars=" + std::to_string(text::characterCount(t1)) + " maxLocal=25");
        // Folded once and shared by the model step and the shadow check.
        const text::FoldedText foldedT1(t1);
        std::string output = t1;
        std::int64_t llmMs = 0;
        // On the local route the output stays T1 and llmMs stays 0, so the later stages need no
        // special case.
        if (textRoute == "local") {
            postToMain(alive, [this] { services_.recordShortLocal(); });
        } else {
            output =
                DictationPipeline::askModel(in, *session.memorySnapshot, foldedT1, promptRoute, llmMs, &split.model);
        }
        DictationPipeline::logStage(2, session, attempt, true, output, llmMs);
        const MonoTime shadowStart = in.now();
        // Compares the output with T1 after the text is settled; the report goes to the log only.
        const T3ShadowReport report = DictationPipeline::shadowCheck(*session.memorySnapshot, foldedT1, output);
        split.shadowUs = in.microsSince(shadowStart);
        logShadowReport(report, split.shadowUs / 1000);
        // T1 cannot be empty at this point, since that case has returned above, which makes it
        // usable as the fallback.
        const std::string finalText = DictationPipeline::fallbackToT1OnEmptyOutput(output, t1);
        DictationPipeline::logStage(3, session, attempt, true, finalText, in.millisSince(startedAt));

        // Filled by position, so the order must match the fields of DictationCommit: the final
        // text and the raw text are both strings, and swapping them would still compile.
        DictationCommit commit{
            finalText,
            t0,
            in.polish.appName,
            session.duration,
            session.sessionID,
            attempt,
            session.commitToken,
            ForegroundLatencyTrace{startedAt, asrFinalMs, preprocessingMs, llmMs, textRoute, promptRoute},
            std::nullopt};
        // Stamped last, just before the post, so that the handoff time measured in commitDictation
        // is the wait for the main queue and not work done here.
        split.handedOverAt = in.now();
        commit.split = split;
        postToMain(alive, [this, commit] { commitDictation(commit); });
    });
}

void AppDelegate::recordDictationTranscript(const RecordingSession& session, const Uuid& attemptID,
                                            const std::string& t1, const std::string& t0) {
    // The post may arrive after the session was cancelled or replaced; without this check an old
    // transcript could become the fallback of a newer session.
    if (!isCurrentSession(session.sessionID, attemptID, State::processing)) return;
    activeSession_->fallbackText = t1;
    activeSession_->rawText = t0;
    activeSession_->duration = session.duration;
}

void AppDelegate::messageForASRError(const RecordingSession& session, const Uuid& attemptID,
                                     const std::optional<std::string>& failureCode) {
    // Stays the message when there is no failure code at all: the recogniser worked but heard
    // nothing. A code not named below gives the general service failure, and an expired sign-in
    // also clears the stored session.
    std::string message = UserMessages::kNoSpeech;
    if (failureCode == "SESSION_EXPIRED") {
        services_.clearSession();
        message = UserMessages::kSignInExpired;
    } else if (failureCode == "ASR_AUDIO_TOO_LONG") {
        message = UserMessages::kRecordingTooLong;
    } else if (failureCode) {
        message = UserMessages::kSpeechServiceFailed;
    }
    failSession(session.sessionID, attemptID, message);
}

// The gate a commit must pass before it may deliver: the session, the attempt and the commit token
// must all match the running session. A refused commit returns before anything is changed, so the
// running session keeps its deadline.
bool AppDelegate::claimSingleCommit(const CommitIdentity& id) {
    if (!isCurrentSession(id.sessionID, id.attemptID, State::processing) ||
        activeSession_->commitToken != id.commitToken) {
        AppLog::write("[commit] 丢弃重复或迟到提交 session=" + id.sessionID.text());
        return false;
    }
    activeSession_->committed = true;
    processingDeadline_.reset();
    return true;
}

// Writes the steps in the order they happen, all in microseconds. The total is measured from the
// start of processing and not added up, so it also holds the gaps between steps and can exceed the
// sum of the fields.
void AppDelegate::logLatencySplit(const LatencySplit& split, std::int64_t handoffUs, std::int64_t deliveryUs,
                                  MonoTime processingStartedAt) const {
    const auto field = [](const char* key, std::int64_t us) {
        return std::string(" ") + key + "=" + std::to_string(us);
    };
    AppLog::write("[latency] split=dictation" + field("stop_us", split.stopUs) + field("accept_us", split.acceptUs) +
                  field("t1_us", split.t1Us) + field("t2_us", split.model.selectionUs) +
                  field("t3_build_us", split.model.buildUs) + field("t3_call_us", split.model.callUs) +
                  field("shadow_us", split.shadowUs) + field("handoff_us", handoffUs) +
                  field("delivery_us", deliveryUs) + field("total_us", microsSince(processingStartedAt)));
}

// Cleans the text, applies the emoji rule, claims the session and only then delivers. The claim
// has to come before the target and flags are read from activeSession_, because it confirms that
// this session is still the running one. Delivery may end later, so the remaining work is in
// dictationDelivered.
void AppDelegate::commitDictation(const DictationCommit& received) {
    assertMainThread();
    // A NUL in the backend's text is dropped here, once, for history and delivery alike: an editor
    // keeps only what comes before it, and no field shows it.
    DictationCommit commit = received;
    commit.text = text::withoutNul(received.text);
    commit.rawText = text::withoutNul(received.rawText);
    // Measured near the top so that it holds little besides the queue wait; a commit that carries
    // no split gets 0.
    const std::int64_t handoffUs = commit.split ? microsSince(commit.split->handedOverAt) : 0;
    const EmojiOutcome emoji =
        emojiRule_.apply(text::trim(commit.text), commit.rawText, commit.appName, false, services_.config().polish);
    const std::string& text = emoji.text;
    // Tested after trimming and the emoji rule, so text of nothing but spaces fails here too,
    // before the session is claimed.
    if (text.empty()) {
        failSession(commit.sessionID, commit.attemptID, UserMessages::kNothingToDeliver);
        return;
    }
    if (!claimSingleCommit({commit.sessionID, commit.attemptID, commit.commitToken})) return;
    // Only an accepted commit counts towards the emoji rate limit.
    emojiRule_.record(emoji);
    // The clock for the delivery starts here, so its reported time includes any wait for the
    // target to come forward.
    const CommittedDictation committed{commit, text, activeSession_->target, now(), handoffUs};
    // The guide's practice field lives in our own window, which delivery refuses as a target.
    if (PracticeTarget::take(text, committed.target, services_.delivery.ownPID))
        return dictationDelivered(committed, true, DeliveryMode::inserted, CopyReason::notWritten);
    // The delivery may wait for its target on the main queue: what the rest of the commit needs
    // is taken now, since a sign-out meanwhile ends the session.
    delivery_ =
        deliver({text, committed.target, activeSession_->accessibilityAuthorizedAtStart, pasteTargetChanged_,
                 pasteUnseenNotice()},
                services_.delivery, [this, alive = Alive(alive_), committed](DeliveryMode mode, CopyReason why) {
                    // The callback owns a copy of the commit and checks the token first, so it can
                    // run long after this function has returned, even when the delegate is gone.
                    if (alive.lock()) dictationDelivered(committed, false, mode, why);
                });
}

// Both ways of delivering end here, the practice field directly and other targets through the
// delivery's callback. It tells the user if needed, starts edit learning, logs, writes the
// history, announces the commit and finishes the session. It reads only `committed`, never
// activeSession_, which may have ended while the delivery waited.
void AppDelegate::dictationDelivered(const CommittedDictation& committed, bool practice, DeliveryMode mode,
                                     CopyReason copied) {
    const DictationCommit& commit = committed.commit;
    const std::string& text = committed.text;
    const std::int64_t deliveryUs = microsSince(committed.deliveryStart);
    const std::int64_t deliveryMs = deliveryUs / 1000;
    // The paste key is asked of the window in front only for a notice, which may name it.
    if (!landedUntold(mode))
        if (auto notice = deliveryNotice(mode, copied, pasteKeyInFront()))
            feedback_->showToast(notice->first, UserMessages::kGotIt, notice->second);
    // Practice text went into the program's own window, so there are no edits in another
    // application to learn from.
    if (!practice && landedUntold(mode)) {
        services_.beginEditLearningIfAllowed(text, committed.target);
    }
    AppLog::write("[commit] T3 唯一提交 session=" + commit.sessionID.text() + " token=" + commit.commitToken.text() +
                  " mode=" + deliveryModeName(mode));
    // A commit without a trace writes no latency line or metrics, and its split is skipped as
    // well, since the split's total needs the trace's start time.
    if (commit.trace) {
        const auto& t = *commit.trace;
        const std::int64_t totalMs = millisSince(t.processingStartedAt);
        // The total is worked out before posting, so the time this task spends in the queue does
        // not count.
        postToMain([this, t, totalMs] { services_.recordLatency(t.asrFinalMs, t.preprocessingMs, t.llmMs, totalMs); });
        AppLog::write("[latency] path=dictation route=" + t.textRoute + " prompt=" + t.promptRoute + " asr_final_ms=" +
                      std::to_string(t.asrFinalMs) + " prep_ms=" + std::to_string(t.preprocessingMs) +
                      " llm_ms=" + std::to_string(t.llmMs) + " delivery_ms=" + std::to_string(deliveryMs) +
                      " total_ms=" + std::to_string(totalMs) + " outcome=" + deliveryModeName(mode));
        if (commit.split) logLatencySplit(*commit.split, committed.handoffUs, deliveryUs, t.processingStartedAt);
    }
    // Written now, not posted: a delivery that ends because the program quits is told on the
    // quit path, after which the main queue runs nothing more.
    services_.addDictationHistory(commit.rawText, text, commit.appName, commit.duration);
    NotificationCenter::defaultCenter().post(
        "quillon.session.didCommit",
        {{"sessionID", commit.sessionID.text()}, {"action", std::string("dictation")}, {"text", text}});
    // Comes last and names the session by the id kept in the commit, not by whichever session is
    // active now.
    finishSession(commit.sessionID);
}

}  // namespace quillon
