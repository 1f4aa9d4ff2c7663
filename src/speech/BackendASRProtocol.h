#pragma once
// The client messages of the backend recogniser's WebSocket protocol and the checks its
// server events and log lines need.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Clock.h"
#include "base/JsonFwd.h"
#include "base/Uuid.h"
#include "termmemory/TermMemoryProjections.h"

namespace quillon::backend_asr {

inline constexpr const char* kStreamPath = "/api/asr/stream";
inline constexpr std::size_t kMinFrameBytes = 320;  // 10 ms of 16 kHz s16 mono
inline constexpr std::size_t kMaxLoggedCodeBytes = 64;

Json startMessage(const Uuid& requestID, const ASRHotwordProjection& projection);
Json keepaliveMessage(const Uuid& requestID, std::int64_t sequence);
Json endMessage(const Uuid& requestID);
Json cancelMessage(const Uuid& requestID);

inline constexpr Millis kMaxReplayPause{200};

// The pause before a buffered frame of the paced replay, `captureGap` after the one before:
// 1.25 times real speed to the nearest millisecond, at most kMaxReplayPause, none when the
// frames were not captured in order.
Millis replayPause(MonoTime::duration captureGap);

bool isValidUtf8(std::string_view text);
// A code the server chose, fit for a log line: control characters removed, at most
// kMaxLoggedCodeBytes bytes, cut at a character boundary.
std::string loggableCode(std::string_view code);

}  // namespace quillon::backend_asr
