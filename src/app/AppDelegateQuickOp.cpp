// Quick operations: a spoken instruction rewrites the selection, or a spoken question is
// answered in the answer panel.
#include "app/AppDelegate.h"
#include "app/DictationPipeline.h"
#include "app/QuickOpOutput.h"
#include "app/UserMessages.h"
#include "backend/Pipeline.h"
#include "base/Text.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

// A quick operation runs on a worker once its recording has stopped: the accepted speech becomes
// an instruction, the backend turns that into a rewrite or an answer, and the result is committed
// on the main thread. An empty selection chooses the answer path, any other the rewrite path. The
// worker holds copies, and posts to main whatever touches the live session, where the ids are
// compared again because a cancel or deadline may have ended it. Both paths pass claimSingleCommit
// before a text is delivered or shown. A retry from the answer panel runs the question again
// without a live session.
constexpr double kQuickAnswerTimeoutSeconds = 30;
constexpr double kQuickRewriteTimeoutSeconds = 15;
// Answer panel states.
constexpr int kThinking = 0, kAnswered = 1, kNoAnswer = 2, kNotice = 3;

// Puts the length of a text into a log line in place of the text: an instruction of 12 characters
// appears as "(12字·内容不记录)".
std::string contentNotLogged(const std::string& s) {
    std::string note = "(";
    note += std::to_string(text::characterCount(s));
    note += "字·内容不记录)";
    return note;
}

}  // namespace

void AppDelegate::runQuickOpPipeline(const RecordingSession& session, const std::string& selection,
                                     WorkerInputs inputs) {
    // The worker gets its own session and selection, since resetToIdle may clear both members
    // while it runs. The token is checked first, before anything reaches through this.
    GlobalQueue::async([this, alive = Alive(alive_), session, selection, in = std::move(inputs)] {
        if (!alive.lock()) return;
        // Without an accepted result the worker leaves and posts nothing. A session still in
        // processing is then ended by the deadline that stopQuickOp armed.
        const std::optional<LiveASRResult> accepted = stopAndAccept(session, alive);
        if (!accepted) return;
        // acceptFinalResult makes the accepted attempt the active one, and later checks compare
        // with that. Passing session.attemptID on instead would make a backup's result look stale.
        const Uuid attempt = accepted->attemptID();
        const std::string raw = text::trim(accepted->text());
        DictationPipeline::logStage(0, session, attempt, true, raw, in.millisSince(session.startedMono));
        if (raw.empty()) {
            // The failure code is read from the engine here on the worker, as the capture is
            // built, so the task on main carries a finished value.
            postToMain(alive, [this, session, attempt, selection, code = in.asrFailureCode(*session.engine)] {
                reportQuickOpFailure(session, attempt, code, selection);
            });
            return;
        }
        // The corrections come from the projection built in startSession, so a memory change
        // during the recording does not alter this instruction. They can leave nothing of a text
        // that was not empty, hence the second check.
        const std::string instruction = DictationPipeline::applyT1(session.t1CorrectionProjection, raw).text;
        if (instruction.empty()) {
            postToMain(alive, [this, session, attempt] {
                failSession(session.sessionID, attempt, UserMessages::kNothingRecognised);
            });
            return;
        }
        // Posted ahead of the backend call, so the live session holds the transcript while this
        // worker waits for the reply.
        postToMain(alive, [this, session, attempt, instruction, raw] {
            recordQuickOpTranscript(session, attempt, instruction, raw);
        });
        DictationPipeline::logStage(1, session, attempt, true, instruction, 0);
        // readWindowInFront trims the selection, so one made of spaces alone counts as none and
        // the instruction is taken as a question.
        const bool isAnswer = selection.empty();
        AppLog::write("[快操] 指令/问题: " + contentNotLogged(instruction) +
                      (raw != instruction ? "(原:" + contentNotLogged(raw) + ")" : "") + " 选中=" +
                      std::to_string(text::characterCount(selection)) + "字 模式=" + (isAnswer ? "问答" : "改写"));
        const Pipeline pipeline{in.config, in.transport, in.onTransportError};
        const std::optional<std::string> answer =
            isAnswer ? pipeline.quickAnswer(instruction, kQuickAnswerTimeoutSeconds)
                     : pipeline.quickRewrite(selection, instruction, kQuickRewriteTimeoutSeconds);
        // A missing reply becomes an empty string here, so the log stage and the cleaning step
        // below handle one case instead of two.
        const std::string output = answer ? text::trim(*answer) : std::string();
        DictationPipeline::logStage(2, session, attempt, true, output, 0);
        const std::optional<std::string> cleaned = cleanQuickOpOutput(output, isAnswer);
        DictationPipeline::logStage(3, session, attempt, true, cleaned.value_or(""), 0);
        const CommitIdentity id{session.sessionID, attempt, session.commitToken};
        postToMain(alive, [this, cleaned, instruction, id, isAnswer] {
            if (isAnswer) return commitQuickAnswer(cleaned, instruction, id);
            commitRewrite(cleaned, id);
        });
    });
}

