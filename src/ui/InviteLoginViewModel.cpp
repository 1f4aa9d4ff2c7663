/*
 * Relays the shared AuthStore's loading flag and error message to one change handler; each query
 * reads the store directly, so no copied state can fall out of step.
 */
#include "ui/InviteLoginViewModel.h"

#include "backend/AuthStore.h"
#include "base/Dispatch.h"

namespace quillon {

InviteLoginViewModel::InviteLoginViewModel() : auth_(AuthStore::sharedPtr()) {
    assertMainThread();
    loadingSubscription_ = auth_->isLoading.subscribe([this](const bool&) { notify(); });
    errorSubscription_ = auth_->errorMessage.subscribe([this](const std::optional<std::string>&) { notify(); });
}

bool InviteLoginViewModel::canSignIn() const {
    return !auth_->isLoading.get();
}

bool InviteLoginViewModel::showsProgress() const {
    return auth_->isLoading.get();
}

std::optional<std::string> InviteLoginViewModel::errorMessage() const {
    return auth_->errorMessage.get();
}

void InviteLoginViewModel::appeared() {
    auth_->clearErrorMessage();
}

void InviteLoginViewModel::signIn() {
    assertMainThread();
    // Ends a press made while a sign-in is loading before it reaches the store.
    if (!canSignIn()) return;
    auth_->signInWithApple("");
}

void InviteLoginViewModel::notify() {
    // A change published before a handler is set is dropped.
    if (changed_) changed_();
}

}  // namespace quillon
