#pragma once
// The backend no longer accepts the session, or there was none to send.
#include <exception>
#include <optional>
#include <string>

namespace quillon {

class SessionExpiredError : public std::exception {
public:
    // `token`: the session token the failed request carried (nothing when it had none), so
    // that a late failure of an old session cannot sign out a newer one.
    explicit SessionExpiredError(std::optional<std::string> token = std::nullopt) : token_(std::move(token)) {}
    const std::optional<std::string>& token() const { return token_; }
    std::string message() const { return what(); }
    const char* what() const noexcept override { return "登录已失效，请重新登录"; }

private:
    std::optional<std::string> token_;
};

}  // namespace quillon
