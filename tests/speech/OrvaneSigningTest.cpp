// The Orvane request signature against values computed here independently (OpenSSL's one-shot
// HMAC over a canonical request written out by hand), and the message set.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>

#include "base/Json.h"
#include "platform/sim/SimWebSocketTransport.h"
#include "speech/OrvaneMessages.h"
#include "speech/OrvaneSigning.h"
#include "speech/OrvaneStreamingASRClient.h"
#include "storage/HmacSHA256.h"

namespace quillon {
namespace {

// Recomputes request signatures by a second route and compares them with the signing code, then
// checks the messages exchanged with the recogniser. referenceHmacHex() is the yardstick: the
// signing test builds the prefix, the key and the canonical request as literal strings and chains
// them through it. Encoding and path rules are tested separately first, since the signature
// depends on them byte for byte. The message tests cover the start, audio and end messages, the
// reading of server answers, and a client that sends its start message over a simulated
// connection.
std::string referenceHmacHex(const std::string& key, const std::string& message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), digest, &length);
    std::string hex;
    // Two hex digits and the terminating zero that snprintf writes.
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

TEST(OrvaneSigningTest, HmacSHA256HexMatchesPublishedVectors) {
    const struct {
        std::string key;
        std::string message;
        std::string hex;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const auto& c : cases) EXPECT_EQ(hmacSHA256Hex(c.key, c.message), c.hex) << c.message;
}

TEST(OrvaneSigningTest, PercentEncodeKeepsOnlyUnreservedAsciiAndTheExtras) {
    const struct {
        std::string text;
        std::string extra;
        std::string encoded;
    } cases[] = {
        {"", "", ""},
        {"a b", "", "a%20b"},
        {"é", "", "%C3%A9"},
        {"语音", "", "%E8%AF%AD%E9%9F%B3"},
        {"~_.-AZaz09", "", "~_.-AZaz09"},
        {"~", "~()*!'", "~"},
        {"(", "", "%28"},
        {"(", "~()*!'", "("},
        {"!*'();:@&=+$,/?#[]", "", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D"},
        {"!*'();:@&=+$,/?#[]", "~()*!'", "!*'()%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D"},
        {"%", "", "%25"},
    };
    // Encoding works on UTF-8 bytes, so "é" becomes the two groups %C3%A9. Characters listed in
    // extra stay as they are: with "~()*!'" the brackets survive while ";" still turns into %3B. A
    // "%" becomes %25, so text that is already encoded must be decoded first.
    for (const auto& c : cases) EXPECT_EQ(orvane::percentEncode(c.text, c.extra), c.encoded) << c.text;
}

TEST(OrvaneSigningTest, CanonicalURIReencodesTheDecodedPath) {
    const struct {
        std::string url;
        std::string path;
    } cases[] = {
        {"https://asr.example.test/v1/a%20b(1)", "/v1/a%20b(1)"},
        {"https://asr.example.test", ""},
        {"https://asr.example.test/", "/"},
        {"https://asr.example.test/a/b/", "/a/b/"},
        {"https://asr.example.test/%E8%AF%AD?x=1", "/%E8%AF%AD"},
        {"https://asr.example.test/a%2Fb", "/a/b"},
        {"not a url", "/"},
    };
    // The path is decoded and then encoded again, without the query. An encoded slash does not
    // survive this: /a%2Fb decodes to /a/b, and the slash then counts as a separator. A URL with
    // no path gives an empty string, but text that is no URL gives "/".
    for (const auto& c : cases) EXPECT_EQ(orvane::canonicalURI(c.url), c.path) << c.url;
}

TEST(OrvaneSigningTest, AuthorizationFollowsTheSigningChain) {
    orvane::SignatureInput in{"app id+1", "s3cret",     "QG",   "get", "https://asr.example.test/ws/v1/(x)",
                              "",         "1700000000", "43200"};
    const std::string prefix = "orvane-cloud-auth-v1/app id+1/QG/1700000000/43200";
    // The first HMAC signs the prefix with the secret. Its hex text, not its raw bytes, is the key
    // for the second HMAC over the request.
    const std::string signingKey = referenceHmacHex("s3cret", prefix);
    // Four lines: the method in upper case although "get" was passed in, the path, the query
    // (empty here, but its line stays) and the header. The app id is percent-encoded in this place
    // only; the prefix and the X-APP-ID header carry it raw.
    const std::string canonicalRequest = "GET\n/ws/v1/(x)\n\nx-app-id:app%20id%2B1";
    const std::string signature = referenceHmacHex(signingKey, canonicalRequest);

    const auto headers = orvane::orvaneAuthorization(in);
    EXPECT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers.at("Authorization"), prefix + "/x-app-id/" + signature);
    EXPECT_EQ(headers.at("X-APP-ID"), "app id+1");
    EXPECT_EQ(orvane::orvaneAuthorization(in), headers) << "a fixed timestamp always signs the same";

    in.timestamp = "1700000001";
    const auto later = orvane::orvaneAuthorization(in).at("Authorization");
    EXPECT_EQ(later.rfind("orvane-cloud-auth-v1/app id+1/QG/1700000001/43200/x-app-id/", 0), 0u);
    // The signature is the last 64 characters, 32 digest bytes in hex. The timestamp is part of
    // the prefix, so another second gives another signing key.
    EXPECT_NE(later.substr(later.size() - 64), signature);

    in.canonicalQuery = "a=1";
    // Back to the first timestamp, so that signingKey from above still applies and the query is
    // the only difference.
    in.timestamp = "1700000000";
    EXPECT_EQ(orvane::orvaneAuthorization(in).at("Authorization"),
              prefix + "/x-app-id/" + referenceHmacHex(signingKey, "GET\n/ws/v1/(x)\na=1\nx-app-id:app%20id%2B1"));
}

TEST(OrvaneSigningTest, LiveRecogniserSignsTheHttpsFormOfItsEndpointNow) {
    ASRConfig cfg;
    cfg.endpoint = "wss://asr.example.test/ws/v1";
    cfg.appKey = "key-1";
    auto in = orvane::liveSignatureInput(cfg);
    EXPECT_EQ(in.url, "https://asr.example.test/ws/v1");
    EXPECT_EQ(in.appId, "");
    EXPECT_EQ(in.secretKey, "key-1");
    EXPECT_EQ(in.region, "QG");
    EXPECT_EQ(in.method, "GET");
    EXPECT_EQ(in.canonicalQuery, "");
    // Left empty on purpose: orvaneAuthorization() fills in the current time when it signs.
    EXPECT_FALSE(in.timestamp);
    EXPECT_EQ(in.validity, "43200");

    cfg.endpoint = "ws://127.0.0.1:9/x";
    cfg.region = "EU";
    cfg.appId = "a";
    in = orvane::liveSignatureInput(cfg);
    // ws becomes https just as wss does, and the port is kept.
    EXPECT_EQ(in.url, "https://127.0.0.1:9/x");
    EXPECT_EQ(in.region, "EU");

    // Without a timestamp the current time is signed.
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string auth = orvane::orvaneAuthorization(in).at("Authorization");
    // Skips the fixed part in front and takes ten characters, the length of the current Unix time
    // in seconds.
    const std::string stamp = auth.substr(std::string("orvane-cloud-auth-v1/a/EU/").size(), 10);
    EXPECT_GE(std::stoll(stamp), before);
    // The 5 s leave room for a slow run between reading the clock and signing.
    EXPECT_LE(std::stoll(stamp), before + 5);
}

TEST(OrvaneMessagesTest, StartAudioAndEndMessages) {
    ASRConfig cfg;
    cfg.sampleRate = 8000;
    cfg.language = "zh";
    Json live = orvane::startMessage(orvane::StartOptions::forLiveRecogniser(cfg));
    const auto id = Uuid::parse(live["req_id"].get<std::string>());
    ASSERT_TRUE(id);
    // Equal text after parsing shows that the id is sent in the form Uuid itself writes.
    EXPECT_EQ(id->text(), live["req_id"]);
    EXPECT_EQ(live["rec_status"], 0);
    // The live recogniser asks for 16000 although cfg says 8000. The streaming client below
    // follows cfg, falls back to 16000 when no rate is set, and differs in enable_emendation too.
    EXPECT_EQ(live["option"], Json::parse(R"({"sample_rate":16000,"enable_punctuation":true,
        "enable_inverse_text_normalization":true,"enable_emendation":false,"language":"zh"})"));

    // An empty language leaves the field out of the message instead of sending an empty string.
    cfg.language = "";
    const Json client = orvane::startMessage(orvane::StartOptions::forStreamingClient(cfg));
    EXPECT_EQ(client["option"], Json::parse(R"({"sample_rate":8000,"enable_punctuation":true,
        "enable_inverse_text_normalization":true,"enable_emendation":true})"));
    EXPECT_NE(client["req_id"], live["req_id"]);
    cfg.sampleRate.reset();
    EXPECT_EQ(orvane::startMessage(orvane::StartOptions::forStreamingClient(cfg))["option"]["sample_rate"], 16000);

    EXPECT_EQ(orvane::endMessage(), Json::parse(R"({"rec_status":2})"));
    // The length 4 is needed because the first byte is zero, where a plain C string would end.
    EXPECT_EQ(orvane::audioMessage(std::string("\x00\xff\x10\x80", 4)),
              Json::parse(R"({"rec_status":1,"audio_stream":"AP8QgA=="})"));
    // 60 bytes make 20 groups of four, 80 characters, which is longer than the 64 or 76 at which
    // some base64 encoders break the line.
    std::string sixtyAs(60, 'a'), expectedLong;
    for (int i = 0; i < 20; ++i) expectedLong += "YWFh";
    const struct {
        std::string in, out;
    } base64Cases[] = {{"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {sixtyAs, expectedLong}};
    for (const auto& c : base64Cases) EXPECT_EQ(orvane::base64(c.in), c.out) << "no line breaks in long input";
}

TEST(OrvaneMessagesTest, ServerMessagesAndNotRealTimeSignals) {
    const struct {
        const char* text;
        bool parses, ready, notRealTime;
        std::optional<std::int64_t> resStat;
        std::optional<std::string> recognised;
    } cases[] = {
        {R"({"code":10000})", true, true, false, std::nullopt, std::nullopt},
        {R"({"code":101,"message":"non-real-time"})", true, true, false, std::nullopt, std::nullopt},
        {R"({"code":10007})", true, false, true, std::nullopt, std::nullopt},
        {R"({"code":5,"message":"Audio is NON-REAL-TIME"})", true, false, true, std::nullopt, std::nullopt},
        {R"({"code":5,"message":"busy"})", true, false, false, std::nullopt, std::nullopt},
        {R"({"message":"non-real-time"})", true, false, false, std::nullopt, std::nullopt},
        {R"({"res_stat":2,"data":{"results":[{"text":"你"},{"text":"x"}]}})", true, false, false, 2, "你"},
        {R"({"res_stat":"3","data":{"results":[]}})", true, false, false, std::nullopt, std::nullopt},
        {R"({"res_stat":4})", true, false, false, 4, std::nullopt},
        {R"([1,2])", false, false, false, std::nullopt, std::nullopt},
        {"nonsense", false, false, false, std::nullopt, std::nullopt},
    };
    // Code 101 counts as ready even when its message says non-real-time. Otherwise code 10007, or
    // that phrase in either case next to another code, gives the signal; the phrase without a code
    // does not. A res_stat sent as a string is ignored rather than converted, and only the first
    // result supplies the text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto m = orvane::ServerMessage::parse(c.text);
        ASSERT_EQ(m.has_value(), c.parses);
        if (!m) continue;
        EXPECT_EQ(m->isReady(), c.ready);
        EXPECT_EQ(m->isNotRealTime(), c.notRealTime);
        EXPECT_EQ(m->resStat, c.resStat);
        EXPECT_EQ(m->text, c.recognised);
    }
    EXPECT_TRUE(orvane::isNotRealTimeClose(4007, ""));
    // The reason text is enough even with the normal close code 1000, and its case does not
    // matter.
    EXPECT_TRUE(orvane::isNotRealTimeClose(1000, "Non-Real-Time audio"));
    EXPECT_FALSE(orvane::isNotRealTimeClose(1006, "gone"));
}

TEST(OrvaneMessagesTest, StreamingClientOpensWithItsStartMessage) {
    ASRConfig cfg;
    cfg.language = "en";
    OrvaneStreamingASRClient client(cfg);
    client.sendStartOptions();  // no connection yet: nothing to send on
    platform::sim::SimWebSocketTransport transport;
    auto task = transport.makeTask({"wss://asr.example.test/ws", {}, std::chrono::seconds(5)});
    task->resume();
    client.setTask(task);
    client.sendStartOptions();
    const auto sent = transport.lastTask()->sentTexts();
    // Exactly one message: the call made before setTask() was dropped, not kept for later.
    ASSERT_EQ(sent.size(), 1u);
    const Json start = Json::parse(sent[0]);
    EXPECT_EQ(start["rec_status"], 0);
    EXPECT_EQ(start["option"], Json::parse(R"({"sample_rate":16000,"enable_punctuation":true,
        "enable_inverse_text_normalization":true,"enable_emendation":true,"language":"en"})"));
}

}  // namespace
}  // namespace quillon
