#pragma once
// The one signed-in session: the bearer token every authorised request carries, restored
// from the Keychain and checked with the backend, the Apple web sign-in that the user
// completes in the browser while this polls, and sign-out. Main thread, except the token
// readers, which any thread may call.
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "backend/APIClient.h"
#include "base/Clock.h"
#include "base/Dispatch.h"
#include "base/Observable.h"
#include "base/SharedInstance.h"
#include "base/Uuid.h"
#include "platform/Keychain.h"

namespace quillon {

// The content of the Keychain item.
struct AuthSessionCredential {
    std::string token;
    std::optional<std::string> expiresAt;

    // {"token", "expiresAt"?}.
    std::string toJson() const;
    // Nothing unless the text is an object with a string "token" (and "expiresAt" a string when present).
    static std::optional<AuthSessionCredential> fromJson(std::string_view text);
};

class AuthStore : public SharedInstance<AuthStore>, public std::enable_shared_from_this<AuthStore> {
public:
    static constexpr std::string_view kKeychainService = "wqn.mcydsks.obbbsko.wpavwylip.auth";
    static constexpr std::string_view kKeychainAccount = "invite_session_token";

    // A store in the signed-out state; restore() brings back a stored session.
    AuthStore();

    // The process-wide store (`shared()`), created and restored on first use on the main thread.
    static std::shared_ptr<AuthStore> makeShared();

    Published<bool, AuthStore> isAuthenticated{false};
    Published<bool, AuthStore> isLoading{false};
    // The last sign-in message; a view may clear it.
    Published<std::optional<std::string>, AuthStore> errorMessage;
    void clearErrorMessage() { errorMessage.set(std::nullopt); }

    // Any thread.
    std::optional<std::string> sessionToken() const;
    std::optional<std::string> sessionExpiresAt() const;
    Uuid appleWebLoginGeneration() const { return generation_; }

    // Reads the Keychain; signed in from the first moment when a usable credential is
    // there, then checks it with the backend in the background.
    void restore();
    // Starts a sign-in unless one is running.
    void signInWithApple(std::string_view inviteCode);
    // Tells the backend (without waiting), then clears the session locally.
    void logout();
    // Drops the session on this machine without asking the backend.
    void clearSession();

    // Parses an expiry: ISO 8601 internet date-time, then "yyyy-MM-dd'T'HH:mm:ss'Z'".
    static std::optional<WallTime> parseDate(std::string_view text);
    // True when the text parses and names a time at or before now.
    static bool isExpired(const std::optional<std::string>& text);

private:
    enum class LoadOutcome { found, absent, unusable, unreadable };
    struct Loaded {
        LoadOutcome outcome = LoadOutcome::absent;
        AuthSessionCredential credential;
    };
    struct Poll {
        Uuid generation;
        std::string flowToken;
        int allowance = 3;
        WallTime deadline;
        Millis interval{1000};
    };

    Loaded loadCredential() const;
    platform::Keychain::StoreStatus saveCredential(std::string_view token, const std::optional<std::string>& expiresAt);
    void deleteCredential();
    void setSession(std::optional<std::string> token, std::optional<std::string> expiresAt);
    void newGeneration();

    void validationFinished(const std::string& checkedToken, const APIResult<std::optional<std::string>>& result);
    void openAuthorizationPage(const Uuid& generation, const APIResult<AppleWebLoginStartResponse>& result);
    void schedulePoll(Poll poll);
    void pollLoginStatus(Poll poll);
    void handleLoginStatus(Poll poll, const APIResult<AppleWebLoginStatusResponse>& result);
    void completeLogin(const std::string& token, const std::optional<std::string>& expiresAt);
    void failSignIn(std::string message);

    mutable std::mutex tokenMutex_;  // guards the two fields below for readers off the main thread
    std::optional<std::string> sessionToken_;
    std::optional<std::string> sessionExpiresAt_;
    Uuid generation_;
    ScheduledTask nextPoll_;
};

// Hands a language-model error over: a SessionExpiredError signs out on the main queue when
// the token it carries is still the current session; anything else is ignored. Any thread.
void handleBackendSessionExpiry(std::exception_ptr error);

}  // namespace quillon
