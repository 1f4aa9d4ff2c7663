/*
 * Drives one action's shortcut through recording, a second press and saving, as a state machine
 * over phase_. The button methods start a flow on the runtime, and its results come back through
 * callbacks that remember the value flow_ had at the start; a result from an older flow is
 * dropped. A captured candidate is checked against the other action's binding, then verified, and
 * only commitCandidate writes to the store. Transitions end in changed(), which tells subscribers
 * to read the getters again.
 */
#include "ui/ShortcutSetupViewModel.h"

#include "base/Dispatch.h"

namespace quillon {

namespace {

using Kind = ShortcutSetupPhase::Kind;

const char* const kListenerUnavailable = "全局监听器不可用，请先开启输入监控。";

ShortcutDescriptor defaultBinding(ShortcutAction action) {
    return action == ShortcutAction::dictation ? ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_)
                                               : ShortcutDescriptor::defaultQuickAnswer(ShortcutOrigin::default_);
}

}  // namespace

ShortcutSetupViewModel::Services ShortcutSetupViewModel::Services::shared() {
    return {UnifiedHotkeyRuntime::shared(), ShortcutConfigurationStore::sharedPtr(), PermissionMonitor::shared()};
}

// self_ boxes the raw pointer so that runtime callbacks can hold it weakly: once the model is
// destroyed, lock() gives null and a late result is ignored.
ShortcutSetupViewModel::ShortcutSetupViewModel(ShortcutAction action, bool compact, std::function<void()> onVerified,
                                               Services services)
    : action_(action),
      compact_(compact),
      onVerified_(std::move(onVerified)),
      services_(std::move(services)),
      self_(std::make_shared<ShortcutSetupViewModel*>(this)) {
    storeSubscription_ = services_.store->subscribeConfiguration([this](const ShortcutConfiguration&) { changed(); });
    permissionSubscription_ = services_.permissions->subscribeChanges([this] { changed(); });
}

ShortcutSetupViewModel::~ShortcutSetupViewModel() = default;

Subscription ShortcutSetupViewModel::subscribeChanges(std::function<void()> handler) {
    return changes_.subscribe([handler = std::move(handler)](const std::uint64_t&) { handler(); });
}

// The number carries no meaning of its own; adding one makes each call a new value, and
// subscribers' handlers never see it.
void ShortcutSetupViewModel::changed() {
    changes_.set(changes_.get() + 1);
}

std::string ShortcutSetupViewModel::title() const {
    return action_ == ShortcutAction::dictation ? "听写快捷键" : "快问快答快捷键";
}

std::string ShortcutSetupViewModel::statusText() const {
    switch (phase_.kind) {
        case Kind::error: return phase_.message;
        case Kind::idle: return "当前可用";
        case Kind::recording: return "请按下并完整释放新的快捷键";
        case Kind::candidate:
        case Kind::verifying: return "候选键尚未保存";
        case Kind::saving: return "正在原子保存并切换运行时";
        case Kind::success: return "验证成功，已保存";
    }
    // Reached only for a value outside the enumeration, as each named phase returns above.
    return {};
}

ShortcutSetupViewModel::StatusTone ShortcutSetupViewModel::statusTone() const {
    if (phase_.kind == Kind::error) return StatusTone::error;
    if (phase_.kind == Kind::success) return StatusTone::success;
    return StatusTone::muted;
}

bool ShortcutSetupViewModel::isUsingRecommended() const {
    return services_.store->descriptor(action_).bindingSignature() == defaultBinding(action_).bindingSignature();
}

std::string ShortcutSetupViewModel::chipWord() const {
    return isUsingRecommended() ? "推荐" : "自定义";
}

std::string ShortcutSetupViewModel::bindingLabel() const {
    return services_.store->descriptor(action_).shownLabel();
}

// The phase is tested as well because candidate_ outlives a rejected capture: in the error phase
// it is still set, yet no second press is awaited.
bool ShortcutSetupViewModel::showsRepeatHint() const {
    return candidate_ && (phase_.kind == Kind::candidate || phase_.kind == Kind::verifying);
}