// Writes to the live session, not to the worker's copy, and drops the write if the session has
// ended. The duration is measured again up to this moment, so 5 s of speech and 1 s of recognition
// give 6 s.
void AppDelegate::recordQuickOpTranscript(const RecordingSession& session, const Uuid& attemptID,
                                          const std::string& instruction, const std::string& raw) {
    if (!isCurrentSession(session.sessionID, attemptID, State::processing)) return;
    activeSession_->fallbackText = instruction;
    activeSession_->rawText = raw;
    activeSession_->duration = std::chrono::duration<double>(now() - session.startedMono).count();
}

void AppDelegate::reportQuickOpFailure(const RecordingSession& session, const Uuid& attemptID,
                                       const std::optional<std::string>& failureCode, const std::string& selection) {
    // A session that ended meanwhile (deadline, cancel, sign-out) shows nothing.
    if (!isCurrentSession(session.sessionID, attemptID, State::processing)) return;
    // A missing code compares unequal to the literal, so it gets the general message like any
    // other code.
    const std::string message =
        failureCode == "ASR_AUDIO_TOO_LONG" ? UserMessages::kRecordingTooLong : UserMessages::kNotHeard;
    // A question has the answer panel as its place for results, so the message appears there as
    // well as in the toast from failSession. A failed rewrite has the toast alone.
    if (selection.empty()) feedback_->showAnswerPanel(UserMessages::kQuickAnswerTitle, message, kNotice, nullptr);
    failSession(session.sessionID, attemptID, message);
}

void AppDelegate::commitRewrite(const std::optional<std::string>& rewrite, const CommitIdentity& id) {
    assertMainThread();
    // Two checks for emptiness are needed: a rewrite holding just a NUL and a space passes this
    // one, and is empty once the NUL is dropped and the rest trimmed.
    if (!rewrite || rewrite->empty()) return failSession(id.sessionID, id.attemptID, UserMessages::kRewriteFailed);
    // A NUL in the backend's text is dropped, as in a dictation: an editor keeps only what comes before it.
    const std::string text = text::trim(text::withoutNul(*rewrite));
    if (text.empty()) return failSession(id.sessionID, id.attemptID, UserMessages::kNothingToDeliver);
    // The claim comes after the checks on the text, so a text that cannot be delivered fails the
    // session without using it. A refused claim returns without a message.
    if (!claimSingleCommit(id)) return;
    // The target's selection is still current, so the text replaces it. The delivery may wait for
    // its target on the main queue; the rest of the commit needs only the session's id.
    delivery_ =
        deliver({text, activeSession_->target, activeSession_->accessibilityAuthorizedAtStart, pasteTargetChanged_,
                 pasteUnseenNotice()},
                services_.delivery,
                [this, alive = Alive(alive_), text, sessionID = id.sessionID](DeliveryMode mode, CopyReason why) {
                    // The delivery may end after this function has returned, so the callback owns
                    // the text and the id and takes no reference to the session.
                    if (alive.lock()) rewriteDelivered(text, sessionID, mode, why);
                });
}

void AppDelegate::rewriteDelivered(const std::string& text, const Uuid& sessionID, DeliveryMode mode,
                                   CopyReason copied) {
    if (!landedUntold(mode))
        if (auto notice = rewriteNotice(mode, copied, pasteKeyInFront()))
            feedback_->showToast(notice->first, UserMessages::kGotIt, notice->second);
    AppLog::write("[commit] 改写唯一提交 session=" + sessionID.text() + " mode=" + deliveryModeName(mode));
    // The action is "dictation" here, while microphoneDidBecomeReady announced the same session as
    // "quickAnswer". An observer that pairs start and commit has to match the sessionID.
    NotificationCenter::defaultCenter().post(
        "quillon.session.didCommit",
        {{"sessionID", sessionID.text()}, {"action", std::string("dictation")}, {"text", text}});
    finishSession(sessionID);
}

