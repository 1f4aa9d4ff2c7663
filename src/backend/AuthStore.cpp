/*
 * Keeps the sign-in state: the session token and its expiry in memory, a copy in the keychain, and
 * the observable flags for signed in, loading and error. Restoring loads the stored credential,
 * signs in with it at once and lets the backend check it afterwards. Signing in requests a login
 * page, opens it and then polls until the login completes, fails or times out. Each new attempt or
 * sign-out takes a new generation, and sign-in answers from an older one are dropped. Callbacks
 * hold weak pointers, so an answer that arrives after the store is gone does nothing.
 */
#include "backend/AuthStore.h"

#include <cctype>
#include <chrono>

#include "backend/NotificationNames.h"
#include "backend/SessionExpiredError.h"
#include "base/Json.h"
#include "base/NotificationCenter.h"
#include "base/Text.h"
#include "platform/Keychain.h"
#include "platform/UrlOpener.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

constexpr const char* kPageNotOpened = "无法打开 Apple 登录页面，请稍后再试";
constexpr const char* kTimedOut = "Apple 登录已超时，请重新尝试";
constexpr const char* kNotCompleted = "Apple 登录未完成，请重新尝试";
constexpr const char* kNotSaved = "登录凭据保存失败，请稍后再试";
// Retrying cannot help here: the user has to start or unlock a keyring first.
constexpr const char* kNoKeyring =
    "登录凭据无法保存：需要一个正在运行且已解锁的密钥环（如 GNOME Keyring 或 KWallet）。请启动并解锁密钥环后再登录";
// Five minutes, used as the deadline when the expiry the server sent cannot be parsed.
constexpr Millis kDefaultSignInWindow{300000};
// Failed polls tolerated in a row. The count goes 3, 2, 1, 0 over three failures, and the fourth
// ends the sign-in with its own error.
constexpr int kPollFailureAllowance = 3;

std::string service() {
    return std::string(AuthStore::kKeychainService);
}
std::string account() {
    return std::string(AuthStore::kKeychainAccount);
}

bool isValidUtf8(std::string_view s) {
    // The round trip through UTF-16 gives back the same bytes only for well-formed text, so a
    // difference means the input was malformed.
    return text::toUtf8(text::toUtf16(s)) == s;
}

