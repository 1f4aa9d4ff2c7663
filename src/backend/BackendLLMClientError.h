#pragma once
// The errors of the language-model transport, each with the message the user sees.
#include <exception>
#include <string>

namespace quillon {

class BackendLLMClientError : public std::exception {
public:
    enum class Code { missingSession, invalidRequest, timeout, serviceUnavailable, invalidResponse };

    explicit BackendLLMClientError(Code code) : code_(code) {}
    Code code() const { return code_; }
    std::string message() const { return what(); }
    const char* what() const noexcept override;
    bool operator==(const BackendLLMClientError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

}  // namespace quillon
