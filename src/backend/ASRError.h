#pragma once
// An unsuccessful answer of a directly asked service; it has no user message of its own.
#include <exception>
#include <string>

#include "platform/HttpTransport.h"

namespace quillon {

class ASRError : public std::exception {
public:
    enum class Kind { http, badResponse };

    static ASRError http(int status, std::string body) { return ASRError(Kind::http, status, std::move(body)); }
    static ASRError badResponse() { return ASRError(Kind::badResponse, 0, {}); }

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    const std::string& body() const { return body_; }
    const char* what() const noexcept override {
        return kind_ == Kind::http ? "ASRError.http" : "ASRError.badResponse";
    }

private:
    ASRError(Kind kind, int status, std::string body) : kind_(kind), status_(status), body_(std::move(body)) {}
    Kind kind_;
    int status_;
    std::string body_;
};

// A request that ended without an answer (no connection, time-out, refused address, ...).
class NetworkError : public std::exception {
public:
    explicit NetworkError(platform::HttpError code) : code_(code) {}
    platform::HttpError code() const { return code_; }
    const char* what() const noexcept override { return "network request failed"; }

private:
    platform::HttpError code_;
};

}  // namespace quillon
