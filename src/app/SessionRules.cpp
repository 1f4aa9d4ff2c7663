/*
 * Stateless helpers for a session: one sets how long processing may take for a given recording,
 * the other turns a start error into text for the user.
 */
#include "app/SessionRules.h"

#include <algorithm>

#include "app/UserMessages.h"
#include "base/Text.h"

namespace quillon {

double processingDeadlineSeconds(double elapsedSeconds, bool backendEngine, bool quickOp) {
    if (!backendEngine) return quickOp ? 36.0 : 32.0;
    // A 120 s recording gives 120 / 1.25 + 30 = 126 s; the floor holds up to 56.25 s, the ceiling
    // from 675 s.
    return std::min(std::max(std::max(elapsedSeconds, 0.0) / 1.25 + 30.0, 75.0), 570.0);
}

std::string microphoneErrorMessage(const SpeechError& error) {
    const std::string description = text::trim(error.message);
    auto contains = [&](const char* part) { return description.find(part) != std::string::npos; };
    if (error.domain == "quillon" && error.code == 3) return UserMessages::kNoMicrophone;
    if (contains("未找到麦克风") || contains("default=nil")) return UserMessages::kNoMicrophone;
    if (contains("麦克风权限")) return UserMessages::kMicrophonePermission;
    if (!description.empty()) return description;
    return UserMessages::kRecordingStartFailed;
}

}  // namespace quillon
