// The Volcengine binary framing: the exact bytes the client sends and what it reads from the
// service's frames.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/Json.h"
#include "speech/RecogniserEndpoint.h"
#include "speech/VolcProtocol.h"

namespace quillon {
namespace {

// Takes ints so a row can list values such as 0x90, which braces would refuse to narrow to a
// signed char. The cast keeps the low eight bits, and zero bytes may stand in the middle of the
// string.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Most significant byte first: 0x010203 becomes 00 01 02 03. The top byte needs no mask, since the
// shift leaves only eight bits.
std::string be32(std::uint32_t v) {
    return bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
}

// A server frame: header byte 1, optional sequence number, size and payload.
std::string serverFrame(int byte1, std::string payload, std::optional<std::uint32_t> sequence = std::nullopt) {
    // The payload starts at offset 8, or at 12 when a sequence number stands between header and
    // size. byte1 is not derived from sequence, so a row can make the two disagree.
    std::string out = bytes({0x11, byte1, 0x10, 0x00});
    if (sequence) out += be32(*sequence);
    // The size counts bytes, not characters: "你好" adds six.
    return out + be32(static_cast<std::uint32_t>(payload.size())) + payload;
}

TEST(VolcProtocolTest, ClientFramesCarryTheirExactHeadersAndBigEndianSizes) {
    const std::string config = volc::configurationFrame(std::nullopt);
    EXPECT_EQ(config.substr(0, 4), bytes({0x11, 0x10, 0x10, 0x00}));
    const std::string json = config.substr(8);
    EXPECT_EQ(config.substr(4, 4), be32(static_cast<std::uint32_t>(json.size())));
    // Compared as parsed JSON, so key order and spacing are free, while header and size above must
    // match byte for byte.
    EXPECT_EQ(Json::parse(json), Json::parse(R"({"user":{"uid":"quillon"},
        "audio":{"format":"pcm","rate":16000,"bits":16,"channel":1},
        "request":{"model_name":"bigmodel","enable_punc":true,"enable_ddc":false,"enable_itn":true}})"));

    EXPECT_EQ(volc::audioFrame("abc", false), bytes({0x11, 0x20, 0x00, 0x00, 0, 0, 0, 3}) + "abc");
    EXPECT_EQ(volc::audioFrame("abc", true), bytes({0x11, 0x22, 0x00, 0x00, 0, 0, 0, 3}) + "abc");
    EXPECT_EQ(volc::endOfAudioFrame(), bytes({0x11, 0x22, 0x00, 0x00, 0, 0, 0, 0}));
    // 66051 bytes give four different size bytes, so a swap in their order shows; a size of 3
    // would hide swaps among its zero bytes.
    EXPECT_EQ(volc::audioFrame(std::string(0x010203, 'x'), false).substr(4, 4), bytes({0x00, 0x01, 0x02, 0x03}));
}

TEST(VolcProtocolTest, LanguageGoesIntoTheRequestUnlessEmptyOrChn) {
    const struct {
        std::optional<std::string> language;
        std::optional<std::string> sent;
    } cases[] = {{std::nullopt, std::nullopt}, {"", std::nullopt}, {"chn", std::nullopt}, {"en-US", "en-US"}};
    for (const auto& c : cases) {
        const Json j = volc::configurationJson(c.language);
        EXPECT_FALSE(j["audio"].contains("language"));
        if (c.sent)
            EXPECT_EQ(j["request"]["language"], *c.sent);
        else
            EXPECT_FALSE(j["request"].contains("language")) << c.language.value_or("<none>");
    }
}

// 16000 samples a second of two bytes on one channel make 32000 bytes a second, so a full frame
// holds 200 ms of sound. Exactly 6400 bytes give one flagged frame with no empty one after it, and
// an empty recording gives no frame at all.
TEST(VolcProtocolTest, RecordingIsCutIntoFramesOf6400BytesTheLastFlagged) {
    const struct {
        std::size_t size;
        std::vector<std::pair<std::size_t, bool>> frames;  // payload size, last flag
    } cases[] = {
        {0, {}},
        {1, {{1, true}}},
        {6400, {{6400, true}}},
        {6401, {{6400, false}, {1, true}}},
        {12800, {{6400, false}, {6400, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::string pcm(c.size, '\0');
        // 7 and 256 share no factor, so the pattern repeats only after 256 bytes, and a byte lost
        // at a cut shows in the joined comparison.
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 7);
        const auto frames = volc::audioFrames(pcm);
        ASSERT_EQ(frames.size(), c.frames.size());
        std::string joined;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].substr(0, 4), bytes({0x11, c.frames[i].second ? 0x22 : 0x20, 0x00, 0x00}));
            EXPECT_EQ(frames[i].substr(4, 4), be32(static_cast<std::uint32_t>(c.frames[i].first)));
            joined += frames[i].substr(8);
        }
        EXPECT_EQ(joined, pcm);
    }
}

// Bit 0x01 of byte 1 puts a sequence number between header and size, and bit 0x02 marks the last
// frame, so 0x93 has both.
TEST(VolcProtocolTest, ServerFramesAreReadByTheirSecondByte) {
    using Kind = volc::ServerFrame::Kind;
    const std::string hello = R"({"result":{"text":"你好"}})";
    const struct {
        const char* name;
        std::string frame;
        // A frame is ignored when it is under 12 bytes or its size does not fit. The cut row keeps
        // 20 bytes of a 36-byte frame: the size says 28, but 12 payload bytes remain. In the final
        // row byte 1 announces no sequence number, so the 99 at offset 4 is taken for the size.
        Kind kind;
        std::optional<std::string> text;
        // Comes from byte 1 even when the payload is not JSON. An ignored frame leaves it false,
        // as the 11-byte row with 0x92 shows.
        bool last;
    } cases[] = {
        {"plain result", serverFrame(0x90, hello), Kind::result, "你好", false},
        {"result with a sequence number", serverFrame(0x91, hello, 7), Kind::result, "你好", false},
        {"last result with a sequence number", serverFrame(0x93, hello, 8), Kind::result, "你好", true},
        {"last result without one", serverFrame(0x92, hello), Kind::result, "你好", true},
        {"empty text", serverFrame(0x90, R"({"result":{"text":""}})"), Kind::result, std::nullopt, false},
        {"last frame that is not JSON", serverFrame(0x92, "not json"), Kind::result, std::nullopt, true},
        {"size past the end", serverFrame(0x90, hello).substr(0, 20), Kind::ignored, std::nullopt, false},
        {"shorter than 12 bytes", bytes({0x11, 0x92, 0x10, 0, 0, 0, 0, 2, '{', '}', ' '}), Kind::ignored, std::nullopt,
         false},
        {"sequence flag read at offset 8, not 4", serverFrame(0x90, hello, 99).substr(0, 12) + hello, Kind::ignored,
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = volc::readServerFrame(c.frame);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(f.last, c.last);
    }
}

// The code follows the header, or the sequence number if bit 0x01 is set in byte 1; message size
// and message come after it. So 0xF1 puts the code at offset 8, while 0xFA, with that bit clear,
// puts it at 4.
TEST(VolcProtocolTest, ErrorFramesGiveTheCodeAndAWholeUtf8Message) {
    const std::string head = bytes({0x11, 0xF0, 0x10, 0x00});
    // Six characters of three bytes each, so the size field says 18. The truncated row delivers
    // four bytes: one whole character and the start of the next.
    const std::string message = "音频格式错误";
    const struct {
        const char* name;
        std::string frame;
        std::uint32_t code;
        // A message that is cut short, missing, empty or not UTF-8 is dropped whole, and the code
        // stands alone without a colon.
        std::string description;
    } cases[] = {
        {"whole message", head + be32(45000001) + be32(std::uint32_t(message.size())) + message, 45000001,
         "服务端错误码 45000001: 音频格式错误"},
        {"truncated message", head + be32(45000002) + be32(std::uint32_t(message.size())) + message.substr(0, 4),
         45000002, "服务端错误码 45000002"},
        {"message not UTF-8", head + be32(3) + be32(2) + bytes({0xC3, 0x28}), 3, "服务端错误码 3"},
        {"no message size", bytes({0x11, 0xF1, 0x10, 0x00}) + be32(1) + be32(55000000), 55000000,
         "服务端错误码 55000000"},
        {"with a sequence number", bytes({0x11, 0xF1, 0x10, 0x00}) + be32(1) + be32(20) + be32(2) + "ok", 20,
         "服务端错误码 20: ok"},
        {"any byte 1 from 0xF0", bytes({0x11, 0xFA, 0x10, 0x00}) + be32(9) + be32(0), 9, "服务端错误码 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = volc::readServerFrame(c.frame);
        ASSERT_EQ(f.kind, volc::ServerFrame::Kind::error);
        EXPECT_EQ(f.errorCode, c.code);
        EXPECT_EQ(volc::errorDescription(f), c.description);
    }
}

TEST(VolcProtocolTest, BackupSettingsTakeDefaultsOnlyWhenAbsent) {
    ASRConfig cfg;
    cfg.backupKey = "k-1";
    auto s = volc::Settings::fromBackupConfig(cfg);
    EXPECT_EQ(s.apiKey, "k-1");
    EXPECT_EQ(s.resourceId, "volc.bigasr.sauc.duration");
    EXPECT_EQ(s.endpoint, std::string("wss://") + QUILLON_VOLC_HOST + "/api/v3/sauc/bigmodel");

    // An empty string is a value, not an absence, so it must stay empty instead of turning back
    // into the default.
    cfg.backupResourceId = "";
    cfg.backupEndpoint = "";
    s = volc::Settings::fromBackupConfig(cfg);
    EXPECT_EQ(s.resourceId, "");
    EXPECT_EQ(s.endpoint, "");

    const auto request = volc::connectionRequest(s);
    ASSERT_EQ(request.headers.size(), 3u);
    EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"X-Api-Key", "k-1"}));
    EXPECT_EQ(request.headers[1].first, "X-Api-Resource-Id");
    EXPECT_EQ(request.headers[2].first, "X-Api-Connect-Id");
    // Parsing the id and writing it again must give the same text, which ties the header to the
    // form Uuid writes.
    const auto id = Uuid::parse(request.headers[2].second);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), request.headers[2].second) << "upper-case";
    EXPECT_NE(volc::connectionRequest(s).headers[2].second, request.headers[2].second);
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
}

