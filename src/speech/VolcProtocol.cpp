/*
 * Builds and reads the service's binary frames: four header bytes, a big-endian 32-bit size and
 * the payload. Configuration and audio go out through one frame builder, and a recording is cut so
 * that the piece ending it carries the last flag. Incoming sizes are checked against the bytes
 * present before a payload is read: a result that is too short comes back as ignored, while an
 * error frame keeps its code even when its message is unreadable.
 */
#include "speech/VolcProtocol.h"

#include "base/Json.h"
#include "base/Text.h"
#include "base/Uuid.h"
#include "speech/RecogniserEndpoint.h"

namespace quillon::volc {

namespace {

constexpr std::uint8_t kVersionAndHeaderSize = 0x11;
// In a frame from the service this bit means that four more bytes precede the size, which moves it
// from offset 4 to offset 8.
constexpr std::uint8_t kSequenceFlag = 0x01;
constexpr std::uint8_t kLastFlag = 0x02;
constexpr std::uint8_t kErrorType = 0xF0;

void appendBigEndian32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 24) & 0xFF));
    out.push_back(static_cast<char>((value >> 16) & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

std::uint32_t readBigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The cast to an unsigned byte stops a char such as 0xFF from spreading its sign into the
    // higher bits. The bytes 00 00 19 00 read as 6400.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The size counts the payload alone: 6400 bytes of audio make a frame of 6408.
std::string frame(std::uint8_t typeAndFlags, std::uint8_t serialisation, std::string_view payload) {
    std::string out;
    out.reserve(8 + payload.size());
    out.push_back(static_cast<char>(kVersionAndHeaderSize));
    out.push_back(static_cast<char>(typeAndFlags));
    out.push_back(static_cast<char>(serialisation));
    out.push_back('\0');
    appendBigEndian32(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

// An error frame has its code where a result has its size, followed by the message size and the
// message. The caller must ensure sizeAt + 4 bytes; the 12-byte minimum in readServerFrame does
// so, as sizeAt is at most 8.
ServerFrame readErrorFrame(std::string_view bytes, std::size_t sizeAt) {
    ServerFrame out;
    out.kind = ServerFrame::Kind::error;
    out.errorCode = readBigEndian32(bytes, sizeAt);
    const std::size_t messageSizeAt = sizeAt + 4;
    if (bytes.size() >= messageSizeAt + 4) {
        const std::size_t messageSize = readBigEndian32(bytes, messageSizeAt);
        const std::size_t messageAt = messageSizeAt + 4;
        // Compares by subtraction, because adding a size taken from the frame to the offset could
        // wrap where size_t has 32 bits.
        if (bytes.size() - messageAt >= messageSize) {
            const std::string_view message = bytes.substr(messageAt, messageSize);
            if (text::isValidUtf8(message)) out.errorMessage = std::string(message);
        }
    }
    return out;
}

}  // namespace

std::string defaultEndpoint() {
    return std::string("wss://") + kDefaultHost + kDefaultPath;
}

Settings Settings::fromBackupConfig(const ASRConfig& cfg) {
    return Settings{resolveSecretReference(cfg.backupKey), cfg.backupResourceId.value_or(kDefaultResourceId),
                    cfg.backupEndpoint.value_or(defaultEndpoint()), cfg.language};
}

Json configurationJson(const std::optional<std::string>& language) {
    Json request{{"model_name", "bigmodel"}, {"enable_punc", true}, {"enable_ddc", false}, {"enable_itn", true}};
    if (language && !language->empty() && *language != "chn") request["language"] = *language;
    return Json{{"user", {{"uid", "quillon"}}},
                {"audio", {{"format", "pcm"}, {"rate", 16000}, {"bits", 16}, {"channel", 1}}},
                {"request", std::move(request)}};
}

std::string configurationFrame(const std::optional<std::string>& language) {
    return frame(0x10, 0x10, json::writeCompact(configurationJson(language)));
}

std::string audioFrame(std::string_view pcm, bool last) {
    // 0x22 is the audio type 0x20 with kLastFlag added.
    return frame(last ? 0x22 : 0x20, 0x00, pcm);
}

std::vector<std::string> audioFrames(std::string_view pcm) {
    std::vector<std::string> frames;
    // 13,000 bytes give pieces of 6400, 6400 and 200, the third flagged last. With exactly 12,800
    // the second is flagged and no empty frame follows. An empty recording gives no frames.
    for (std::size_t at = 0; at < pcm.size(); at += kFrameBytes) {
        const std::string_view piece = pcm.substr(at, kFrameBytes);
        frames.push_back(audioFrame(piece, at + piece.size() == pcm.size()));
    }
    return frames;
}

std::string endOfAudioFrame() {
    return audioFrame({}, true);
}

platform::WebSocketRequest connectionRequest(const Settings& settings) {
    return platform::WebSocketRequest{settings.endpoint,
                                      {{"X-Api-Key", settings.apiKey},
                                       {"X-Api-Resource-Id", settings.resourceId},
                                       {"X-Api-Connect-Id", Uuid::random().text()}},
                                      kConnectionTimeout};
}

ServerFrame readServerFrame(std::string_view bytes) {
    // Header, extra field and size together take 12 bytes, so the reads below stay in bounds with
    // either layout.
    if (bytes.size() < 12) return {};
    const auto typeAndFlags = static_cast<std::uint8_t>(bytes[1]);
    const std::size_t sizeAt = (typeAndFlags & kSequenceFlag) ? 8 : 4;
    // The type sits in the upper four bits and 0xF0 is its highest value, so the comparison
    // matches an error whatever its flags, 0xF0 as well as 0xF3.
    if (typeAndFlags >= kErrorType) return readErrorFrame(bytes, sizeAt);

    if (bytes.size() < sizeAt + 4) return {};
    const std::size_t payloadSize = readBigEndian32(bytes, sizeAt);
    if (bytes.size() - (sizeAt + 4) < payloadSize) return {};
    ServerFrame out;
    out.kind = ServerFrame::Kind::result;
    // Set before the payload is looked at: a last frame with no usable JSON or text is still a
    // last result, and the caller can finish on it.
    out.last = (typeAndFlags & kLastFlag) != 0;
    if (const auto payload = json::parse(bytes.substr(sizeAt + 4, payloadSize)); payload && payload->is_object()) {
        const auto result = payload->find("result");
        if (result != payload->end() && result->is_object()) {
            const auto textField = result->find("text");
            if (textField != result->end() && textField->is_string() && !textField->get<std::string>().empty())
                out.text = textField->get<std::string>();
        }
    }
    return out;
}

std::string errorDescription(const ServerFrame& frame) {
    std::string out = "服务端错误码 " + std::to_string(frame.errorCode);
    if (!frame.errorMessage.empty()) out += ": " + frame.errorMessage;
    return out;
}

}  // namespace quillon::volc
