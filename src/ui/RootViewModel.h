#pragma once
// What the main window shows: the sign-in screen while nobody is signed in, else the shell
// with its sidebar and one page, with the first-run guide over it until it was finished or
// skipped. Follows the signed-in state, the configuration's onboardingSeen and the dictation
// binding; answers the request to open the settings page. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "base/NotificationCenter.h"
#include "base/Observable.h"
#include "ui/RootTab.h"

namespace quillon {

class AuthStore;
class ConfigStore;
class ShortcutConfigurationStore;

enum class RootScreen {
    signIn,      // nobody is signed in: only the sign-in screen
    shell,       // the sidebar and the current page
    onboarding,  // the first-run guide laid over the shell, hiding it
};

class RootViewModel {
public:
    // Over the shared sign-in, configuration and shortcut stores (made on first use).
    RootViewModel();
    RootViewModel(const RootViewModel&) = delete;
    RootViewModel& operator=(const RootViewModel&) = delete;

    // Everything the window draws from; a change of any of it calls the change handler.
    struct State {
        RootScreen screen = RootScreen::signIn;
        RootTab tab = RootTab::home;
        std::string shortcutHint;
        bool operator==(const State&) const = default;
    };
    const State& state() const { return state_; }
    RootScreen screen() const { return state_.screen; }
    RootTab tab() const { return state_.tab; }
    // "按 " + the dictation binding's label + " 听写".
    const std::string& shortcutHint() const { return state_.shortcutHint; }

    // Called after every change of the state, with the previous state.
    void setChangeHandler(std::function<void(const State& previous)> handler) { changed_ = std::move(handler); }

    // A sidebar row was pressed.
    void selectTab(RootTab tab);
    // The guide's completion: onboardingSeen becomes true and the configuration is saved
    // 0.4 s later.
    void finishOnboarding();
    // The handler of "quillon.navigation.shortcutSettings": the settings page, also while
    // signed out (then shown after sign-in).
    void showSettings();
    // Opens the product web site in the default browser; false (and a log line) when the
    // desktop did not take it.
    bool openProductSite();

private:
    State computeState() const;
    void refresh();

    std::shared_ptr<AuthStore> auth_;
    std::shared_ptr<ConfigStore> config_;
    std::shared_ptr<ShortcutConfigurationStore> shortcuts_;
    RootTab tab_ = RootTab::home;
    State state_;
    std::function<void(const State&)> changed_;
    Subscription authSubscription_;
    Subscription configSubscription_;
    Subscription shortcutSubscription_;
    ObserverToken navigationObserver_;
};

}  // namespace quillon
