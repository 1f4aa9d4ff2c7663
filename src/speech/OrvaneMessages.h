#pragma once
// The JSON text messages spoken with the Orvane streaming recogniser.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/JsonFwd.h"
#include "storage/Config.h"

namespace quillon::orvane {

struct StartOptions {
    std::int64_t sampleRate = 16000;
    bool emendation = false;
    std::optional<std::string> language;  // sent only when present and not empty

    // The live recogniser's options: 16 kHz, no emendation.
    static StartOptions forLiveRecogniser(const ASRConfig& cfg);
    // The streaming client's options: the configured rate (16 kHz when absent), emendation on.
    static StartOptions forStreamingClient(const ASRConfig& cfg);
};

// {"option": {...}, "req_id": a new upper-case UUID, "rec_status": 0}
Json startMessage(const StartOptions& options);
// {"rec_status": 1, "audio_stream": standard Base64 of the chunk}
Json audioMessage(std::string_view pcm);
// {"rec_status": 2}
Json endMessage();

std::string base64(std::string_view bytes);

// What the client reads of a server message; every member optional.
struct ServerMessage {
    std::optional<std::int64_t> code;
    std::string message;  // "" when absent
    std::optional<std::int64_t> resStat;
    std::optional<std::string> text;  // "data"."results"[0]."text"

    // Nothing when the text is not a JSON object.
    static std::optional<ServerMessage> parse(std::string_view text);
    bool isReady() const { return code && (*code == 10000 || *code == 101); }
    // A code other than ready that is 10007 or whose message names "non-real-time".
    bool isNotRealTime() const;
};

// A close with code 4007 or a reason naming "non-real-time".
bool isNotRealTimeClose(int code, std::string_view reason);

}  // namespace quillon::orvane
