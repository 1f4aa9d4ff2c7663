// Sign-in and sign-out, the backend warm-up, the menu commands, reopening and quitting.
#include "app/AppDelegate.h"
#include "backend/NotificationNames.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

constexpr const char* kSkippedMemoryJobsLine = "[auth] 未登录，跳过离线知识/项目卡模型任务";

}  // namespace

void AppDelegate::openWindow() {
    assertMainThread();
    feedback_->showMainWindow();
}

void AppDelegate::openShortcutSettings() {
    assertMainThread();
    feedback_->showMainWindow();
    NotificationCenter::defaultCenter().post(NotificationName::navigationShortcutSettings);
}

void AppDelegate::replayOnboarding() {
    assertMainThread();
    Config changed = store_.cfg();
    changed.onboardingSeen = false;
    store_.setCfg(changed);
    store_.scheduleSave();
    feedback_->showMainWindow();
}

bool AppDelegate::applicationShouldHandleReopen() {
    assertMainThread();
    feedback_->showMainWindow();
    return true;
}

void AppDelegate::startKnowledgeTimerWhenSignedIn() {
    if (!services_.isAuthenticated()) {
        AppLog::write(kSkippedMemoryJobsLine);
        return;
    }
    if (!launch_.hasKnowledgeTimer()) launch_.startKnowledgeTimer();
}

void AppDelegate::startBackendPrewarm() {
    assertMainThread();
    if (!services_.isAuthenticated()) return;
    launch_.refreshPublishedCatalog();
    launch_.prewarmLanguageModel();
    launch_.enableWarmPool();
    // Signing in again keeps the one timer already running.
    if (backendPrewarmTimer_) return;
    backendPrewarmTimer_ =
        std::make_unique<RepeatingTimer>(MainQueue::shared(), kBackendPrewarmInterval, [this, alive = Alive(alive_)] {
            if (alive.lock()) backendPrewarmTick();
        });
    backendPrewarmTimer_->start();
}

void AppDelegate::backendPrewarmTick() {
    assertMainThread();
    if (!services_.isAuthenticated()) return;
    launch_.refreshPublishedCatalog();
    launch_.checkLanguageModelHealth();
    launch_.prepareWarmPool();
    // Between sessions nothing needs the heap the last one freed: an idle program gives it
    // back within one tick, while dictations and writes close together still reuse it.
    if (state_ == State::idle && launch_.returnFreedMemory) launch_.returnFreedMemory();
}

void AppDelegate::handleLogin() {
    assertMainThread();
    startBackendPrewarm();
    startKnowledgeTimerWhenSignedIn();
    feedback_->showMainWindow();
}

void AppDelegate::handleLogout() {
    assertMainThread();
    backendPrewarmTimer_.reset();
    launch_.disableWarmPool();
    services_.settleEditObservation("logout");
    if (state_ == State::starting || state_ == State::recording || state_ == State::processing) {
        cancelSession();
    } else {
        resetToIdle(std::nullopt);
    }
    launch_.stopKnowledgeTimer();
    feedback_->showMainWindow();
}

void AppDelegate::shutDown() {
    assertMainThread();
    // A text still waiting for its target gets no keys from a program that is leaving: its
    // commit ends now, into the history, and the user's clipboard comes back.
    delivery_.abandon();
    pasteTargetObserver_.reset();
    backendPrewarmTimer_.reset();
    launch_.disableWarmPool();
    // A change made in the last 0.4 s must not be lost.
    store_.flushPendingSave();
}

}  // namespace quillon
