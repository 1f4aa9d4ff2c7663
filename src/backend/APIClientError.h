#pragma once
// The errors of backend calls, each with the message the user sees, and the result type
// the asynchronous calls hand to their completions.
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace quillon {

class APIClientError : public std::exception {
public:
    enum class Code { unauthorized, appleLoginFailed, serviceUnavailable, badResponse, invalidBackendConfiguration };

    explicit APIClientError(Code code) : code_(code) {}
    Code code() const { return code_; }
    // The user message.
    std::string message() const;
    const char* what() const noexcept override;
    bool operator==(const APIClientError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

// Either the call's value or the error it ended with.
template <typename T>
class APIResult {
public:
    static APIResult success(T value) {
        APIResult r;
        r.value_ = std::move(value);
        return r;
    }
    static APIResult failure(APIClientError::Code code) {
        APIResult r;
        r.error_ = APIClientError(code);
        return r;
    }
    bool ok() const { return value_.has_value(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    // Only meaningful when !ok().
    const APIClientError& error() const { return *error_; }

private:
    std::optional<T> value_;
    std::optional<APIClientError> error_;
};

}  // namespace quillon