void AppDelegate::commitQuickAnswer(const std::optional<std::string>& answer, const std::string& question,
                                    const CommitIdentity& id) {
    assertMainThread();
    if (!answer || answer->empty()) {
        // An answer that comes after its session ended shows nothing.
        if (!isCurrentSession(id.sessionID, id.attemptID, State::processing)) return;
        // This retry carries the session's id but no entry: if it succeeds, showQuickAnswerResult
        // adds the entry and posts the commit notice that this failed answer did not.
        feedback_->showAnswerPanel(question, UserMessages::kNoAnswer, kNoAnswer,
                                   retryAction(question, std::nullopt, id.sessionID));
        return failSession(id.sessionID, id.attemptID, UserMessages::kAnswerFailed);
    }
    const std::string text = text::trim(*answer);
    if (text.empty()) return failSession(id.sessionID, id.attemptID, UserMessages::kNothingToDeliver);
    if (!claimSingleCommit(id)) return;
    // The entry is stored before the panel opens because the retry needs its id: asking again then
    // replaces this answer instead of adding a second entry. No session id goes along, since the
    // commit is announced below.
    const Uuid entryID = services_.addQuickEntry(question, text);
    feedback_->showAnswerPanel(question, text, kAnswered, retryAction(question, entryID, std::nullopt));
    AppLog::write("[commit] 快问答案唯一提交 session=" + id.sessionID.text());
    NotificationCenter::defaultCenter().post(
        "quillon.session.didCommit",
        {{"sessionID", id.sessionID.text()}, {"action", std::string("quickAnswer")}, {"text", text}});
    finishSession(id.sessionID);
}

// The action holds values alone, so it still works after the session it came from has been reset.
std::function<void()> AppDelegate::retryAction(const std::string& question, std::optional<Uuid> entryID,
                                               std::optional<Uuid> sessionID) {
    return [this, alive = Alive(alive_), question, entryID, sessionID] {
        if (alive.lock()) askQuickQuestion(question, entryID, sessionID);
    };
}

// The question is taken by value: the retry action that calls this is replaced while it runs.
void AppDelegate::askQuickQuestion(std::string question, std::optional<Uuid> entryID, std::optional<Uuid> sessionID) {
    assertMainThread();
    if (!ensureLoggedIn()) return;
    // No retry is offered while this request runs; showQuickAnswerResult puts the action back with
    // either outcome.
    feedback_->showAnswerPanel(question, UserMessages::kThinking, kThinking, nullptr);
    // The inputs are gathered on main while the capture is built, so a retry uses the
    // configuration of now, not that of the first question.
    GlobalQueue::async([this, alive = Alive(alive_), question, entryID, sessionID, in = workerInputs({})] {
        if (!alive.lock()) return;
        const Pipeline pipeline{in.config, in.transport, in.onTransportError};
        const std::optional<std::string> answer = pipeline.quickAnswer(question, kQuickAnswerTimeoutSeconds);
        postToMain(alive, [this, question, answer, entryID, sessionID] {
            showQuickAnswerResult(question, answer, entryID, sessionID);
        });
    });
}

void AppDelegate::showQuickAnswerResult(const std::string& question, const std::optional<std::string>& answer,
                                        std::optional<Uuid> entryID, std::optional<Uuid> sessionID) {
    if (!answer || answer->empty()) {
        feedback_->showAnswerPanel(question, UserMessages::kNoAnswer, kNoAnswer,
                                   retryAction(question, entryID, sessionID));
        return;
    }
    // After the first success the entry's id goes into the next retry. If the first try fails, the
    // second adds entry E and a third rewrites E.
    if (entryID) {
        services_.updateQuickEntry(*entryID, *answer);
    } else {
        entryID = services_.addQuickEntry(question, *answer);
    }
    feedback_->showAnswerPanel(question, *answer, kAnswered, retryAction(question, entryID, sessionID));
    if (sessionID) {
        NotificationCenter::defaultCenter().post(
            "quillon.session.didCommit",
            {{"sessionID", sessionID->text()}, {"action", std::string("quickAnswer")}, {"text", *answer}});
    }
}

}  // namespace quillon
