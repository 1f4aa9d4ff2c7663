#pragma once
// The Volcengine streaming speech service's binary framing: a 4-byte header, big-endian
// sizes, JSON or raw PCM payloads. Shared by the one-shot and the live Volcengine recognisers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/JsonFwd.h"
#include "platform/WebSocketTask.h"
#include "storage/Config.h"

#ifndef QUILLON_VOLC_HOST
#define QUILLON_VOLC_HOST "openspeech.bytedance.com"
#endif

namespace quillon::volc {

inline constexpr const char* kDefaultHost = QUILLON_VOLC_HOST;
inline constexpr const char* kDefaultPath = "/api/v3/sauc/bigmodel";
inline constexpr const char* kDefaultResourceId = "volc.bigasr.sauc.duration";
inline constexpr std::size_t kFrameBytes = 6400;  // 200 ms of 16 kHz mono S16LE

// "wss://" + the default host + the service path.
std::string defaultEndpoint();

// The settings a Volcengine recogniser reads from the backup fields of the configuration.
struct Settings {
    std::string apiKey;  // resolved
    std::string resourceId;
    std::string endpoint;
    std::optional<std::string> language;

    // Absent fields take the defaults; an empty string is kept as it is.
    static Settings fromBackupConfig(const ASRConfig& cfg);
};

// The configuration JSON: user, audio and request objects (language only when set, not
// empty and not "chn").
Json configurationJson(const std::optional<std::string>& language);
// Header 0x11 0x10 0x10 0x00, size, the configuration JSON.
std::string configurationFrame(const std::optional<std::string>& language);
// Header 0x11 0x20 (0x22 when `last`) 0x00 0x00, size, the PCM bytes.
std::string audioFrame(std::string_view pcm, bool last);
// The recording cut into 6400-byte audio frames, the one ending at its last byte flagged last.
std::vector<std::string> audioFrames(std::string_view pcm);
// The live end-of-audio frame: the last header and a zero size (8 bytes).
std::string endOfAudioFrame();

// The upgrade request: 60 s, the key, the resource and a new connection identifier.
platform::WebSocketRequest connectionRequest(const Settings& settings);

// What a frame from the service says.
struct ServerFrame {
    enum class Kind { ignored, result, error };
    Kind kind = Kind::ignored;
    std::optional<std::string> text;  // a result's non-empty "result"."text"
    bool last = false;                // a result frame with the last flag
    std::uint32_t errorCode = 0;
    std::string errorMessage;  // empty when absent, truncated or not UTF-8
};
ServerFrame readServerFrame(std::string_view frame);

// "服务端错误码 " + code [+ ": " + message].
std::string errorDescription(const ServerFrame& frame);

}  // namespace quillon::volc
