/*
 * Maps attempt roles to and from their raw strings and builds results along two paths: the public
 * constructor trims the text, while untrimmed picks the private constructor by its tag argument
 * and moves the string in unchanged.
 */
#include "speech/LiveASRResult.h"

#include "base/Text.h"

namespace quillon {

std::optional<LiveASRAttemptRole> liveASRAttemptRoleFromRaw(std::string_view raw) {
    if (raw == "primary") return LiveASRAttemptRole::primary;
    if (raw == "backup") return LiveASRAttemptRole::backup;
    return std::nullopt;
}

std::string_view rawValue(LiveASRAttemptRole role) {
    return role == LiveASRAttemptRole::primary ? "primary" : "backup";
}

LiveASRResult::LiveASRResult(std::string_view text, Uuid attemptID, LiveASRAttemptRole role)
    : text_(text::trim(text)), attemptID_(attemptID), role_(role) {}

LiveASRResult LiveASRResult::untrimmed(std::string text, Uuid attemptID, LiveASRAttemptRole role) {
    return LiveASRResult(Untrimmed{}, std::move(text), attemptID, role);
}

}  // namespace quillon
