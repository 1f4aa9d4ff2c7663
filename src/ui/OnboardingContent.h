#pragma once
// The first-run guide's texts: the welcome title and subtitle, the practice sentences and the
// practice question, read from "onboarding-content.json" in the installed assets with built-in
// defaults for a missing or damaged file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/JsonFwd.h"

namespace quillon {

struct OnboardingContent {
    static constexpr const char* kResourceFileName = "onboarding-content.json";

    std::string welcomeTitle;
    std::string welcomeSubtitle;
    std::vector<std::string> dictationPrompts;
    std::int64_t requiredDictationTurns = 1;
    std::vector<std::string> quickAnswerQuestions;

    bool operator==(const OnboardingContent&) const = default;

    static OnboardingContent defaults();
    // Blank prompts and questions dropped (the defaults when none remain), a blank title
    // replaced, the subtitle trimmed, one practice dictation whatever the file says.
    OnboardingContent normalized() const;

    // Strict: exactly the five keys' types, all required. Throws DecodeError.
    static OnboardingContent fromJson(const Json& j);
    Json toJson() const;

    // The file at `path` normalised; the defaults when it cannot be read or decoded.
    static OnboardingContent load(const std::string& path);
    // Loaded once from the installed assets and kept for the life of the process.
    static const OnboardingContent& shared();
};

}  // namespace quillon
