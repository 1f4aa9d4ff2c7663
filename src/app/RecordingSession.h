#pragma once
// One dictation or quick operation, from the first press to its single commit.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/Uuid.h"
#include "delivery/TargetSnapshot.h"
#include "speech/LiveASREngine.h"
#include "termmemory/MemorySnapshot.h"
#include "termmemory/TermMemoryProjections.h"

namespace quillon {

// In this order; no payloads.
enum class SessionState { idle, starting, recording, processing, complete, error };

// A value record: the delegate keeps the running one, every callback and worker a copy.
struct RecordingSession {
    Uuid sessionID;
    Uuid attemptID;
    Uuid commitToken;
    std::shared_ptr<LiveASREngine> engine;
    std::optional<Injector::TargetSnapshot> target;  // none without accessibility trust
    WallTime startedAt;
    MonoTime startedMono;          // the same moment on the monotonic clock, for durations
    std::int64_t indicatorMs = 0;  // from the shortcut to the indicator's first frame
    bool quickOp = false;
    bool accessibilityAuthorizedAtStart = false;
    std::shared_ptr<const MemorySnapshot> memorySnapshot;
    T1CorrectionProjection t1CorrectionProjection;
    std::optional<std::string> safeTargetAppName;
    Uuid activeAttemptID;
    std::optional<std::string> fallbackText;
    std::optional<std::string> rawText;
    double duration = 0;
    bool committed = false;
};

}  // namespace quillon
