#pragma once
// What a recogniser hands back: the recognised raw text of one attempt.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/Uuid.h"

namespace quillon {

enum class LiveASRAttemptRole { primary, backup };

// "primary" / "backup"; any other text (another letter case included) gives nothing.
std::optional<LiveASRAttemptRole> liveASRAttemptRoleFromRaw(std::string_view raw);
std::string_view rawValue(LiveASRAttemptRole role);

// Immutable; made only by recognisers.
class LiveASRResult {
public:
    // `text` is trimmed of surrounding whitespace and line breaks.
    LiveASRResult(std::string_view text, Uuid attemptID, LiveASRAttemptRole role);
    // The text exactly as a service sent it (the alternate recognisers report it untrimmed).
    static LiveASRResult untrimmed(std::string text, Uuid attemptID, LiveASRAttemptRole role);

    const std::string& text() const { return text_; }
    const Uuid& attemptID() const { return attemptID_; }
    LiveASRAttemptRole role() const { return role_; }

private:
    struct Untrimmed {};
    LiveASRResult(Untrimmed, std::string text, Uuid attemptID, LiveASRAttemptRole role)
        : text_(std::move(text)), attemptID_(attemptID), role_(role) {}

    std::string text_;
    Uuid attemptID_;
    LiveASRAttemptRole role_;
};

}  // namespace quillon
