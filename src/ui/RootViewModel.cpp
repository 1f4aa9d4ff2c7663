/*
 * Computes the window's state from the sign-in, configuration and shortcut stores and the chosen
 * tab. Each source leads to refresh, which calls the handler only if the new state differs from
 * the last.
 */
#include "ui/RootViewModel.h"

#include <utility>

#include "app/ProgramEntry.h"
#include "backend/AuthStore.h"
#include "backend/NotificationNames.h"
#include "base/Dispatch.h"
#include "hotkeys/ShortcutConfigurationStore.h"
#include "platform/UrlOpener.h"
#include "storage/AppLog.h"
#include "storage/ConfigStore.h"

namespace quillon {

RootViewModel::RootViewModel()
    : auth_(AuthStore::sharedPtr()),
      config_(ConfigStore::sharedPtr()),
      shortcuts_(ShortcutConfigurationStore::sharedPtr()) {
    assertMainThread();
    authSubscription_ = auth_->isAuthenticated.subscribe([this](const bool&) { refresh(); });
    configSubscription_ = config_->subscribe([this](const Config&) { refresh(); });
    shortcutSubscription_ = shortcuts_->subscribeConfiguration([this](const ShortcutConfiguration&) { refresh(); });
    navigationObserver_ = NotificationCenter::defaultCenter().addObserver(
        NotificationName::navigationShortcutSettings, [this](const Notification&) { showSettings(); });
    // Set directly, as no change handler can be installed yet.
    state_ = computeState();
}

RootViewModel::State RootViewModel::computeState() const {
    State s;
    if (!auth_->isAuthenticated.get()) {
        // Sign-in comes first, whatever the guide's flag says; a configuration without the flag
        // counts as not seen and shows the guide.
        s.screen = RootScreen::signIn;
    } else {
        s.screen = config_->cfg().onboardingSeen.value_or(false) ? RootScreen::shell : RootScreen::onboarding;
    }
    s.tab = tab_;
    s.shortcutHint = "按 " + shortcuts_->descriptor(ShortcutAction::dictation).shownLabel() + " 听写";
    return s;
}

void RootViewModel::refresh() {
    assertMainThread();
    State next = computeState();
    if (next == state_) return;
    // The new state is in place before the handler runs, so state() gives the new one there and
    // the argument the old one.
    const State previous = std::exchange(state_, std::move(next));
    if (changed_) changed_(previous);
}

void RootViewModel::selectTab(RootTab tab) {
    // Kept apart from the screen, so a tab chosen while signed out is still there after sign-in.
    tab_ = tab;
    refresh();
}

void RootViewModel::showSettings() {
    selectTab(RootTab::settings);
}

void RootViewModel::finishOnboarding() {
    assertMainThread();
    auto& store = *config_;
    // Changes a copy of the whole configuration, so the other settings stay. The screen follows
    // through the configuration subscription.
    Config cfg = store.cfg();
    cfg.onboardingSeen = true;
    store.setCfg(std::move(cfg));  // also starts the 0.4 s countdown of the save
}

bool RootViewModel::openProductSite() {
    if (platform::urlOpener().open(productSiteURL())) return true;
    AppLog::write("[ui] the product site could not be opened url=" + productSiteURL());
    return false;
}

}  // namespace quillon
