/*
 * Builds the JSON control messages of a recognition stream, each tagged with the request's ID, and
 * cleans up values around it: text is checked for valid UTF-8, codes are made fit for the log, and
 * replay pauses are computed from capture times. The functions share no state.
 */
#include "base/Json.h"
#include "speech/BackendASRProtocol.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>

namespace quillon::backend_asr {

Json startMessage(const Uuid& requestID, const ASRHotwordProjection& projection) {
    return Json{{"type", "start"},
                {"protocol_version", "1"},
                {"request_id", requestID.text()},
                {"sample_rate", 16000},
                {"channels", 1},
                {"encoding", "pcm_s16le"},
                {"locale", "zh-CN"},
                {"hotwords", projection.personalTerms},
                {"hotword_packs", projection.enabledPackIDs}};
}

Json keepaliveMessage(const Uuid& requestID, std::int64_t sequence) {
    return Json{{"type", "keepalive"}, {"request_id", requestID.text()}, {"sequence", sequence}};
}

Json endMessage(const Uuid& requestID) {
    return Json{{"type", "end"}, {"request_id", requestID.text()}};
}

Json cancelMessage(const Uuid& requestID) {
    return Json{{"type", "cancel"}, {"request_id", requestID.text()}};
}

bool isValidUtf8(std::string_view text) {
    if (text.empty()) return true;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // With no output buffer ICU only measures the text. Valid text therefore ends in a buffer
    // overflow status, which counts as success here, while malformed bytes give a different error.
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

std::string loggableCode(std::string_view code) {
    std::string out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const auto u = static_cast<unsigned char>(code[i]);
        if (u < 0x20 || u == 0x7F) continue;
        // C1 controls (U+0080..U+009F) are 0xC2 0x80..0x9F in UTF-8.
        if (u == 0xC2 && i + 1 < code.size() && static_cast<unsigned char>(code[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(code[i + 1]) >= 0x80) {
            ++i;
            continue;
        }
        out.push_back(code[i]);
    }
    if (out.size() > kMaxLoggedCodeBytes) {
        // If 65 bytes remain and the last two form one character, out[64] is a continuation byte,
        // so cut moves from 64 to 63 and the whole character goes.
        std::size_t cut = kMaxLoggedCodeBytes;
        // Back up over continuation bytes so a character is never split.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

Millis replayPause(MonoTime::duration captureGap) {
    // A zero or negative gap means no pause. Otherwise a 100 ms gap gives 80 ms, and a 300 ms gap
    // gives 240 ms, which the cap lowers to 200 ms.
    if (captureGap <= MonoTime::duration::zero()) return Millis{0};
    // Rounded, not cut: a 62.5 ms gap is a 50 ms pause, not 49.
    return std::min(std::chrono::round<Millis>(captureGap * 4 / 5), kMaxReplayPause);
}

}  // namespace quillon::backend_asr
