#include "termmemory/ExternalEditObserver.h"

#include <utility>

#include "base/Text.h"
#include "platform/Workspace.h"
#include "storage/AppLog.h"
#include "storage/ConfigStore.h"
#include "storage/EditCompatStore.h"
#include "storage/KnowledgeStore.h"
#include "storage/MemoryCardsStore.h"
#include "termmemory/DictionaryStore.h"

namespace quillon {

namespace {

// Absent counts as on; only an explicit false switches learning off.
bool learningSwitchedOff() {
    return ConfigStore::shared().cfg().externalEditLearningEnabled == false;
}

bool trusted() {
    return platform::accessibility().isTrusted();
}

std::optional<std::string> axStringValue(const platform::AccessibleElement& element) {
    return platform::accessibility().value(element);
}

std::optional<platform::AccessibleElement> systemFocusedElement() {
    auto read = platform::accessibility().focusedElementSystemWide();
    if (read.status != platform::AccessibilityStatus::success) return std::nullopt;
    return read.element;
}

bool isSecureTextField(const platform::AccessibleElement& element) {
    return platform::accessibility().subrole(element) == "AXSecureTextField";
}

std::string count(std::string_view s) {
    return std::to_string(text::characterCount(s));
}

}  // namespace

ExternalEditObserver::ExternalEditObserver(std::function<void()> rebuildHotwords)
    : rebuildHotwords_(std::move(rebuildHotwords)), queue_(MainQueue::shared()) {}

void ExternalEditObserver::listenForFrontApplicationChanges() {
    activations_ = platform::workspace().observeActivations(
        [this](const platform::RunningApplication&) { frontAppChangedForEditLearning(); });
}

// ---------------------------------------------------------------------------------------
// Starting

void ExternalEditObserver::beginEditLearningIfAllowed(std::string_view textIn,
                                                      const std::optional<Injector::TargetSnapshot>& target,
                                                      bool generated, int attempt) {
    assertMainThread();
    stopEditObservation();
    const std::uint64_t serial = ++editWatchSerial_;
    if (learningSwitchedOff()) {
        AppLog::write("[edit] 外部修改自动学习已关闭，跳过观察");
        return;
    }
    if (generated) {
        AppLog::write("[edit] 生成模式输出，不启动外部编辑学习");
        return;
    }
    if (!trusted()) {
        AppLog::write("[edit] 无辅助功能权限，不启动外部编辑学习");
        return;
    }
    std::string text = text::trim(textIn);
    if (text.empty()) return;
    pendingStart_ = queue_.postAfter(kStartDelay, [this, serial, target, text = std::move(text), attempt] {
        beginEditObservation(serial, target, text, attempt);
    });
}

void ExternalEditObserver::beginEditObservation(std::uint64_t serial,
                                                const std::optional<Injector::TargetSnapshot>& target,
                                                const std::string& text, int attempt) {
    if (serial != editWatchSerial_) return;  // a newer start or a stop came in between
    const auto front = platform::workspace().frontmostApplication();
    std::string appName;
    if (target) {
        appName = target->appName;
        if (!front || front->pid != target->appPID) {
            AppLog::write("[edit] target_changed=true learning=disabled app=" + appName);
            return;
        }
    } else if (front) {
        appName = front->name;
    }

    const auto element = target && target->focusedElement ? target->focusedElement : systemFocusedElement();
    if (!element) return fieldUnreadable(target, text, appName, attempt);
    if (isSecureTextField(*element)) {
        AppLog::write("[edit] secure_input=true learning=disabled app=" + appName);
        return;
    }
    const auto value = axStringValue(*element);
    if (!value) return fieldUnreadable(target, text, appName, attempt);

    ExternalEditSession session;
    session.id = Uuid::random();
    session.insertedText = text;
    session.element = *element;
    session.target = target;
    session.appName = appName;
    if (target) session.appPID = target->appPID;
    session.postInsertValue = *value;
    session.lastReadValue = *value;
    if (!text::isBlank(*value)) session.lastNonEmptyValue = *value;
    session.startedAt = queue_.clock().now();
    editSession_ = std::move(session);
    EditCompatStore::shared().recordCapability(appName, true);
    startEditTimers();
    AppLog::write("[edit] capability=readable observation=started app=" + appName + " insertedChars=" + count(text) +
                  " fieldChars=" + count(*value));
}

// Three reads in all (0.5 s, 1.0 s and 1.5 s after delivery), then the application is
// recorded as one whose field cannot be read.
void ExternalEditObserver::fieldUnreadable(const std::optional<Injector::TargetSnapshot>& target,
                                           const std::string& text, const std::string& appName, int attempt) {
    if (attempt > 1) {
        AppLog::write("[edit] capability=unreadable learning=disabled app=" + appName);
        EditCompatStore::shared().recordCapability(appName, false);
        return;
    }
    beginEditLearningIfAllowed(text, target, false, attempt + 1);
}

// ---------------------------------------------------------------------------------------
// Timers and polling

void ExternalEditObserver::startEditTimers() {
    stopEditTimers();
    editPollingTimer_ = std::make_unique<RepeatingTimer>(queue_, kPollInterval, [this] { pollEditedField(); });
    editPollingTimer_->start();
    editTimeoutTimer_ = queue_.postAfter(kObservationLimit, [this] { editObservationTimedOut(); });
}

void ExternalEditObserver::stopEditTimers() {
    editPollingTimer_.reset();
    editTimeoutTimer_.cancel();
}

void ExternalEditObserver::stopEditObservation() {
    assertMainThread();
    ++editWatchSerial_;
    pendingStart_.cancel();
    stopEditTimers();
    editSession_.reset();
}

void ExternalEditObserver::editObservationTimedOut() {
    settleEditObservation("observe_timeout");
}

void ExternalEditObserver::frontAppChangedForEditLearning() {
    settleEditObservation("app_switch");
}

void ExternalEditObserver::pollEditedField() {
    if (!editSession_) return;
    if (learningSwitchedOff()) return stopEditObservation();
    if (!trusted()) return settleEditObservation("accessibility_lost");
    auto& session = *editSession_;
    if (session.appPID) {
        const auto front = platform::workspace().frontmostApplication();
        if (!front || front->pid != *session.appPID) return settleEditObservation("app_switch");
    }
    // No readable system focus is not a reason to stop: some toolkits answer only now and then.
    if (const auto focused = systemFocusedElement(); focused && !(*focused == session.element))
        return settleEditObservation("focus_change");

    const auto value = axStringValue(session.element);
    if (!value) {
        if (++session.readFailureCount == kReadFailuresLogged)
            AppLog::write("[edit] polling 连续读不到 AX value，等待 timeout/focus 结算");
        return;
    }
    session.readFailureCount = 0;
    if (!text::isBlank(*value)) {
        session.lastNonEmptyValue = *value;
    } else if (!text::isBlank(session.lastReadValue) && !text::isBlank(session.lastNonEmptyValue)) {
        return settleEditObservation("input_cleared");
    }

    const MonoTime now = queue_.clock().now();
    if (text::canonicallyEqual(*value, session.lastReadValue)) {
        session.lastReadValue = *value;
        if (session.observedUserChange && session.lastMutationAt && now - *session.lastMutationAt >= kSettleAfter)
            settleEditObservation("stable_explicit_edit");
        return;
    }
    session.observedUserChange = !text::canonicallyEqual(*value, session.postInsertValue);
    session.lastMutationAt = now;
    AppLog::write("[edit] observed_change=true app=" + session.appName + " fieldChars=" + count(*value));
    session.lastReadValue = *value;
}

// ---------------------------------------------------------------------------------------
// Settling

void ExternalEditObserver::settleEditObservation(std::string_view reason) {
    assertMainThread();
    stopEditTimers();
    if (!editSession_) return;
    ExternalEditSession session = std::move(*editSession_);
    editSession_.reset();
    evaluate(std::move(session), reason);
}

void ExternalEditObserver::evaluate(ExternalEditSession session, std::string_view reason) {
    if (learningSwitchedOff() || session.generated) return;
    if (trusted()) {
        if (const auto value = axStringValue(session.element)) {
            session.lastReadValue = *value;
            if (!text::isBlank(*value)) session.lastNonEmptyValue = *value;
        }
    }
    const std::string& baseline =
        text::isBlank(session.postInsertValue) ? session.insertedText : session.postInsertValue;
    const std::string& finalValue =
        text::isBlank(session.lastReadValue) ? session.lastNonEmptyValue : session.lastReadValue;
    if (text::isBlank(baseline) || text::isBlank(finalValue) || text::canonicallyEqual(baseline, finalValue)) {
        AppLog::write("[edit] 结算无可学习变化 reason=" + std::string(reason));
        return;
    }
    learn(session, baseline, finalValue, reason);
}

void ExternalEditObserver::learn(const ExternalEditSession& session, const std::string& baseline,
                                 const std::string& finalValue, std::string_view reason) {
    const auto terms = editLearningKnownTerms();
    const auto analysis = ReplacementDiffAnalyzer::analyze(session.insertedText, baseline, finalValue, terms.known,
                                                           terms.people, terms.projects);
    if (analysis.skippedReason) {
        AppLog::write("[edit] skipped replacement: " + std::string(rawValue(*analysis.skippedReason)) + " reason=" +
                      std::string(reason) + " baseline=" + count(baseline) + "字 final=" + count(finalValue) + "字");
        return;
    }
    const auto result = DictionaryStore::shared().learnCorrection(analysis, DictionaryLearningSource::externalEdit);
    if (!result) {
        AppLog::write("[edit] skipped replacement: rejected_or_ignored");
        return;
    }
    if (rebuildHotwords_) rebuildHotwords_();
    AppLog::write("[edit] learning=accepted reason=" + std::string(reason) +
                  " count=1 createdTerm=" + (result->createdTerm ? "true" : "false") +
                  " addedWrongForm=" + (result->addedWrongForm ? "true" : "false") +
                  " wrongChars=" + count(result->wrong) + " correctChars=" + count(result->correct));
}

ExternalEditObserver::KnownTerms ExternalEditObserver::editLearningKnownTerms() {
    KnownTerms terms;
    for (const auto& w : DictionaryStore::shared().words.get())
        if (!w.autoLearned || w.pack) terms.known.insert(w.term);
    for (const auto& entity : KnowledgeStore::shared().entities.get()) {
        terms.known.insert(entity.name);
        if (entity.type == "人") terms.people.insert(entity.name);
        if (entity.type == "项目" || entity.type == "产品" || entity.type == "术语") terms.projects.insert(entity.name);
    }
    for (const auto& project : MemoryCardsStore::shared().projects.get()) terms.projects.insert(project.name);
    return terms;
}

}  // namespace quillon
