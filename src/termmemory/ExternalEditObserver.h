#pragma once
// Learning from the user's own corrections after a delivery: the target field is watched for
// a while, and when the user has finished editing, the before/after pair goes through the
// replacement analyser; an accepted candidate is learned by the dictionary store. At most one
// observation runs at a time. The application core owns one observer, starts it after a
// delivery that inserted or pasted, settles it when a new recording starts or the user signs
// out, and forwards the workspace's front-application changes.
//
// Field values are never logged: the "[edit]" lines carry character counts only.
//
// Main thread only. Every timer and the delayed start are owned handles, so nothing fires
// once the observer is gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Clock.h"
#include "base/Dispatch.h"
#include "base/Observable.h"
#include "base/Uuid.h"
#include "delivery/TargetSnapshot.h"
#include "platform/Accessibility.h"
#include "termmemory/ReplacementDiffAnalyzer.h"

namespace quillon {

// One observation of a field after delivery.
struct ExternalEditSession {
    Uuid id;
    std::string insertedText;  // the delivered text, trimmed
    platform::AccessibleElement element;
    std::optional<Injector::TargetSnapshot> target;
    std::string appName;
    std::optional<std::int32_t> appPID;  // the target's; absent without a target
    std::string postInsertValue;         // the field when the observation started
    std::string lastNonEmptyValue;       // last value read that was not blank
    std::string lastReadValue;
    int readFailureCount = 0;         // consecutive failed reads
    bool observedUserChange = false;  // the last change left the field unlike postInsertValue
    std::optional<MonoTime> lastMutationAt;
    MonoTime startedAt;
    bool generated = false;
};

class ExternalEditObserver {
public:
    static constexpr Millis kStartDelay{500};
    static constexpr Millis kPollInterval{500};
    static constexpr Millis kObservationLimit{55'000};
    // A changed value counts as finished once it has stayed the same this long.
    static constexpr Millis kSettleAfter{1'500};
    // Failed polls in a row before the one log line about them.
    static constexpr int kReadFailuresLogged = 3;

    // Settle reasons of the application core.
    static constexpr std::string_view kReasonNextRecording = "next_recording";
    static constexpr std::string_view kReasonLogout = "logout";

    struct KnownTerms {
        ReplacementDiffAnalyzer::TermSet known;
        ReplacementDiffAnalyzer::TermSet people;
        ReplacementDiffAnalyzer::TermSet projects;
    };

    // `rebuildHotwords` runs after a correction was learned, so that the recogniser's
    // hotwords follow the dictionary. Uses the shared main queue and its clock.
    explicit ExternalEditObserver(std::function<void()> rebuildHotwords);
    ExternalEditObserver(const ExternalEditObserver&) = delete;
    ExternalEditObserver& operator=(const ExternalEditObserver&) = delete;

    // After a delivery: stops any observation, then (unless learning is switched off, the
    // text was generated, accessibility is not trusted or the text is blank) starts watching
    // the target's field 0.5 s later. `attempt` is 0 from the application core.
    void beginEditLearningIfAllowed(std::string_view text, const std::optional<Injector::TargetSnapshot>& target,
                                    bool generated, int attempt = 0);
    // Ends any observation without evaluating it; a pending delayed start becomes void.
    void stopEditObservation();
    // Evaluates and ends the running observation (nothing when none runs).
    void settleEditObservation(std::string_view reason);
    // Another application came to the front: settles with "app_switch".
    void frontAppChangedForEditLearning();
    // Hears the workspace's front-application changes from now on, for the observer's life.
    void listenForFrontApplicationChanges();

    const std::optional<ExternalEditSession>& editSession() const { return editSession_; }
    // Only ever increases; a delayed start made under an older value does nothing.
    std::uint64_t editWatchSerial() const { return editWatchSerial_; }

    // The user's own and pack terms plus the knowledge base's names; the person names; the
    // project names (knowledge projects, products and terms, and the memo's projects).
    static KnownTerms editLearningKnownTerms();

private:
    void beginEditObservation(std::uint64_t serial, const std::optional<Injector::TargetSnapshot>& target,
                              const std::string& text, int attempt);
    void fieldUnreadable(const std::optional<Injector::TargetSnapshot>& target, const std::string& text,
                         const std::string& appName, int attempt);
    void startEditTimers();
    void stopEditTimers();
    void pollEditedField();
    void editObservationTimedOut();
    void evaluate(ExternalEditSession session, std::string_view reason);
    void learn(const ExternalEditSession& session, const std::string& baseline, const std::string& finalValue,
               std::string_view reason);

    std::function<void()> rebuildHotwords_;
    MainQueue& queue_;
    std::optional<ExternalEditSession> editSession_;
    std::unique_ptr<RepeatingTimer> editPollingTimer_;
    ScheduledTask editTimeoutTimer_;
    ScheduledTask pendingStart_;
    std::uint64_t editWatchSerial_ = 0;
    Subscription activations_;
};

}  // namespace quillon