// The scheme is compared without regard to case, and plain ws passes only for loopback hosts.
// "127.example.test" starts like a loopback address but is a host name, so a mere prefix test on
// "127." would let it through.
TEST(RecogniserEndpointTest, KeysAndSignaturesTravelOnlyOverTlsExceptToThisMachine) {
    const struct {
        const char* url;
        EndpointCheck check;
    } cases[] = {
        {"wss://openspeech.example.test/api/v3/sauc/bigmodel", EndpointCheck::ok},
        {"WSS://asr.example.test", EndpointCheck::ok},
        {"ws://asr.example.test/ws", EndpointCheck::insecure},
        {"WS://asr.example.test/ws", EndpointCheck::insecure},
        {"ws://127.0.0.1:8080/ws", EndpointCheck::ok},
        {"ws://localhost/ws", EndpointCheck::ok},
        {"ws://[::1]:9/ws", EndpointCheck::ok},
        {"ws://127.example.test/ws", EndpointCheck::insecure},
        {"not a url", EndpointCheck::unparseable},
        {"", EndpointCheck::unparseable},
        {"/relative/path", EndpointCheck::unparseable},
    };
    for (const auto& c : cases) EXPECT_EQ(checkSignedEndpoint(c.url), c.check) << c.url;
}

}  // namespace
}  // namespace quillon