// Reads `count` digits at `pos` into `out`.
bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    // Checked before any character is read. The caller must not use `out` after a false return,
    // since it may hold part of a number.
    if (pos + count > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::string AuthSessionCredential::toJson() const {
    Json j{{"token", token}};
    // An unknown expiry is left out rather than written as null; fromJson reads both forms as no
    // expiry.
    if (expiresAt) j["expiresAt"] = *expiresAt;
    return json::writeCompact(j);
}

std::optional<AuthSessionCredential> AuthSessionCredential::fromJson(std::string_view text) {
    const auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto token = parsed->find("token");
    if (token == parsed->end() || !token->is_string()) return std::nullopt;
    AuthSessionCredential c;
    c.token = token->get<std::string>();
    if (const auto e = parsed->find("expiresAt"); e != parsed->end() && !e->is_null()) {
        if (!e->is_string()) return std::nullopt;
        c.expiresAt = e->get<std::string>();
    }
    return c;
}

AuthStore::AuthStore() : generation_(Uuid::random()) {}

std::shared_ptr<AuthStore> AuthStore::makeShared() {
    auto store = std::make_shared<AuthStore>();
    // Runs after construction because restore() takes weak_from_this(), which is empty until a
    // shared_ptr owns the store.
    store->restore();
    return store;
}

std::optional<std::string> AuthStore::sessionToken() const {
    std::lock_guard lock(tokenMutex_);
    return sessionToken_;
}

std::optional<std::string> AuthStore::sessionExpiresAt() const {
    std::lock_guard lock(tokenMutex_);
    return sessionExpiresAt_;
}

void AuthStore::setSession(std::optional<std::string> token, std::optional<std::string> expiresAt) {
    // Noted before the move below empties the parameter of its text.
    const bool signedIn = token.has_value();
    {
        std::lock_guard lock(tokenMutex_);
        sessionToken_ = std::move(token);
        sessionExpiresAt_ = std::move(expiresAt);
    }
    // Set after the lock is released, so code that reacts to the change can read the new token
    // without meeting a held mutex. An unchanged value is not set again.
    if (isAuthenticated.get() != signedIn) isAuthenticated.set(signedIn);
}

// Makes answers still on their way stale: they carry the old id and are dropped on arrival.
// Cancelling alone would stop the waiting poll but not a request already sent.
void AuthStore::newGeneration() {
    generation_ = Uuid::random();
    nextPoll_.cancel();
}

// --- Keychain ---

AuthStore::Loaded AuthStore::loadCredential() const {
    const auto read = platform::keychain().read(service(), account());
    if (read.status == platform::Keychain::ReadStatus::notFound) return {LoadOutcome::absent, {}};
    // A locked or unreachable keyring says nothing about the item: it must survive.
    if (read.status == platform::Keychain::ReadStatus::cannotRead) return {LoadOutcome::unreadable, {}};
    if (!isValidUtf8(read.data)) return {LoadOutcome::unusable, {}};
    if (auto c = AuthSessionCredential::fromJson(read.data)) {
        // The same trimming and control character check apply to a stored token as to a new one,
        // since it will travel in a header too.
        c->token = text::trim(c->token);
        if (c->token.empty() || APIClient::tokenHasControlCharacter(c->token)) return {LoadOutcome::unusable, {}};
        return {LoadOutcome::found, *c};
    }
    // The older form: the bare token.
    std::string bare = text::trim(read.data);
    if (bare.empty() || APIClient::tokenHasControlCharacter(bare)) return {LoadOutcome::unusable, {}};
    return {LoadOutcome::found, {std::move(bare), std::nullopt}};
}

platform::Keychain::StoreStatus AuthStore::saveCredential(std::string_view token,
                                                          const std::optional<std::string>& expiresAt) {
    std::string trimmed = text::trim(token);
    // A blank token is refused before the store is touched, so it cannot replace a good item.
    if (trimmed.empty()) return platform::Keychain::StoreStatus::failed;
    // One replacing store: a failed save leaves the previous item in place.
    return platform::keychain().store(service(), account(), AuthSessionCredential{trimmed, expiresAt}.toJson());
}

void AuthStore::deleteCredential() {
    (void)platform::keychain().remove(service(), account());  // absent or unreachable: nothing more to do
}

// --- Dates ---

std::optional<WallTime> AuthStore::parseDate(std::string_view s) {
    // yyyy-MM-ddTHH:mm:ss then Z or ±HH:mm (the second accepted form is the Z case).
    int y, mo, d, h, mi, sec;
    // The date and time take 19 characters and the zone at least one. This also makes the fixed
    // positions below, up to s[16], valid to read.
    if (s.size() < 20) return std::nullopt;
    if (!digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' || !digits(s, 8, 2, d) ||
        s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
        !digits(s, 17, 2, sec))
        return std::nullopt;
    int offsetMinutes = 0;
    const std::string_view zone = s.substr(19);
    if (zone == "Z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
        // Minutes east of UTC: "+08:00" gives 480 and "-05:30" gives -330.
        offsetMinutes = (zone[0] == '+' ? 1 : -1) * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    // A leap second written as 60 is refused, as is hour 24.
    if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                                           std::chrono::day{static_cast<unsigned>(d)}};
    // Refuses days the calendar does not have, such as 2023-02-30.
    if (!date.ok()) return std::nullopt;
    const auto local =
        std::chrono::sys_days{date} + std::chrono::hours{h} + std::chrono::minutes{mi} + std::chrono::seconds{sec};
    // Subtracting the offset gives UTC: 08:00:00+08:00 becomes 00:00:00Z.
    return WallTime{std::chrono::duration_cast<WallTime::duration>(
        (local - std::chrono::minutes{offsetMinutes}).time_since_epoch())};
}

// A missing, blank or unparseable expiry counts as not expired, which leaves the decision to the
// backend's check. The exact moment of expiry already counts as expired.
bool AuthStore::isExpired(const std::optional<std::string>& text) {
    if (!text || text::isBlank(*text)) return false;
    const auto when = parseDate(text::trim(*text));
    return when && *when <= Clock::shared().wallNow();
}

// --- Restore and background check ---

void AuthStore::restore() {
    assertMainThread();
    newGeneration();
    isLoading.set(false);
    errorMessage.set(std::nullopt);
    setSession(std::nullopt, std::nullopt);

    const Loaded loaded = loadCredential();
    if (loaded.outcome == LoadOutcome::found && !isExpired(loaded.credential.expiresAt)) {
        const std::string token = loaded.credential.token;
        // The user is signed in before the backend has answered, so a start without a network
        // still works with the stored session.
        setSession(token, loaded.credential.expiresAt);
        std::weak_ptr<AuthStore> weak = weak_from_this();
        APIClient::validateSession(token, [weak, token](const APIResult<std::optional<std::string>>& result) {
            if (auto self = weak.lock()) self->validationFinished(token, result);
        });
        return;
    }
    // Only an item that was read and found unusable goes; an unreadable one stays for later.
    if (loaded.outcome == LoadOutcome::found || loaded.outcome == LoadOutcome::unusable) deleteCredential();
}

void AuthStore::validationFinished(const std::string& checkedToken,
                                   const APIResult<std::optional<std::string>>& result) {
    // Compares the token, not the generation, because the answer is about one token and stays true
    // for as long as that token is in use.
    if (sessionToken() != checkedToken) return;  // signed out or in again meanwhile
    if (!result.ok()) {
        // Only a clear refusal signs the user out. A time-out or a server error says nothing about
        // the token, so the session stays.
        if (result.error().code() == APIClientError::Code::unauthorized) clearSession();
        return;
    }
    if (const auto& expiry = result.value()) {
        {
            std::lock_guard lock(tokenMutex_);
            sessionExpiresAt_ = *expiry;
        }
        // A failed save keeps the new expiry in memory only.
        (void)saveCredential(checkedToken, *expiry);
    }
}

// --- Sign-in ---

void AuthStore::signInWithApple(std::string_view inviteCode) {
    assertMainThread();
    // A second request while one is running is ignored, which keeps one login page and one chain
    // of polls at a time.
    if (isLoading.get()) return;
    newGeneration();
    // Copied into the callback, so the answer can be matched with the attempt that asked for it.
    const Uuid generation = generation_;
    isLoading.set(true);
    errorMessage.set(std::nullopt);
    std::weak_ptr<AuthStore> weak = weak_from_this();
    APIClient::startAppleWebLogin(inviteCode, [weak, generation](const APIResult<AppleWebLoginStartResponse>& result) {
        if (auto self = weak.lock()) self->openAuthorizationPage(generation, result);
    });
}

// Ends the attempt without touching the session or the keychain; a user who was signed in before
// stays so.
void AuthStore::failSignIn(std::string message) {
    isLoading.set(false);
    errorMessage.set(std::move(message));
}

void AuthStore::openAuthorizationPage(const Uuid& generation, const APIResult<AppleWebLoginStartResponse>& result) {
    if (generation != generation_) return;
    if (!result.ok()) return failSignIn(result.error().message());
    const AppleWebLoginStartResponse& start = result.value();
    // The address was parsed and checked once; that same parsed address is what opens.
    if (!platform::urlOpener().open(start.authorizationURL.text())) return failSignIn(kPageNotOpened);
    const WallTime now = Clock::shared().wallNow();
    const auto parsed = parseDate(start.expiresAt);
    const WallTime deadline = parsed ? *parsed : now + kDefaultSignInWindow;
    // Covers an expiry that has already passed on the local clock, for which no poll is started.
    if (!(now < deadline)) return failSignIn(kTimedOut);
    schedulePoll(
        Poll{generation, start.flowToken, kPollFailureAllowance, deadline, Millis{start.pollAfterMilliseconds}});
}

void AuthStore::schedulePoll(Poll poll) {
    std::weak_ptr<AuthStore> weak = weak_from_this();
    // Read before poll is moved into the lambda. The order in which call arguments are evaluated
    // is not fixed, so reading it inside the call could find it moved from.
    const Millis interval = poll.interval;
    // One poll waits at a time, since the next is scheduled only once the answer to the last has
    // been handled. Keeping the handle lets newGeneration cancel it.
    nextPoll_ = MainQueue::shared().postAfter(interval, [weak, poll = std::move(poll)] {
        if (auto self = weak.lock()) self->pollLoginStatus(poll);
    });
}

void AuthStore::pollLoginStatus(Poll poll) {
    if (poll.generation != generation_) return;
    std::weak_ptr<AuthStore> weak = weak_from_this();
    // Copied for the same reason: poll is moved in the call that also needs the token.
    const std::string flowToken = poll.flowToken;
    APIClient::fetchAppleWebLoginStatus(
        flowToken, [weak, poll = std::move(poll)](const APIResult<AppleWebLoginStatusResponse>& result) {
            if (auto self = weak.lock()) self->handleLoginStatus(poll, result);
        });
}

void AuthStore::handleLoginStatus(Poll poll, const APIResult<AppleWebLoginStatusResponse>& result) {
    if (poll.generation != generation_) return;
    // Taken when the answer arrives. It limits further polling only; a login reported complete
    // after the deadline is still accepted.
    const bool beforeDeadline = Clock::shared().wallNow() < poll.deadline;
    if (!result.ok()) {
        // Tested before the deadline, so when the allowance is used up the user sees the real
        // error and not the time-out message.
        if (poll.allowance == 0) return failSignIn(result.error().message());
        if (!beforeDeadline) return failSignIn(kTimedOut);
        poll.allowance -= 1;
        return schedulePoll(std::move(poll));
    }
    const AppleWebLoginStatusResponse& status = result.value();
    switch (status.status) {
        case AppleWebLoginState::pending:
            if (!beforeDeadline) return failSignIn(kTimedOut);
            // An answered poll restores the full allowance, so only failures in a row count.
            poll.allowance = kPollFailureAllowance;
            return schedulePoll(std::move(poll));
        // The flow token now becomes the session token; the expiry comes from this status answer,
        // not from the start answer.
        case AppleWebLoginState::complete: return completeLogin(poll.flowToken, status.expiresAt);
        case AppleWebLoginState::failed: return failSignIn(kNotCompleted);
        case AppleWebLoginState::expired: return failSignIn(kTimedOut);
    }
}

void AuthStore::completeLogin(const std::string& token, const std::optional<std::string>& expiresAt) {
    isLoading.set(false);
    // Saving comes first: the user is signed in only once the credential is stored. On failure the
    // session in memory is cleared as well.
    if (const auto saved = saveCredential(token, expiresAt); saved != platform::Keychain::StoreStatus::stored) {
        errorMessage.set(saved == platform::Keychain::StoreStatus::unavailable ? kNoKeyring : kNotSaved);
        setSession(std::nullopt, std::nullopt);
        return;
    }
    setSession(text::trim(token), expiresAt);
    // Posted after setSession, so listeners already find the new token.
    NotificationCenter::defaultCenter().post(NotificationName::authDidLogin);
}

// --- Sign-out ---

void AuthStore::logout() {
    assertMainThread();
    newGeneration();
    // Posted while the token is still set, so listeners can still use the session; clearSession
    // below takes it away.
    NotificationCenter::defaultCenter().post(NotificationName::authWillLogout);
    // The backend is told without waiting for its answer. The local session goes even when the
    // call fails.
    if (const auto token = sessionToken()) APIClient::logout(*token);
    clearSession();
}

void AuthStore::clearSession() {
    assertMainThread();
    // Also ends a sign-in under way. Its answers will be dropped, so nothing else would reset
    // isLoading; that is done below.
    newGeneration();
    deleteCredential();
    setSession(std::nullopt, std::nullopt);
    if (isLoading.get()) isLoading.set(false);
    if (errorMessage.get()) errorMessage.set(std::nullopt);
}

// Acts only on SessionExpiredError and ignores a null pointer or any other exception. Rethrowing
// is how the type behind an exception_ptr is found.
void handleBackendSessionExpiry(std::exception_ptr error) {
    if (!error) return;
    std::optional<std::string> token;
    try {
        std::rethrow_exception(error);
    } catch (const SessionExpiredError& expired) {
        token = expired.token();
        // An error that names no token becomes the empty string, which the check below refuses, so
        // it signs nobody out.
        if (!token) token = std::string();
    } catch (...) {
        return;
    }
    // clearSession must run on the main thread. The token is compared there, when the task runs,
    // so a sign-in that finishes in between is seen.
    MainQueue::shared().post([token = *token] {
        auto store = AuthStore::sharedPtr();
        // Only the session that failed goes: a newer sign-in stays.
        const auto current = store->sessionToken();
        if (!current || token.empty() || *current != text::trim(token)) return;
        AppLog::write("[auth] Backend 返回 session expired，已清理本地登录态");
        store->clearSession();
    });
}

}  // namespace quillon
