#pragma once
// The one interface a recording session talks to its recogniser through.
#include <functional>
#include <optional>
#include <string>

#include "base/Uuid.h"
#include "speech/LiveASRResult.h"
#include "speech/SpeechError.h"

namespace quillon {

class LiveASREngine {
public:
    using PartialHandler = std::function<void(const std::string& partialText)>;
    // (attempt, level 0..1); runs on the capture queue, never on the main thread.
    using LevelHandler = std::function<void(const Uuid& attemptID, float level)>;

    virtual ~LiveASREngine() = default;

    // The recognition attempt; a prewarmed engine takes the session's over when handed out.
    virtual Uuid attemptID() const = 0;
    // Set before start.
    virtual void setOnPartial(PartialHandler handler) = 0;
    virtual void setOnLevel(LevelHandler handler) = 0;
    // Blocks until the microphone captures and audio flows to the recogniser. On failure the
    // error (with its user message) and no capture left running. Never on the main thread.
    [[nodiscard]] virtual std::optional<SpeechError> start() = 0;
    // Ends capture and returns the final text, blocking off the main thread; on the main
    // thread it returns the text known now and finishes in the background.
    virtual LiveASRResult stop() = 0;
    // Abandons the attempt: capture stops at once, the service drops the session. Never blocks.
    virtual void cancel() = 0;
    // Before start: what the microphone hears is kept, unsent, until releaseAudio(), and a cancel
    // meanwhile discards it. A session opens the microphone before it knows whether the focused
    // field takes a password. Never blocks.
    virtual void holdAudio() = 0;
    // Sends what was held, in the order it was heard, then all audio as it comes. Never blocks.
    virtual void releaseAudio() = 0;
};

}  // namespace quillon
