/*
 * Builds the client's JSON messages, told apart by a rec_status of 0, 1 or 2, and reads server
 * messages into optional fields. Parsing is lenient: a member that is missing or of the wrong type
 * is left empty, and only text that is not a JSON object is rejected whole. The "non-real-time"
 * condition can arrive in a message or in a close, so both checks share one text search.
 */
#include "speech/OrvaneMessages.h"

#include <algorithm>

#include "base/Json.h"
#include "base/Uuid.h"

namespace quillon::orvane {

namespace {

// Ignores ASCII letter case, so "Non-Real-Time" matches too. The lambda takes unsigned char
// because std::tolower is undefined for negative char values.
bool mentionsNotRealTime(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered.find("non-real-time") != std::string::npos;
}

// Accepts JSON integers only: 10000 is read, while "10000" in quotes or 10000.0 gives nothing.
std::optional<std::int64_t> integerMember(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// Checks the type at each level before stepping in, since reading a value as the wrong type would
// throw. Entries after the first are ignored.
std::optional<std::string> firstResultText(const Json& j) {
    const auto data = j.find("data");
    if (data == j.end() || !data->is_object()) return std::nullopt;
    const auto results = data->find("results");
    if (results == data->end() || !results->is_array() || results->empty()) return std::nullopt;
    const Json& first = results->front();
    if (!first.is_object()) return std::nullopt;
    const auto text = first.find("text");
    if (text == first.end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

}  // namespace

StartOptions StartOptions::forLiveRecogniser(const ASRConfig& cfg) {
    return StartOptions{16000, false, cfg.language};
}

StartOptions StartOptions::forStreamingClient(const ASRConfig& cfg) {
    return StartOptions{cfg.sampleRate.value_or(16000), true, cfg.language};
}

Json startMessage(const StartOptions& o) {
    Json option{{"sample_rate", o.sampleRate},
                {"enable_punctuation", true},
                {"enable_inverse_text_normalization", true},
                {"enable_emendation", o.emendation}};
    if (o.language && !o.language->empty()) option["language"] = *o.language;
    return Json{{"option", std::move(option)}, {"req_id", Uuid::random().text()}, {"rec_status", 0}};
}

Json audioMessage(std::string_view pcm) {
    return Json{{"rec_status", 1}, {"audio_stream", base64(pcm)}};
}

Json endMessage() {
    return Json{{"rec_status", 2}};
}

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Going through uint8_t stops a byte of 0x80 or above from sign-extending over its
        // neighbours' bits. "Man" packs to 0x4D616E, whose four 6-bit groups give "TWFu".
        const auto n = (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16) |
                       (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8) |
                       static_cast<std::uint8_t>(bytes[i + 2]);
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        out.push_back(alphabet[n & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One or two leftover bytes are padded with zero bits and '=' to a full group: "M" gives
    // "TQ==" and "Ma" gives "TWE=".
    if (rest > 0) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
        if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<ServerMessage> ServerMessage::parse(std::string_view text) {
    const auto j = json::parse(text);
    if (!j || !j->is_object()) return std::nullopt;
    ServerMessage m;
    m.code = integerMember(*j, "code");
    if (const auto it = j->find("message"); it != j->end() && it->is_string()) m.message = it->get<std::string>();
    m.resStat = integerMember(*j, "res_stat");
    m.text = firstResultText(*j);
    return m;
}

bool ServerMessage::isNotRealTime() const {
    // A ready code wins over the message wording, and a message without a code never counts.
    if (!code || isReady()) return false;
    return *code == 10007 || mentionsNotRealTime(message);
}

bool isNotRealTimeClose(int code, std::string_view reason) {
    return code == 4007 || mentionsNotRealTime(reason);
}

}  // namespace quillon::orvane