std::string ShortcutSetupViewModel::changeButtonTitle() const {
    switch (phase_.kind) {
        case Kind::recording: return "等待按键…";
        case Kind::candidate:
        case Kind::verifying: return "重新录入";
        case Kind::saving: return "正在保存…";
        default: return "修改快捷键";
    }
}

bool ShortcutSetupViewModel::actionButtonsEnabled() const {
    return services_.permissions->inputMonitoringAuthorized().get() && phase_.kind != Kind::saving;
}

bool ShortcutSetupViewModel::showsCancel() const {
    return phase_.kind != Kind::idle;
}

// Ties the method to the flow current at this moment, so flow_ must be raised before this is
// called. With a recording started as flow 4 and cancelled, flow_ is 5 and a late result for 4 is
// dropped.
UnifiedHotkeyRuntime::ResultCallback ShortcutSetupViewModel::handler(
    void (ShortcutSetupViewModel::*method)(const Result&)) {
    std::weak_ptr<ShortcutSetupViewModel*> weak = self_;
    return [weak, method, flow = flow_](const Result& result) {
        auto self = weak.lock();
        if (!self || (*self)->flow_ != flow) return;
        ((*self)->*method)(result);
    };
}

bool ShortcutSetupViewModel::holdsListener() const {
    return phase_.kind == Kind::recording || phase_.kind == Kind::candidate || phase_.kind == Kind::verifying;
}

// Validation gets the other action's binding only, so recording again the keys this action already
// has is not compared with itself.
std::optional<ShortcutDescriptor> ShortcutSetupViewModel::otherBinding() const {
    return services_.store->descriptor(otherAction(action_));
}

// With leaveListenerMode false, flow_ stays as it is, so a further result of the same
// verification, such as a match after a mismatch, is still accepted.
void ShortcutSetupViewModel::fail(std::string message, bool leaveListenerMode) {
    phase_ = Phase::error(std::move(message));
    if (leaveListenerMode) {
        // Raised before endCapture(), so anything the ending capture reports is already stale and
        // cannot replace the error.
        ++flow_;
        services_.runtime->endCapture();
    }
    changed();
}

void ShortcutSetupViewModel::succeed() {
    phase_ = Phase::of(Kind::success);
    candidate_.reset();
    changed();
    // Runs last, when phase and candidate are settled and subscribers have been told.
    if (onVerified_) onVerified_();
}

void ShortcutSetupViewModel::changeShortcut() {
    assertMainThread();
    if (phase_.kind == Kind::recording || phase_.kind == Kind::saving) return;
    startRecording();
}

void ShortcutSetupViewModel::startRecording() {
    if (!services_.runtime->start()) {
        // The phase has not changed yet, so holdsListener() still tells whether an earlier
        // recording or verification of this view has to be ended.
        fail(kListenerUnavailable, holdsListener());
        return;
    }
    candidate_.reset();
    phase_ = Phase::of(Kind::recording);
    ++flow_;
    services_.runtime->beginCapture(handler(&ShortcutSetupViewModel::handleCaptureResult));
    changed();
}

void ShortcutSetupViewModel::handleCaptureResult(const Result& result) {
    switch (result.kind) {
        case Result::Kind::candidate: {
            const ShortcutDescriptor& d = *result.descriptor;
            // Stored before validation, so a rejected binding can still be read through
            // candidate() beside the error.
            candidate_ = d;
            if (auto issue = ShortcutConfiguration::validationIssue(d, otherBinding())) {
                fail(errorDescription(*issue), true);
                return;
            }
            // Subscribers are not told of this phase: beginVerification() moves on to verifying
            // before it calls changed().
            phase_ = Phase::of(Kind::candidate);
            beginVerification();
            return;
        }
        case Result::Kind::cancelled: backToIdle(); return;
        case Result::Kind::verified:
        case Result::Kind::mismatch: return;
    }
}

