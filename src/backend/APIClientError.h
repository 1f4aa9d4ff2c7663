#pragma once
// The errors of backend calls, each with the message the user sees, and the result type
// the asynchronous calls hand to their completions.
#include <exception>
#include <string>

#include "base/Result.h"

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
using APIResult = Result<T, APIClientError>;

}  // namespace quillon
