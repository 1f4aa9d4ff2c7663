#pragma once
// An error a recogniser's start raises: a domain, a code and the message the user reads.
#include <string>

namespace quillon {

struct SpeechError {
    std::string domain;
    long code = 0;
    std::string message;

    bool operator==(const SpeechError&) const = default;
};

}  // namespace quillon