void ShortcutSetupViewModel::beginVerification() {
    if (!candidate_) return;
    phase_ = Phase::of(Kind::verifying);
    ++flow_;
    // The callback owns this copy, so what gets saved is the binding that was verified, even if
    // candidate_ is reset or replaced meanwhile.
    const ShortcutDescriptor kept = *candidate_;
    std::weak_ptr<ShortcutSetupViewModel*> weak = self_;
    // Written out instead of using handler(), because a verified result must hand the kept binding
    // to commitCandidate().
    services_.runtime->beginVerification(kept, [weak, kept, flow = flow_](const Result& result) {
        auto self = weak.lock();
        if (!self || (*self)->flow_ != flow) return;
        if (result.kind == Result::Kind::verified) {
            (*self)->commitCandidate(kept);
            return;
        }
        (*self)->handleVerificationResult(result);
    });
    changed();
}

void ShortcutSetupViewModel::handleVerificationResult(const Result& result) {
    switch (result.kind) {
        case Result::Kind::mismatch:
            // The listener is not ended here, so the flow remains open for another press.
            fail("两次按键不一致：第二次识别为 " + result.descriptor->shownLabel() + "。", false);
            return;
        case Result::Kind::cancelled: backToIdle(); return;
        case Result::Kind::verified:
        case Result::Kind::candidate: return;
    }
}

void ShortcutSetupViewModel::commitCandidate(const ShortcutDescriptor& kept) {
    phase_ = Phase::of(Kind::saving);
    // Announced before the save, which returns its result directly; otherwise subscribers would go
    // from verifying straight to success or error and miss the saving phase.
    changed();
    const ShortcutSaveResult saved = services_.store->save(kept, action_);
    if (!saved.ok()) {
        fail(saved.error().errorDescription(), true);
        return;
    }
    succeed();
}

// Even the recommended binding has to be pressed once before it is saved; it merely skips the
// recording step.
void ShortcutSetupViewModel::useRecommended() {
    assertMainThread();
    if (phase_.kind == Kind::saving) return;
    candidate_ = defaultBinding(action_);
    if (auto issue = ShortcutConfiguration::validationIssue(*candidate_, otherBinding())) {
        // Called while phase_ still holds the earlier phase, since that decides whether a running
        // capture must be ended. Setting candidate first would make holdsListener() true in every
        // case.
        fail(errorDescription(*issue), holdsListener());
        return;
    }
    phase_ = Phase::of(Kind::candidate);
    beginVerification();
}

// Verifies the binding already stored, so a match goes directly to succeed() without a save,
// unlike the verification of a new candidate.
void ShortcutSetupViewModel::testShortcut() {
    assertMainThread();
    if (phase_.kind == Kind::saving) return;
    const ShortcutDescriptor stored = services_.store->descriptor(action_);
    candidate_ = stored;
    phase_ = Phase::of(Kind::verifying);
    ++flow_;
    services_.runtime->beginVerification(stored, handler(&ShortcutSetupViewModel::handleTestResult));
    changed();
}

void ShortcutSetupViewModel::handleTestResult(const Result& result) {
    switch (result.kind) {
        case Result::Kind::mismatch:
            fail("测试未通过：识别为 " + result.descriptor->shownLabel() + "。", false);
            return;
        case Result::Kind::cancelled: backToIdle(); return;
        case Result::Kind::verified: succeed(); return;
        case Result::Kind::candidate: return;
    }
}

void ShortcutSetupViewModel::cancelRecording() {
    assertMainThread();
    // Raised first, so a cancelled result reported by cancelCapture() is stale and backToIdle()
    // runs just once, below.
    ++flow_;
    services_.runtime->cancelCapture();
    backToIdle();
}

void ShortcutSetupViewModel::backToIdle() {
    candidate_.reset();
    phase_ = Phase::of(Kind::idle);
    changed();
}

void ShortcutSetupViewModel::disappear() {
    // A view that holds no recording or verification leaves the listener alone: it may be
    // another view's by now.
    if (holdsListener()) cancelRecording();
}

}  // namespace quillon
