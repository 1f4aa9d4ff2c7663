#pragma once
// The sign-in screen's state over the shared AuthStore: the one action (Apple web sign-in),
// whether it can be pressed, the progress row and the service's message. Keeps nothing of
// its own. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Observable.h"

namespace quillon {

class AuthStore;

class InviteLoginViewModel {
public:
    InviteLoginViewModel();
    InviteLoginViewModel(const InviteLoginViewModel&) = delete;
    InviteLoginViewModel& operator=(const InviteLoginViewModel&) = delete;

    // The button can be pressed while no sign-in runs.
    bool canSignIn() const;
    // The progress row ("正在登录…") shows while a sign-in runs.
    bool showsProgress() const;
    // The last sign-in failure, shown under the button.
    std::optional<std::string> errorMessage() const;

    // Called after any change of the above.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    // The screen came into view: a message from an earlier attempt is not shown again.
    void appeared();
    // The button: starts the Apple web sign-in (the service ignores it while one runs).
    void signIn();

private:
    void notify();

    std::shared_ptr<AuthStore> auth_;
    std::function<void()> changed_;
    Subscription loadingSubscription_;
    Subscription errorSubscription_;
};

}  // namespace quillon
