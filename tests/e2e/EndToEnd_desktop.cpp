// The real program on the test session's desktop: Xvfb + openbox, AT-SPI, PulseAudio whose
// default source hears the null sink, gnome-keyring, and the TLS backend double for HTTP and
// WebSocket. A copy of the program, whose Info.json routes the backend to the double, is
// signed in through the double's sign-in flow; then shortcuts typed through XTest, speech
// played into the sink and the scripted recogniser and model answers drive whole dictations
// and quick operations into a Qt application with real fields.
//
// The scenarios run in order in one process and share the started program: ctest runs this
// executable as one test.
#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "AccessibleProcess.h"
#include "DesktopApp.h"
#include "GnomeTerminalServer.h"
#include "ProgramEnd.h"
#include "TestFieldsApp.h"
#include "base/Json.h"
#include "base/UniqueHandle.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "storage/DataCrypto.h"
#include "support/ChildProcess.h"
#include "support/DesktopAccessibility.h"
#include "support/FakeBackend.h"
#include "support/FakeWebSocketEndpoint.h"
#include "support/HangLimit.h"
#include "support/XTestKeys.h"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::WebSocketMessage;

constexpr const char* kBackendHost = "api.quillon.app";
constexpr const char* kSessionToken = "e2e-session-token";

// Chinese, Latin and an emoji outside the basic plane, as a user dictates a short message.
const std::string kUtterance = "请把周报发给张伟 OK 👍";
// What reaches the field: a short dictation stays local, which ends the sentence.
const std::string kDelivered = kUtterance + "。";
const std::string kClipboardText = "剪贴板里原来的文字";
constexpr char kPngBytes[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08"
    "\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x13\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xc0\x00\xc2"
    "\x40\xe2\xff\xff\xff\x00\x22\xec\x05\xfb\x66\x0a\x11\x7e\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60"
    "\x82";
const std::string kClipboardPng(kPngBytes, sizeof kPngBytes - 1);  // a 2x2 image
const std::string kBystanderText = "旁观的字段";
// X's pointer button for one notch of the wheel towards the user.
constexpr std::uint8_t kXWheelDown = 5;

// What the user's mouse does during a dictation: nothing, or one notch of the wheel over the
// target's window, which scrolls it and moves no focus.
enum class Wheel { still, turnedOnce };

// Waits in real time, by default up to the hang limit: everything here is another process, and
// on a busy machine each of them is slow.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = kHangLimit) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The recogniser's side of the double: starts sessions, acknowledges keepalives and answers
// the end of a recording with the text the running scenario scripted.
class ScriptedRecogniser {
public:
    void setFinalText(std::string text) {
        std::lock_guard lock(mutex_);
        finalText_ = std::move(text);
    }
    std::vector<std::string> answer(const WebSocketMessage& m) {
        if (m.kind != WebSocketMessage::Kind::text) return {};
        const Json j = Json::parse(m.data, nullptr, false);
        if (!j.is_object()) return {};
        const std::string type = j.value("type", "");
        if (type == "start") return {R"({"type":"session_started"})"};
        if (type == "keepalive") return {Json{{"type", "keepalive_ack"}, {"sequence", j["sequence"]}}.dump()};
        if (type == "cancel") return {R"({"type":"session_ended"})"};
        if (type != "end") return {};
        std::lock_guard lock(mutex_);
        return {Json{{"type", "final"}, {"text", finalText_}}.dump(), R"({"type":"session_ended"})"};
    }

private:
    std::mutex mutex_;
    std::string finalText_;
};

std::size_t endMessages(const std::vector<WebSocketMessage>& messages) {
    std::size_t n = 0;
    for (const auto& m : messages) {
        if (m.kind != WebSocketMessage::Kind::text) continue;
        const Json j = Json::parse(m.data, nullptr, false);
        if (j.is_object() && j.value("type", "") == "end") ++n;
    }
    return n;
}

std::size_t frameCount(const std::vector<WebSocketMessage>& messages) {
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [](const WebSocketMessage& m) {
        return m.kind == WebSocketMessage::Kind::binary;
    }));
}

std::size_t byteCount(const std::vector<std::string>& frames, std::size_t from) {
    std::size_t n = 0;
    for (std::size_t i = from; i < frames.size(); ++i) n += frames[i].size();
    return n;
}

// Everything the scenarios share: started once, stopped in reverse order.
struct World {
    fs::path run;  // the program's copy, its Info.json, the home, the speech fixture
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<FakeWebSocketEndpoint> endpoint;
    std::shared_ptr<ScriptedRecogniser> recogniser = std::make_shared<ScriptedRecogniser>();
    std::unique_ptr<ChildProcess> sinkEvents;  // pactl subscribe
    std::unique_ptr<TestFieldsApp> fields;
    std::unique_ptr<ChildProcess> program;
    std::vector<std::string> environment;  // the program's, for a start of it on the same data
    fs::path speech;
    double speechSeconds = 0;
    bool signedIn = false;
    bool endDescribed = false;  // the stacks and the log of an early end are printed once

    fs::path home() const { return run / "home"; }
    fs::path programCopy() const { return run / "bin/quillon"; }
    fs::path dataFile(const std::string& name) const { return home() / "data/Quillon-IME-Prototype" / name; }
};

World* world = nullptr;

// The last `count` lines of `text`.
std::string lastLines(const std::string& text, std::size_t count) {
    std::size_t at = text.size();
    for (std::size_t n = 0; n <= count && at > 0; ++n) {
        const auto nl = text.rfind('\n', at - 1);
        if (nl == std::string::npos) return text;
        at = nl;
    }
    return text.substr(at + 1);
}

// How the program ended; the first time also every thread's stack from its core and the end of
// its log, which say where it stopped.
std::string describeEnd(int status) {
    std::string out = "the program " + describeWaitStatus(status);
    if (world->endDescribed) return out;
    world->endDescribed = true;
    return out + "\nits threads:\n" + stacksFromCore(world->programCopy(), world->run) + "the end of its log:\n" +
           lastLines(readText(world->dataFile("quillon.log")), 40);
}

// Empty while the program runs, otherwise how it ended.
std::string programEnd() {
    const auto status = world->program->wait(0ms);
    return status ? describeEnd(*status) : "";
}

// The audio of one press of the dictation shortcut, from its first tap to its second.
struct PressedAudio {
    std::chrono::duration<double> press{};
    // 16 kHz 16-bit mono the double received for it, the capture's tail after the second tap included.
    std::chrono::duration<double> heard{};
    // When the double's first audio came, after the first tap; nothing: not during the press.
    std::optional<std::chrono::duration<double>> firstAudio;
    std::string log;  // what the program logged meanwhile
    // How much of the press the double's audio lacks, in seconds.
    double lost() const { return (press - heard).count(); }
};

// The outcome of one spoken operation.
struct Spoken {
    bool cuePlayed = false;       // a new playback stream appeared after the first tap
    std::size_t audioBytes = 0;   // PCM the double received during the recording
    bool recordingEnded = false;  // the double saw the end of the recording
    std::chrono::steady_clock::time_point secondTap;
};

class EndToEnd : public ::testing::Test {
public:
    static void stopWorld(World& w);

protected:
    // The first suite starts the world; the suites after it (the table of silent targets) use
    // the same signed-in program, and the world stops after the last one (WorldEnd).
    static void SetUpTestSuite() {
        if (world) return;
        if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
        atspi_init();
        EXPECT_TRUE(enableDesktopAccessibility());
        world = new World;
        startWorld(*world);
    }

    void SetUp() override {
        if (!world) GTEST_SKIP() << "no desktop session (run under scripts/test)";
        ASSERT_TRUE(world->program && world->program->pid() > 0) << "the program did not start";
        const std::string ended = programEnd();
        ASSERT_TRUE(ended.empty()) << ended;
        ASSERT_TRUE(world->fields && world->fields->pid() > 0) << "quillon-test-fields did not start";
    }
    // The scenario during which the program ends is the one that tells how.
    void TearDown() override {
        if (!world || !world->program) return;
        const std::string ended = programEnd();
        EXPECT_TRUE(ended.empty()) << ended;
    }

    static void startWorld(World& w);
    // A dictation into a terminal is typed there.
    static void expectTypedIntoATerminal(Wheel wheel);
    // A dictation into `field` of the Firefox page lands in the page's field number `fieldIndex`.
    static void expectPastedIntoFirefox(const std::string& field, std::size_t fieldIndex, Wheel wheel = Wheel::still);

    // The shortcut is heard and the session start refuses the focused password field, saying
    // why; nothing is recorded.
    static void expectDictationRefusedForSecureInput() {
        const std::size_t framesBefore = world->endpoint->binaries().size();
        XTestDriver keys;
        ASSERT_TRUE(keys.ok());
        std::this_thread::sleep_for(1s);
        keys.tap(kXRightAlt, 80ms);
        AccessibleProcess program(world->program->pid());
        EXPECT_TRUE(eventually([&] {
            return program.visibleText().find("当前处于安全输入状态，请退出密码输入后再听写。") != std::string::npos;
        })) << "no secure-input notice; the program shows:\n"
            << program.visibleText();
        EXPECT_EQ(world->endpoint->binaries().size(), framesBefore) << "a recording started in a password field";
    }

    // Brings the test application to the front (the window manager keeps a window that asks
    // for itself behind the program's main window) and focuses `field`.
    static void focus(const std::string& field) {
        const std::string pid = std::to_string(world->fields->pid());
        ChildProcess activate(
            {"/usr/bin/xdotool", "search", "--pid", pid, "--name", "quillon-test-fields", "windowactivate"});
        ASSERT_TRUE(activate.wait(kHangLimit).has_value());
        ASSERT_TRUE(world->fields->focus(field));
        ASSERT_TRUE(eventually([&] {
            ChildProcess active({"/usr/bin/xdotool", "getactivewindow", "getwindowpid"});
            return active.readLine(kHangLimit) == pid;
        })) << "the test application did not come to the front";
    }

    // Tap, speak the fixture into the sink, tap again; the recogniser answers `heard`. A cue tone
    // is looked for during `cueWithin` after the recording began: only the first one opens the
    // output's stream, the new sink input the test can see, so a scenario that expects it waits
    // up to the hang limit, and the others look for a moment. `onSecondTap` runs as the second
    // tap begins, for what a scenario times from it or does just before it.
    static Spoken speak(std::uint8_t key, const std::string& heard, std::chrono::milliseconds cueWithin = 2s,
                        const std::function<void()>& onSecondTap = {}) {
        Spoken out;
        world->recogniser->setFinalText(heard);
        XTestDriver keys;
        EXPECT_TRUE(keys.ok());
        // A moment for the window manager's focus change to settle before the shortcut.
        std::this_thread::sleep_for(1s);
        drainSinkEvents();
        const std::size_t framesBefore = world->endpoint->binaries().size();
        const std::size_t endsBefore = endMessages(world->endpoint->messages());
        // Streaming audio means the program is recording.
        if (!tapAndSee(keys, key, [&](const auto& messages) { return frameCount(messages) > framesBefore; })) {
            ADD_FAILURE() << "no audio arrived after the shortcut";
            return out;
        }
        out.cuePlayed = sawNewSinkInput(cueWithin);
        ChildProcess player({"/usr/bin/paplay", "--device=vsink", world->speech.string()});
        EXPECT_TRUE(player.wait(kHangLimit).has_value());
        std::this_thread::sleep_for(300ms);
        out.secondTap = std::chrono::steady_clock::now();
        if (onSecondTap) onSecondTap();
        out.recordingEnded =
            tapAndSee(keys, key, [&](const auto& messages) { return endMessages(messages) > endsBefore; });
        out.audioBytes = byteCount(world->endpoint->binaries(), framesBefore);
        return out;
    }

    // Taps the dictation shortcut, taps it again four seconds later and waits for the end of the
    // recording and its delivery; with `stop`, the process `pid` is stopped from just before the
    // first tap until then.
    static PressedAudio pressForFourSeconds(pid_t pid, bool stop) {
        world->recogniser->setFinalText(kUtterance);
        XTestDriver keys;
        EXPECT_TRUE(keys.ok());
        std::this_thread::sleep_for(1s);
        const std::size_t framesBefore = world->endpoint->binaries().size();
        const std::size_t endsBefore = endMessages(world->endpoint->messages());
        const std::size_t logBefore = logSize();
        if (stop) ::kill(pid, SIGSTOP);
        const auto firstTap = std::chrono::steady_clock::now();
        keys.tap(kXRightAlt, 80ms);
        PressedAudio out;
        while (std::chrono::steady_clock::now() < firstTap + 4s) {
            if (!out.firstAudio && world->endpoint->binaries().size() > framesBefore)
                out.firstAudio = std::chrono::steady_clock::now() - firstTap;
            std::this_thread::sleep_for(10ms);
        }
        out.press = std::chrono::steady_clock::now() - firstTap;
        // The end comes after the capture's tail and whatever audio still waits to be sent.
        const bool ended = tapAndSee(keys, kXRightAlt, [&](const auto& m) { return endMessages(m) > endsBefore; });
        EXPECT_TRUE(ended) << "the recording did not end";
        // A stopped target's delivery ends within its bound, the target still stopped.
        EXPECT_TRUE(eventually([&] { return logSince(logBefore).find(" mode=") != std::string::npos; }))
            << logSince(logBefore);
        if (stop) ::kill(pid, SIGCONT);
        out.heard = std::chrono::duration<double>(
            static_cast<double>(byteCount(world->endpoint->binaries(), framesBefore)) / 32000.0);
        out.log = logSince(logBefore);
        return out;
    }

    // Taps `key` once, as a person does, and waits for the double to see its effect.
    static bool tapAndSee(XTestDriver& keys, std::uint8_t key,
                          const std::function<bool(const std::vector<WebSocketMessage>&)>& effect) {
        keys.tap(key, 80ms);
        return world->endpoint->waitFor(effect, kHangLimit);
    }

    static void drainSinkEvents() {
        while (world->sinkEvents->readLine(0ms)) {
        }
    }
    static bool sawNewSinkInput(std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto line = world->sinkEvents->readLine(50ms);
            if (line && line->find("'new' on sink-input") != std::string::npos) return true;
        }
        return false;
    }

    // The fixture's audio reached the double whole: 16 kHz, 16-bit mono during the playback.
    static void expectFixtureAudio(const Spoken& spoken) {
        EXPECT_TRUE(spoken.recordingEnded);
        EXPECT_GE(static_cast<double>(spoken.audioBytes), world->speechSeconds * 32000.0 * 0.95)
            << "received " << spoken.audioBytes << " bytes for " << world->speechSeconds << " s of speech";
    }

    // A sealed store file of the program, opened with the data key from the session's keyring.
    static std::string openStoreFile(const std::string& name) {
        platform::linux_impl::SecretServiceKeychain keychain;
        const auto key =
            keychain.read(std::string(DataCrypto::keychainService), std::string(DataCrypto::keychainAccount));
        const std::string sealed = readText(world->dataFile(name));
        if (!DataCrypto::isEncrypted(sealed)) return sealed;
        return DataCrypto::openWithKey(key.data, sealed).value_or("");
    }

    static std::string fieldValue(const std::string& field) { return world->fields->value(field).value_or("(none)"); }

    static void answerModel(FakeAnswer answer) { world->backend->answer("/api/polish", std::move(answer)); }
    static FakeAnswer polished(const std::string& text) {
        return FakeAnswer::json(200, Json{{"ok", true}, {"polished_text", text}}.dump());
    }
    // The bodies of the model requests made since `from`, of one mode.
    static std::vector<Json> modelRequests(std::size_t from, const std::string& mode) {
        std::vector<Json> out;
        const auto all = world->backend->requestsTo("/api/polish");
        for (std::size_t i = from; i < all.size(); ++i) {
            Json body = Json::parse(all[i].body, nullptr, false);
            if (body.is_object() && body.value("mode", "") == mode) out.push_back(std::move(body));
        }
        return out;
    }
    static std::string requestPaths() {
        std::string out;
        for (const auto& r : world->backend->requests()) out += r.method + " " + r.target + "; ";
        return out;
    }
    static std::size_t modelRequestCount() { return world->backend->requestsTo("/api/polish").size(); }

    // What a user has on the clipboard before a dictation into another application: a text and
    // a small image, offered together by one application.
    static void offerTheUsersClipboard() {
        ASSERT_TRUE(world->fields->copy(kClipboardText, "image/png", kClipboardPng));
    }
    static bool clipboardIsTheUsers() {
        const auto seen = world->fields->clipboard("image/png");
        return seen && seen->first == kClipboardText && seen->second == kClipboardPng;
    }
    static std::string clipboardNow() {
        const auto seen = world->fields->clipboard("image/png");
        if (!seen) return "(unreadable)";
        return "text " + seen->first.value_or("(none)") + ", " + std::to_string(seen->second.size()) + " image bytes";
    }
    // The test application's fields hold texts that a dictation elsewhere must leave alone.
    static void fillTheTestFields() {
        ASSERT_TRUE(world->fields->set("lineEdit", kBystanderText));
        ASSERT_TRUE(world->fields->set("textEdit", kBystanderText));
    }
    static void expectTestFieldsUntouched() {
        EXPECT_EQ(fieldValue("lineEdit"), kBystanderText);
        EXPECT_EQ(fieldValue("textEdit"), kBystanderText);
    }
    // Starts `app` for a dictation: the user's clipboard offered, bystanders filled, its window in
    // front within `timeout`.
    static void prepareDictationInto(DesktopApp& app, std::chrono::milliseconds timeout = kHangLimit) {
        fillTheTestFields();
        offerTheUsersClipboard();
        ASSERT_TRUE(app.bringToFront(timeout)) << "no window of the application came to the front";
    }
    // Dictates the utterance into `app`, whose window is in front; with Wheel::turnedOnce the
    // user, the pointer over that window, scrolls it one notch just before the second tap.
    static Spoken dictateInto(DesktopApp& app, Wheel wheel) {
        if (wheel == Wheel::still) return speak(kXRightAlt, kUtterance);
        EXPECT_TRUE(app.putPointerOver()) << "the pointer did not go over the window";
        XTestDriver mouse;
        return speak(kXRightAlt, kUtterance, 2s, [&] { mouse.click(kXWheelDown); });
    }
    // The dictation logged since `logBefore` was pasted and seen in the field (no copy notice),
    // and the user's clipboard, text and image, is back.
    static void expectWatchedPasteGaveTheClipboardBack(std::size_t logBefore) {
        EXPECT_TRUE(eventually([&] { return logSince(logBefore).find("mode=pasted") != std::string::npos; }))
            << logSince(logBefore);
        EXPECT_TRUE(eventually(clipboardIsTheUsers)) << clipboardNow();
        EXPECT_EQ(logSince(logBefore).find("paste_unverified"), std::string::npos) << logSince(logBefore);
    }
    // The program's log since `offset`, for what it did with one dictation.
    static std::string logSince(std::size_t offset) {
        const std::string log = readText(world->dataFile("quillon.log"));
        return offset < log.size() ? log.substr(offset) : std::string();
    }
    static std::size_t logSize() { return readText(world->dataFile("quillon.log")).size(); }
};

void EndToEnd::startWorld(World& w) {
    const char* build = std::getenv("QUILLON_TEST_BUILD");
    // Beside the build, so the program's copy can be a hard link of the real binary.
    w.run = fs::path(build ? build : fs::temp_directory_path().string()) / ("e2e-run-" + std::to_string(::getpid()));
    fs::remove_all(w.run);
    fs::create_directories(w.home() / "data/Quillon-IME-Prototype");
    fs::create_directories(w.run / "bin");
    fs::create_directories(w.run / "browser");
    fs::permissions(w.run, fs::perms::owner_all, fs::perm_options::replace);

    // The backend double: sign-in, session check, warm-up and catalogue; the model per scenario.
    w.backend = std::make_unique<FakeBackend>(kBackendHost);
    auto recogniser = w.recogniser;
    w.endpoint = std::make_unique<FakeWebSocketEndpoint>(
        *w.backend, [recogniser](const WebSocketMessage& m) { return recogniser->answer(m); });
    w.backend->answer(
        "/api/auth/apple/web/start",
        FakeAnswer::json(200, Json{{"ok", true},
                                   {"flow_token", kSessionToken},
                                   {"authorization_url", "https://appleid.apple.com/auth/authorize?e2e=1"},
                                   {"expires_at", "2099-01-01T00:00:00Z"},
                                   {"poll_after_ms", 500}}
                                  .dump()));
    w.backend->answer("/api/auth/apple/web/status", FakeAnswer::json(200, R"({"ok":true,"status":"pending"})"));
    w.backend->answer("/api/auth/session", FakeAnswer::json(200, R"({"ok":true,"expires_at":"2099-01-01T00:00:00Z"})"));
    w.backend->answer("/api/auth/logout", FakeAnswer::json(200, R"({"ok":true})"));
    w.backend->answer("/api/polish/prewarm", FakeAnswer::json(200, R"({"ok":true})"));

    // The program's copy: its own Info.json names the double and the test CA.
    const fs::path real = QUILLON_PROGRAM;
    const fs::path copy = w.run / "bin/quillon";
    std::error_code linkError;
    fs::create_hard_link(real, copy, linkError);
    if (linkError) fs::copy_file(real, copy);
    fs::create_directory_symlink(real.parent_path() / "assets", w.run / "bin/assets");
    std::ofstream(w.run / "ca.pem") << w.backend->trustedCertificatesPem();
    Json info = Json::parse(readText(real.parent_path() / "Info.json"));
    info["QuillonTestBackendConnectTo"] = w.backend->connectToEntry(kBackendHost);
    info["QuillonTestTrustedCertificatesFile"] = (w.run / "ca.pem").string();
    std::ofstream(w.run / "bin/Info.json") << info.dump(2);

    // The browser step: the desktop's URL opener records the page instead of showing it.
    const fs::path opener = w.run / "browser/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (w.run / "opened-urls").string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all, fs::perm_options::replace);

    // The user's term memory before the first start, and the spoken fixture.
    fs::copy_file(fs::path(QUILLON_E2E_FIXTURES) / "dictionary.json", w.dataFile("dictionary.json"));
    w.speech = w.run / "speech.wav";
    ChildProcess espeak({"/usr/bin/espeak-ng", "-v", "cmn", "-s", "260", "-w", w.speech.string(), "-f",
                         (fs::path(QUILLON_E2E_FIXTURES) / "speech.txt").string()});
    EXPECT_TRUE(espeak.wait(kHangLimit).has_value());
    // espeak-ng writes 22,050 Hz 16-bit mono after a 44-byte header.
    const auto wavBytes = fs::exists(w.speech) ? fs::file_size(w.speech) : 0;
    w.speechSeconds = wavBytes > 44 ? static_cast<double>(wavBytes - 44) / (22050.0 * 2) : 0;

    // A program that a signal ends leaves its core in the run folder, where it is its
    // working directory, for the stacks in the failure.
    allowCoreDumps();

    // A sign-in left in the keyring by an earlier run would skip the flow under test.
    platform::linux_impl::SecretServiceKeychain keychain;
    keychain.remove("wqn.mcydsks.obbbsko.wpavwylip.auth", "invite_session_token");

    const char* path = std::getenv("PATH");
    const std::vector<std::string> environment{
        "HOME=" + w.home().string(), "XDG_DATA_HOME=" + (w.home() / "data").string(),
        "XDG_CONFIG_HOME=" + (w.home() / "config").string(), "QT_QPA_PLATFORM=xcb",
        "PATH=" + (w.run / "browser").string() + ":" + (path ? path : "/usr/bin:/bin")};
    // A first start writes the default configuration; the user then has learning from their
    // own edits switched on (it is off by default).
    {
        ChildProcess first({copy.string()}, environment, w.run.string());
        EXPECT_TRUE(eventually([&] { return fs::exists(w.dataFile("config.json")); }));
        std::this_thread::sleep_for(500ms);
        first.signal(SIGTERM);
        EXPECT_TRUE(first.wait(kHangLimit).has_value());
    }
    Json config = Json::parse(readText(w.dataFile("config.json")), nullptr, false);
    EXPECT_TRUE(config.is_object()) << "no configuration was written";
    if (config.is_object()) {
        config["externalEditLearningEnabled"] = true;
        std::ofstream(w.dataFile("config.json")) << config.dump(2);
    }

    w.sinkEvents = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/pactl", "subscribe"});
    w.fields = std::make_unique<TestFieldsApp>();
    w.environment = environment;
    w.program = std::make_unique<ChildProcess>(std::vector<std::string>{copy.string()}, environment, w.run.string());
}

void EndToEnd::stopWorld(World& w) {
    if (w.program && w.program->pid() > 0) {
        w.program->signal(SIGTERM);
        if (const auto status = w.program->wait(kHangLimit))
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeEnd(*status);
        else
            ADD_FAILURE() << "the program did not end within the hang limit after SIGTERM; its threads:\n"
                          << stacksOfRunning(w.program->pid()) << "the end of its log:\n"
                          << lastLines(readText(w.dataFile("quillon.log")), 40);
    }
    w.program.reset();
    w.fields.reset();
    w.sinkEvents.reset();
    w.endpoint.reset();
    w.backend.reset();
    // The session's keyring outlives this test: the sign-in must not carry over to the next one.
    platform::linux_impl::SecretServiceKeychain keychain;
    keychain.remove("wqn.mcydsks.obbbsko.wpavwylip.auth", "invite_session_token");
    std::error_code ignored;
    fs::remove_all(w.run, ignored);
}

// Stops the world after the last suite that used it.
class WorldEnd : public ::testing::Environment {
public:
    void TearDown() override {
        if (!world) return;
        EndToEnd::stopWorld(*world);
        delete world;
        world = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const worldEnd = ::testing::AddGlobalTestEnvironment(new WorldEnd);

TEST_F(EndToEnd, SignsInThroughTheBackendFlow) {
    AccessibleProcess program(world->program->pid());
    ASSERT_TRUE(eventually([&] { return program.press("使用 Apple 登录"); })) << "the sign-in button was not found:\n"
                                                                              << program.visibleText();
    ASSERT_TRUE(eventually([] { return fs::exists(world->run / "opened-urls"); }))
        << "the authorization page was not opened; the double heard: " << requestPaths() << "\nthe program shows:\n"
        << program.visibleText();
    EXPECT_EQ(readText(world->run / "opened-urls"), "https://appleid.apple.com/auth/authorize?e2e=1\n");
    // The user finishes in the browser: the next poll completes the flow.
    world->backend->answer("/api/auth/apple/web/status", FakeAnswer::json(200, R"({"ok":true,"status":"complete"})"));
    ASSERT_TRUE(eventually([] {
        platform::linux_impl::SecretServiceKeychain keychain;
        const auto item = keychain.read("wqn.mcydsks.obbbsko.wpavwylip.auth", "invite_session_token");
        return item.status == platform::Keychain::ReadStatus::found &&
               item.data.find(kSessionToken) != std::string::npos;
    })) << "no session was stored";
    // Signed in, the program keeps a recogniser connected with the session's token.
    ASSERT_TRUE(eventually([] {
        for (const auto& r : world->backend->requestsTo("/api/asr/stream"))
            if (r.header("Authorization") == std::string("Bearer ") + kSessionToken) return true;
        return false;
    })) << "the recogniser did not connect with the new session";
    world->signedIn = true;
}

TEST_F(EndToEnd, DictationIntoTheLineEditIsCorrectedPolishedAndKept) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    const std::string heard = "我们今天下午用同义千问整理了一下会议纪要然后发给大家看看吧";
    const std::string polishedText = "我们今天下午用通义千问整理了会议纪要，然后发给大家看看。";
    answerModel(polished(polishedText));
    const std::size_t before = modelRequestCount();
    focus("lineEdit");

    // The first cue after the sign-in.
    const Spoken spoken = speak(kXRightAlt, heard, kHangLimit);
    expectFixtureAudio(spoken);
    EXPECT_TRUE(spoken.cuePlayed) << "no cue tone stream appeared";
    EXPECT_TRUE(eventually([] {
        return fieldValue("lineEdit") == "我们今天下午用通义千问整理了会议纪要，然后发给大家看看。";
    })) << fieldValue("lineEdit");
    // The model saw the text with the user's term already corrected.
    const auto requests = modelRequests(before, "dictation");
    ASSERT_FALSE(requests.empty());
    const std::string sent = requests.back().value("text", "");
    EXPECT_NE(sent.find("通义千问"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("同义千问"), std::string::npos) << sent;
    EXPECT_TRUE(eventually([&] { return openStoreFile("history.json").find(polishedText) != std::string::npos; }))
        << "the history has no entry";
}

TEST_F(EndToEnd, DictationIntoTheTextEditFallsBackToT1WhenTheModelFails) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    answerModel(FakeAnswer::json(503, R"({"ok":false,"error":"unavailable"})"));
    focus("textEdit");
    const Spoken spoken = speak(kXRightAlt, "我们今天下午用同义千问整理了一下会议纪要然后发给大家看看吧");
    expectFixtureAudio(spoken);
    EXPECT_TRUE(eventually([] { return fieldValue("textEdit").find("我们今天下午用通义千问整理了一下会议纪要") == 0; }))
        << fieldValue("textEdit");
    EXPECT_EQ(fieldValue("textEdit").find("同义千问"), std::string::npos);
}

TEST_F(EndToEnd, PasswordFieldGetsNothingAndTheToastSaysWhy) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    focus("passwordField");
    expectDictationRefusedForSecureInput();
    EXPECT_EQ(fieldValue("passwordField"), "");
}

// The shortcut pressed with an editor in front that answers nothing (stopped with SIGSTOP): the
// program reads that window for seconds, and opens the microphone at the shortcut all the same.
// Of a four-second press the double receives as much audio as with the editor answering, less a
// few hundred milliseconds at most, and the dictation ends on the clipboard. The editor is a fresh
// one, which no earlier delivery watches for the user's edits.
TEST_F(EndToEnd, AStoppedWindowInFrontLosesNothingOfThePress) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    answerModel(polished(kDelivered));
    DesktopApp editor({"/usr/bin/mousepad"});
    prepareDictationInto(editor);
    AccessibleProcess view(editor.pid());
    ASSERT_TRUE(eventually([&] { return view.focusedText() == ""; })) << view.visibleText();
    const PressedAudio stopped = pressForFourSeconds(editor.pid(), true);
    EXPECT_TRUE(eventually([] {
        const auto seen = world->fields->clipboard("image/png");
        return seen && seen->first == kDelivered;
    })) << clipboardNow();
    const PressedAudio answering = pressForFourSeconds(editor.pid(), false);
    const auto firstAudio = [](const PressedAudio& a) { return a.firstAudio ? a.firstAudio->count() : -1.0; };
    std::fprintf(stderr,
                 "[e2e] audio of a %.2f s press: editor answering %.2f s (first after %.2f s), editor stopped %.2f s "
                 "(first after %.2f s, press %.2f s)\n",
                 answering.press.count(), answering.heard.count(), firstAudio(answering), stopped.heard.count(),
                 firstAudio(stopped), stopped.press.count());
    EXPECT_LE(stopped.lost(), answering.lost() + 0.8)
        << "the start of the press was lost while the window in front was read:\n"
        << stopped.log;
}

TEST_F(EndToEnd, QuickAnswerShowsThePlainAnswerAndCopiesIt) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    // The model answers in Markdown: the panel shows plain text, the copy button gives the answer.
    const std::string answer = "北京是中国的首都。";
    answerModel(polished("**北京**是中国的首都。"));
    ASSERT_TRUE(world->fields->set("lineEdit", ""));
    focus("lineEdit");
    const std::size_t before = modelRequestCount();
    const Spoken spoken = speak(kXRightCtrl, "中国的首都是哪里");
    expectFixtureAudio(spoken);
    AccessibleProcess program(world->program->pid());
    EXPECT_TRUE(eventually([&] { return program.visibleText().find(answer) != std::string::npos; }))
        << program.visibleText();
    EXPECT_FALSE(modelRequests(before, "quick_answer").empty());
    EXPECT_EQ(fieldValue("lineEdit"), "") << "an answer goes to the panel, not the field";
    ASSERT_TRUE(eventually([&] { return program.press("复制答案"); })) << program.visibleText();
    std::optional<std::string> copied;
    EXPECT_TRUE(eventually([&] {
        const auto seen = world->fields->clipboard("text/plain");
        copied = seen ? seen->first : std::nullopt;
        return copied == "**北京**是中国的首都。";
    })) << copied.value_or("(nothing)");
}

TEST_F(EndToEnd, QuickRewriteReplacesTheSelectionInPlace) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    const std::string rewritten = "请于周五前提交报告";
    answerModel(polished(rewritten));
    ASSERT_TRUE(world->fields->set("lineEdit", "开头：周五之前把报告交上来。"));
    focus("lineEdit");
    ASSERT_TRUE(world->fields->select("lineEdit", 3, 10));  // "周五之前把报告交上来"
    const std::size_t before = modelRequestCount();
    const Spoken spoken = speak(kXRightCtrl, "改得正式一点");
    expectFixtureAudio(spoken);
    EXPECT_TRUE(eventually([&] { return fieldValue("lineEdit") == "开头：" + rewritten + "。"; }))
        << fieldValue("lineEdit");
    const auto requests = modelRequests(before, "quick_rewrite");
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().dump().find("周五之前把报告交上来"), std::string::npos) << requests.back().dump();
}

TEST_F(EndToEnd, AnEditAfterDeliveryIsLearnedIntoTheTermMemory) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    ASSERT_TRUE(world->fields->set("lineEdit", ""));
    focus("lineEdit");
    const std::size_t logBefore = logSize();
    // A colleague's name misheard; short enough to go straight to the field. The name sits
    // between a person-context word and a trailing phrase, where a correction reads as a name.
    EXPECT_TRUE(speak(kXRightAlt, "请找王芳确认一下").recordingEnded);
    ASSERT_TRUE(eventually([] { return fieldValue("lineEdit").find("王芳") != std::string::npos; }))
        << fieldValue("lineEdit");
    // The observation of the field begins a moment after the delivery, later on a busy machine:
    // the user edits once the program says it watches. The line that counts follows this
    // dictation's commit: the one before may still start its own observation meanwhile.
    const auto watching = [&] {
        const std::string log = logSince(logBefore);
        const auto commit = log.find("[commit]");
        return commit != std::string::npos && log.find("observation=started", commit) != std::string::npos;
    };
    ASSERT_TRUE(eventually(watching)) << logSince(logBefore);
    std::string edited = fieldValue("lineEdit");
    edited.replace(edited.find("王芳"), std::string("王芳").size(), "汪芳");
    AccessibleProcess fields(world->fields->pid());
    ASSERT_TRUE(fields.setFocusedText(edited));
    ASSERT_TRUE(eventually([&] { return fieldValue("lineEdit") == edited; }));
    // The user's correction becomes their term, with the misheard form known as wrong.
    const auto learned = [] {
        const Json document = Json::parse(openStoreFile("dictionary.json"), nullptr, false);
        if (!document.is_object() || !document.contains("terms") || !document["terms"].is_array()) return false;
        for (const Json& term : document["terms"]) {
            if (!term.is_object() || term.value("canonical", "") != "汪芳") continue;
            const Json wrong = term.value("wrong_forms", Json::array());
            if (std::find(wrong.begin(), wrong.end(), Json("王芳")) != wrong.end()) return true;
        }
        return false;
    };
    EXPECT_TRUE(eventually(learned)) << "the correction 王芳 -> 汪芳 is not in the term memory";
}

// Real applications of the desktop, each started just before its dictation. The utterance mixes
// Chinese, Latin and an emoji; before each dictation the user's clipboard holds a text and an
// image, and the test application's fields hold texts no dictation may reach.

// A GTK3 editor takes the text at its cursor; the clipboard is never used.
TEST_F(EndToEnd, DictationLandsInAGtk3Editor) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    answerModel(polished(kDelivered));
    DesktopApp editor({"/usr/bin/mousepad"});
    prepareDictationInto(editor);
    AccessibleProcess view(editor.pid());
    ASSERT_TRUE(eventually([&] { return view.focusedText() == ""; })) << view.visibleText();
    EXPECT_TRUE(speak(kXRightAlt, kUtterance).recordingEnded);
    EXPECT_TRUE(eventually([&] { return view.focusedText() == kDelivered; })) << view.focusedText().value_or("(none)");
    EXPECT_TRUE(clipboardIsTheUsers()) << clipboardNow();
    expectTestFieldsUntouched();
}

// A quick rewrite of a selection in a GTK3 editor replaces exactly the selection.
TEST_F(EndToEnd, AQuickRewriteInAGtk3EditorReplacesTheSelection) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    const fs::path file = world->run / "notice.txt";
    // The emoji before the selection counts one character for GTK and two UTF-16 units.
    std::ofstream(file) << "开头😀：周五之前把报告交上来。结尾";
    answerModel(polished("请于周五前提交报告"));
    DesktopApp editor({"/usr/bin/mousepad", file.string()});
    prepareDictationInto(editor);
    AccessibleProcess view(editor.pid());
    ASSERT_TRUE(eventually([&] { return view.focusedText() == "开头😀：周五之前把报告交上来。结尾"; }))
        << view.visibleText();
    ASSERT_TRUE(view.selectInFocused(4, 14));  // "周五之前把报告交上来", in GTK's characters
    const std::size_t before = modelRequestCount();
    EXPECT_TRUE(speak(kXRightCtrl, "改得正式一点").recordingEnded);
    EXPECT_TRUE(eventually([&] { return view.focusedText() == "开头😀：请于周五前提交报告。结尾"; }))
        << view.focusedText().value_or("(none)");
    const auto requests = modelRequests(before, "quick_rewrite");
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().dump().find("周五之前把报告交上来"), std::string::npos) << requests.back().dump();
    EXPECT_TRUE(clipboardIsTheUsers()) << clipboardNow();
    expectTestFieldsUntouched();
}

// A GTK4 editor started a moment before, whose focus nobody has announced yet, is captured
// exactly on its first dictation: the text lands at its cursor and the clipboard is never used.
TEST_F(EndToEnd, DictationLandsInAFreshGtk4EditorOnItsFirstFocus) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    answerModel(polished(kDelivered));
    DesktopApp editor({"/usr/bin/gnome-text-editor", "--standalone"});
    prepareDictationInto(editor);
    AccessibleProcess view(editor.pid());
    ASSERT_TRUE(eventually([&] { return view.focusedText() == ""; })) << view.visibleText();
    const std::size_t logBefore = logSize();
    EXPECT_TRUE(speak(kXRightAlt, kUtterance).recordingEnded);
    EXPECT_TRUE(eventually([&] { return view.focusedText() == kDelivered; })) << view.focusedText().value_or("(none)");
    EXPECT_TRUE(eventually([&] { return logSince(logBefore).find("mode=inserted") != std::string::npos; }))
        << logSince(logBefore);
    EXPECT_TRUE(clipboardIsTheUsers()) << clipboardNow();
    expectTestFieldsUntouched();
}

// A terminal gets the text typed: a program reading the terminal writes what it received to a
// file. The clipboard is never used.
void EndToEnd::expectTypedIntoATerminal(Wheel wheel) {
    answerModel(polished(kDelivered));
    const fs::path received = world->run / (wheel == Wheel::still ? "terminal-received" : "terminal-received-wheel");
    std::ofstream{received};
    // Raw mode hands every typed byte to cat at once, so nothing waits for a line feed. The shell
    // says when it is there; on a busy machine it starts well after the window.
    DesktopApp terminal({"/usr/bin/xterm", "-u8", "-e", "/bin/sh", "-c",
                         "stty raw -echo && : >\"$0.ready\" && exec cat >\"$0\"", received.string()},
                        {"LC_ALL=C.UTF-8"});
    prepareDictationInto(terminal);
    ASSERT_TRUE(eventually([&] { return fs::exists(received.string() + ".ready"); }))
        << "the terminal's shell did not start";
    EXPECT_TRUE(dictateInto(terminal, wheel).recordingEnded);
    EXPECT_TRUE(eventually([&] { return readText(received) == kDelivered; })) << readText(received);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(readText(received), kDelivered) << "more arrived after the text";
    EXPECT_TRUE(clipboardIsTheUsers()) << clipboardNow();
    expectTestFieldsUntouched();
}

TEST_F(EndToEnd, DictationIsTypedIntoATerminal) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    expectTypedIntoATerminal(Wheel::still);
}

// A browser's text area has text that can be read but not edited through AT-SPI: the text is
// pasted, the field is watched until it shows it, and the user's clipboard, text and image,
// comes back.
TEST_F(EndToEnd, DictationIsPastedIntoABrowserTextAreaAndTheClipboardComesBack) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    answerModel(polished(kDelivered));
    const fs::path page = world->run / "page.html";
    std::ofstream(page)
        << "<!doctype html><meta charset=utf-8><title>quillon-page</title><textarea autofocus></textarea>";
    DesktopApp browser({"/usr/bin/chromium", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
                        "--disable-gpu", "--disable-extensions", "--disable-sync", "--password-store=basic",
                        "--force-renderer-accessibility", "--user-data-dir=" + (world->run / "chromium").string(),
                        "--app=file://" + page.string()});
    prepareDictationInto(browser);
    AccessibleProcess view(browser.pid());
    ASSERT_TRUE(eventually([&] { return view.focusedText() == ""; })) << view.visibleText();
    const std::size_t logBefore = logSize();
    EXPECT_TRUE(speak(kXRightAlt, kUtterance).recordingEnded);
    EXPECT_TRUE(eventually([&] { return view.focusedText() == kDelivered; })) << view.focusedText().value_or("(none)");
    expectWatchedPasteGaveTheClipboardBack(logBefore);
    expectTestFieldsUntouched();
}

// KDE's editor (Qt 5) marks many elements as focused at once: the frames around its view, the
// document's tab, the status bar's buttons. Its view has text that can be read but not edited
// through AT-SPI: the text is pasted into the view itself, watched there until it shows it, and
// the user's clipboard, text and image, comes back.
TEST_F(EndToEnd, DictationIsPastedIntoAKdeEditorAndTheClipboardComesBack) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    answerModel(polished(kDelivered));
    const fs::path file = world->run / "kwrite.txt";
    std::ofstream{file};
    // The editor does not always join the accessibility bus when it starts (Qt 5 then logs "Error
    // in contacting registry"): a start whose window and view do not show within one hang limit
    // is ended and the editor started again, as a user would.
    std::unique_ptr<DesktopApp> editor;
    bool focusedView = false;
    int starts = 0;
    for (; starts < 6 && !focusedView; ++starts) {
        editor = std::make_unique<DesktopApp>(std::vector<std::string>{"/usr/bin/kwrite", file.string()},
                                              std::vector<std::string>{"QT_QPA_PLATFORM=xcb"});
        const HangDeadline start;
        prepareDictationInto(*editor, start.left());
        AccessibleProcess view(editor->pid());
        focusedView = eventually([&] { return view.focusedText() == ""; }, start.left());
    }
    ASSERT_TRUE(focusedView) << "the editor's view never showed on the accessibility bus";
    if (starts > 1) std::fprintf(stderr, "[e2e] kwrite joined the accessibility bus on start %d\n", starts);
    AccessibleProcess view(editor->pid());
    const std::size_t logBefore = logSize();
    EXPECT_TRUE(speak(kXRightAlt, kUtterance).recordingEnded);
    // Alt pressed alone also toggles the editor's menu bar, which may keep the focus after the
    // second tap: the view's text is read whether it has the focus or not.
    EXPECT_TRUE(eventually([&] { return view.shownEditableText() == kDelivered; }))
        << view.shownEditableText().value_or("(none)");
    expectWatchedPasteGaveTheClipboardBack(logBefore);
    expectTestFieldsUntouched();
}

// Firefox ESR on a local page with a text area, an editable element and a password field. The
// page writes what its fields hold into its title, percent-encoded and split by "|" (a title's
// spaces are collapsed), so the test reads the page's own values rather than the accessible
// text, which carries characters Firefox adds.
class FirefoxPage {
public:
    explicit FirefoxPage(const fs::path& folder) : folder_(folder), browser_(start(folder)) {}

    DesktopApp& app() { return browser_; }
    AccessibleProcess view() const { return AccessibleProcess(browser_.pid()); }
    // Waits for the page and gives `field` the focus, as a click into it does.
    bool focus(const std::string& field) {
        const AccessibleProcess page = view();
        return eventually([&] { return page.focusNamed(field); });
    }
    // The page's own value of each field: text area, editable element, and the password's length.
    std::optional<std::vector<std::string>> values() const {
        const auto title = view().documentTitle("quillon|");
        if (!title) return std::nullopt;
        std::vector<std::string> out;
        std::istringstream words(title->substr(8) + "|");
        for (std::string word; std::getline(words, word, '|');) out.push_back(percentDecoded(word));
        if (out.size() != 3) return std::nullopt;
        return out;
    }
    std::string describe() const {
        const auto v = values();
        return v ? "text area \"" + (*v)[0] + "\", editable \"" + (*v)[1] + "\", password length " + (*v)[2]
                 : "(no page values)";
    }

private:
    static std::string percentDecoded(const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '%' && i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    }

    static DesktopApp start(const fs::path& folder) {
        fs::create_directories(folder / "profile");
        // A fresh profile that asks nothing at start, opens no tab of its own (a first-run or
        // privacy tab opened later takes the focus from the page) and keeps the accessibility
        // service on.
        std::ofstream(folder / "profile/user.js")
            << "user_pref(\"accessibility.force_disabled\", 0);\n"
               "user_pref(\"browser.startup.page\", 0);\n"
               "user_pref(\"browser.startup.homepage\", \"about:blank\");\n"
               "user_pref(\"browser.startup.firstrunSkipsHomepage\", true);\n"
               "user_pref(\"browser.newtabpage.enabled\", false);\n"
               "user_pref(\"trailhead.firstrun.didSeeAboutWelcome\", true);\n"
               "user_pref(\"datareporting.policy.firstRunURL\", \"\");\n"
               "user_pref(\"datareporting.policy.dataSubmissionPolicyBypassNotification\", true);\n"
               "user_pref(\"browser.uitour.enabled\", false);\n"
               "user_pref(\"browser.startup.upgradeDialog.enabled\", false);\n"
               "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
               "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
               "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
               "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
               "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
               "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
               "user_pref(\"app.update.auto\", false);\n"
               "user_pref(\"app.update.enabled\", false);\n"
               "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n"
               "user_pref(\"browser.tabs.warnOnClose\", false);\n";
        std::ofstream(folder / "page.html")
            << "<!doctype html><meta charset=utf-8><title>quillon-page</title>\n"
               "<textarea aria-label=quillon-textarea></textarea>\n"
               "<div aria-label=quillon-editable contenteditable=true style='min-height:3em'></div>\n"
               "<input aria-label=quillon-password type=password>\n"
               "<script>\n"
               "const [ta, ce, pw] = ['textarea', 'div', 'input'].map(t => document.querySelector(t));\n"
               "const show = () => document.title = 'quillon|' +\n"
               "  [ta.value, ce.textContent, String(pw.value.length)].map(encodeURIComponent).join('|');\n"
               "document.addEventListener('input', show); show();\n"
               "</script>\n";
        return DesktopApp({"/usr/bin/firefox-esr", "--no-remote", "--new-instance", "--profile",
                           (folder / "profile").string(), "file://" + (folder / "page.html").string()},
                          {"GNOME_ACCESSIBILITY=1", "MOZ_CRASHREPORTER_DISABLE=1", "HOME=" + folder.string()});
    }

    fs::path folder_;
    DesktopApp browser_;
};

// Firefox answers AT-SPI insertions into a page's fields and does nothing with them, and its
// accessible text shows a U+FEFF after an emoji that the page's value does not hold: the text is
// pasted, seen in the field, and the user's clipboard, text and image, comes back.
void EndToEnd::expectPastedIntoFirefox(const std::string& field, std::size_t fieldIndex, Wheel wheel) {
    answerModel(polished(kDelivered));
    FirefoxPage page(world->run / ("firefox-" + field + (wheel == Wheel::still ? "" : "-wheel")));
    prepareDictationInto(page.app());
    ASSERT_TRUE(page.focus(field)) << page.view().visibleText();
    ASSERT_TRUE(eventually([&] { return page.values() == std::vector<std::string>{"", "", "0"}; })) << page.describe();
    const std::size_t logBefore = logSize();
    EXPECT_TRUE(dictateInto(page.app(), wheel).recordingEnded);
    std::vector<std::string> expected{"", "", "0"};
    expected[fieldIndex] = kDelivered;
    EXPECT_TRUE(eventually([&] { return page.values() == expected; })) << page.describe() << "\nFirefox shows:\n"
                                                                       << page.view().visibleText();
    expectWatchedPasteGaveTheClipboardBack(logBefore);
    // Nothing landed twice, late.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(page.values(), expected) << page.describe();
    const AccessibleProcess program(world->program->pid());
    EXPECT_EQ(program.visibleText().find("未能自动写入"), std::string::npos) << "a copy notice was shown";
    expectTestFieldsUntouched();
}

TEST_F(EndToEnd, DictationIsPastedIntoAFirefoxTextAreaAndTheClipboardComesBack) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    expectPastedIntoFirefox("quillon-textarea", 0);
}

TEST_F(EndToEnd, DictationIsPastedIntoAFirefoxEditableElementAndTheClipboardComesBack) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    expectPastedIntoFirefox("quillon-editable", 1);
}

// One notch of the mouse wheel over the target during the recording scrolls it and moves no
// focus: the text is still typed into a terminal, and pasted into Firefox's text area with the
// user's clipboard given back, not only copied.
TEST_F(EndToEnd, ATurnOfTheMouseWheelDuringTheRecordingLeavesTheDeliveryAlone) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    {
        SCOPED_TRACE("a terminal");
        expectTypedIntoATerminal(Wheel::turnedOnce);
    }
    {
        SCOPED_TRACE("Firefox's text area");
        expectPastedIntoFirefox("quillon-textarea", 0, Wheel::turnedOnce);
    }
}

// A focused password field of a web page refuses the dictation at the first tap, whatever
// Firefox does with the tapped key (a lone Alt opens its menu bar).
TEST_F(EndToEnd, AFirefoxPasswordFieldRefusesDictation) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    FirefoxPage page(world->run / "firefox-password");
    prepareDictationInto(page.app());
    ASSERT_TRUE(page.focus("quillon-password")) << page.view().visibleText();
    ASSERT_TRUE(eventually([&] { return page.view().focusedIsPassword(); })) << page.view().visibleText();
    const std::string historyBefore = openStoreFile("history.json");
    expectDictationRefusedForSecureInput();
    EXPECT_EQ(openStoreFile("history.json"), historyBefore) << "the refused session reached the history";
    EXPECT_EQ(page.values(), (std::vector<std::string>{"", "", "0"})) << page.describe();
    EXPECT_TRUE(clipboardIsTheUsers()) << clipboardNow();
    expectTestFieldsUntouched();
}

// Firefox silent around the delivery, as a page that hangs or a busy machine makes it: its
// main process is stopped from 150 ms after the second tap of the shortcut (whose lone Alt
// taps open and close its menu bar) until the silence ends, and meanwhile the user may press
// Tab or switch to another application's window. X queues the keys meant for Firefox behind
// whatever the user did, and Firefox handles them all once it runs again. Whatever happens, the
// text ends up once in the captured field, or only on the clipboard with the copy notice.
enum class UserAct { nothing, tab, switchWindow };

struct SilentFirefox {
    const char* field;                  // the page's field the dictation is for
    std::size_t fieldIndex;             // its place in FirefoxPage::values()
    std::chrono::milliseconds silence;  // how long Firefox's main process is stopped
    UserAct act = UserAct::nothing;
    std::chrono::milliseconds at{0};  // when the user acts, from the start of the silence
};

std::string scenarioName(const SilentFirefox& c) {
    std::string name =
        std::string(c.fieldIndex == 0 ? "TextArea" : "Editable") + "_Silent" + std::to_string(c.silence.count()) + "ms";
    if (c.act == UserAct::tab) name += "_TabAt" + std::to_string(c.at.count()) + "ms";
    if (c.act == UserAct::switchWindow) name += "_SwitchAt" + std::to_string(c.at.count()) + "ms";
    return name;
}
std::string nameOf(const ::testing::TestParamInfo<SilentFirefox>& info) {
    return scenarioName(info.param);
}
void PrintTo(const SilentFirefox& c, std::ostream* out) {
    *out << scenarioName(c);
}

constexpr std::uint8_t kXTab = 23;  // the X keycode of Tab on the test server's keyboard
// The notice that tells the user the text was not written and waits on the clipboard.
const std::string kCopyNotice = "未能自动写入，文本已复制，请按 Ctrl+V 粘贴。";
// What every notice says that leaves the text on the clipboard for the user to paste.
const std::string kPasteByHand = "请按 Ctrl+V 粘贴";

// Stops the process `pid` from `from` for the scenario's silence and does the user's act at its
// time meanwhile. The process runs again at the end of the silence, and at the latest when this
// goes, so a scenario that fails never leaves it stopped.
class Silence {
public:
    Silence(pid_t pid, std::chrono::steady_clock::time_point from, const SilentFirefox& scenario, pid_t otherApp)
        : pid_(pid), thread_([this, from, scenario, otherApp] { run(from, scenario, otherApp); }) {}
    ~Silence() {
        thread_.join();
        ::kill(pid_, SIGCONT);
    }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;

    bool over() const { return over_; }
    // Once over(): the process whose window was in front right after a window switch.
    const std::string& frontAfterAct() const { return frontAfterAct_; }

private:
    void run(std::chrono::steady_clock::time_point from, const SilentFirefox& scenario, pid_t otherApp) {
        std::this_thread::sleep_until(from);
        ::kill(pid_, SIGSTOP);
        if (scenario.act != UserAct::nothing) {
            std::this_thread::sleep_until(from + scenario.at);
            act(scenario.act, otherApp);
        }
        std::this_thread::sleep_until(from + scenario.silence);
        ::kill(pid_, SIGCONT);
        over_ = true;
    }
    void act(UserAct what, pid_t otherApp) {
        if (what == UserAct::tab) {
            XTestDriver keys;
            keys.tap(kXTab, 30ms);
            return;
        }
        // As a click on the other application's window brings it to the front. xdotool's search
        // gives up with BadWindow when a window (a notice) goes away while it walks the tree: it
        // is asked again, within the silence, until the window is in front.
        const auto until = std::chrono::steady_clock::now() + 1500ms;
        do {
            ChildProcess activate({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(otherApp),
                                   "--name", "quillon-test-fields", "windowactivate"});
            activate.wait(kHangLimit);
            ChildProcess active({"/usr/bin/xdotool", "getactivewindow", "getwindowpid"});
            frontAfterAct_ = active.readLine(kHangLimit).value_or("(none)");
        } while (frontAfterAct_ != std::to_string(otherApp) && std::chrono::steady_clock::now() < until);
    }

    pid_t pid_;
    std::string frontAfterAct_;
    std::atomic<bool> over_{false};
    std::thread thread_;  // last: it uses the members above
};

// The program's delivery and commit lines in `log`, which say what it decided and why.
std::string deliveryLines(const std::string& log) {
    std::istringstream lines(log);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        for (const char* tag : {"[delivery]", "[paste]", "[commit]"}) {
            if (line.find(tag) == std::string::npos) continue;
            out += line + "\n";
            break;
        }
    }
    return out;
}

// The mode of the first whole commit line in `log`; nothing before the dictation is committed.
std::optional<std::string> committedMode(const std::string& log) {
    const auto commit = log.find("[commit]");
    const auto end = commit == std::string::npos ? commit : log.find('\n', commit);
    if (end == std::string::npos) return std::nullopt;
    const std::string line = log.substr(commit, end - commit);
    const auto mode = line.find(" mode=");
    return mode == std::string::npos ? std::string() : line.substr(mode + 6);
}

// The program's notices seen during one dictation.
struct NoticesSeen {
    bool notWritten = false;   // the copy notice: the text was not written
    bool pasteByHand = false;  // a notice that leaves the text on the clipboard to paste

    void lookAt(const AccessibleProcess& program) {
        const std::string shown = program.visibleText();
        notWritten = notWritten || shown.find(kCopyNotice) != std::string::npos;
        pasteByHand = pasteByHand || shown.find(kPasteByHand) != std::string::npos;
    }
};

class FirefoxSilence : public EndToEnd, public ::testing::WithParamInterface<SilentFirefox> {
protected:
    static std::optional<std::string> clipboardText() {
        const auto seen = world->fields->clipboard("text/plain");
        return seen ? seen->first : std::nullopt;
    }
};

TEST_P(FirefoxSilence, TheTextLandsOnceInTheCapturedFieldOrOnlyOnTheClipboard) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    const SilentFirefox& scenario = GetParam();
    answerModel(polished(kDelivered));
    // The test application's field that a switch to its window gives the keys to.
    ASSERT_TRUE(world->fields->focus("lineEdit"));
    // Each scenario's Firefox has a profile of its own.
    static int pages = 0;
    FirefoxPage page(world->run / ("firefox-silent-" + std::to_string(++pages)));
    prepareDictationInto(page.app());
    ASSERT_TRUE(page.focus(scenario.field)) << page.view().visibleText();
    const std::vector<std::string> untouched{"", "", "0"};
    ASSERT_TRUE(eventually([&] { return page.values() == untouched; })) << page.describe();
    const AccessibleProcess program(world->program->pid());
    // An earlier scenario's notice is gone before this one's may show.
    ASSERT_TRUE(eventually([&] { return program.visibleText().find(kPasteByHand) == std::string::npos; }));
    const std::size_t logBefore = logSize();

    std::optional<Silence> silence;
    const pid_t firefox = page.app().pid();
    const pid_t fieldsApp = world->fields->pid();
    const Spoken spoken = speak(kXRightAlt, kUtterance, 2s, [&] {
        silence.emplace(firefox, std::chrono::steady_clock::now() + 150ms, scenario, fieldsApp);
    });
    ASSERT_TRUE(spoken.recordingEnded && silence);
    // A notice shows for a few seconds from the delivery, which may come during the silence: it
    // is looked for all along.
    NoticesSeen notices;
    ASSERT_TRUE(eventually([&] {
        notices.lookAt(program);
        return committedMode(logSince(logBefore)) && silence->over();
    })) << "no delivery was committed:\n"
        << deliveryLines(logSince(logBefore));
    // Keys queued for Firefox land once it runs again; what has not landed after this never
    // does. A settling time, as nothing tells that a key will not come.
    for (const auto settled = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < settled;) {
        notices.lookAt(program);
        std::this_thread::sleep_for(100ms);
    }
    std::optional<std::vector<std::string>> values;
    ASSERT_TRUE(eventually([&] { return (values = page.values()).has_value(); })) << "the page does not answer";

    const std::string mode = *committedMode(logSince(logBefore));
    const std::string landed = (*values)[scenario.fieldIndex];
    if (scenario.act == UserAct::switchWindow) {
        EXPECT_EQ(silence->frontAfterAct(), std::to_string(fieldsApp)) << "the other window did not come to the front";
    }
    const std::string outcome = "mode=" + mode + ", copy notice " + (notices.notWritten ? "shown" : "not shown") +
                                ", notice to paste by hand " + (notices.pasteByHand ? "shown" : "not shown") + ", " +
                                page.describe() + ", clipboard " + clipboardNow();
    // Each scenario's outcome and the program's reasons, for a run of the whole table.
    std::fprintf(stderr, "[e2e] %s: %s\n%s", scenarioName(scenario).c_str(), outcome.c_str(),
                 deliveryLines(logSince(logBefore)).c_str());

    std::vector<std::string> onlyTheCaptured = untouched;
    onlyTheCaptured[scenario.fieldIndex] = landed;
    EXPECT_EQ(*values, onlyTheCaptured) << "the text landed in another field of the page; " << outcome;
    EXPECT_TRUE(landed.empty() || landed == kDelivered)
        << "the captured field holds more than the text once; " << outcome;
    expectTestFieldsUntouched();
    if (mode == "pasted") {
        EXPECT_TRUE(eventually(clipboardIsTheUsers)) << "reported pasted, and the clipboard is not back; " << outcome;
    }
    if (landed == kDelivered) {
        EXPECT_FALSE(notices.notWritten) << "the notice said the text was not written, and it landed; " << outcome;
    } else {
        EXPECT_TRUE(mode != "pasted" && mode != "inserted") << "reported written, and it is not there; " << outcome;
        EXPECT_TRUE(notices.pasteByHand) << "the text is not in the field, and no notice said so; " << outcome;
        if (notices.pasteByHand) {
            EXPECT_EQ(clipboardText(), kDelivered) << "the notice says the text is on the clipboard; " << outcome;
        }
    }
}

// The timings for the text area and for the editable element.
std::vector<SilentFirefox> everyField(const std::vector<SilentFirefox>& timings) {
    std::vector<SilentFirefox> out;
    for (const auto& [field, index] : {std::pair{"quillon-textarea", 0}, std::pair{"quillon-editable", 1}}) {
        for (SilentFirefox c : timings) {
            c.field = field;
            c.fieldIndex = index;
            out.push_back(c);
        }
    }
    return out;
}

// A Tab, a window switch and no act during a long silence, and a Tab and no act during a short
// one, which ends within the bound of the check before a write.
INSTANTIATE_TEST_SUITE_P(Timings, FirefoxSilence,
                         ::testing::ValuesIn(everyField({{nullptr, 0, 6000ms, UserAct::tab, 3000ms},
                                                         {nullptr, 0, 6000ms, UserAct::switchWindow, 4000ms},
                                                         {nullptr, 0, 1500ms, UserAct::tab, 500ms},
                                                         {nullptr, 0, 6000ms},
                                                         {nullptr, 0, 1500ms}})),
                         nameOf);

// Every silence with every act at every time within it: too long for each run. By hand, after the
// sign-in that it needs:
//   GTEST_ALSO_RUN_DISABLED_TESTS=1 GTEST_FILTER='EndToEnd.SignsIn*:DISABLED_EveryTiming/*' scripts/test --e2e
std::vector<SilentFirefox> everyTiming() {
    std::vector<SilentFirefox> out;
    for (const auto silence : {1500ms, 3000ms, 6000ms}) {
        out.push_back({nullptr, 0, silence});
        for (const auto act : {UserAct::tab, UserAct::switchWindow}) {
            for (const auto at : {500ms, 1500ms, 2400ms, 4000ms}) {
                if (at < silence) out.push_back({nullptr, 0, silence, act, at});
            }
        }
    }
    return everyField(out);
}

INSTANTIATE_TEST_SUITE_P(DISABLED_EveryTiming, FirefoxSilence, ::testing::ValuesIn(everyTiming()), nameOf);

// A GTK3 dialog's entry takes the text; the dialog gives it back on its standard output.
TEST_F(EndToEnd, DictationLandsInAGtk3DialogEntry) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    answerModel(polished(kDelivered));
    DesktopApp dialog({"/usr/bin/zenity", "--entry", "--title=quillon-entry", "--text=Message"});
    prepareDictationInto(dialog);
    AccessibleProcess entry(dialog.pid());
    ASSERT_TRUE(eventually([&] { return entry.focusedText() == ""; })) << entry.visibleText();
    EXPECT_TRUE(speak(kXRightAlt, kUtterance).recordingEnded);
    EXPECT_TRUE(eventually([&] { return entry.focusedText() == kDelivered; }))
        << entry.focusedText().value_or("(none)");
    ASSERT_TRUE(entry.press("OK")) << entry.visibleText();
    EXPECT_EQ(dialog.process().readLine(kHangLimit), kDelivered);
    EXPECT_TRUE(clipboardIsTheUsers()) << clipboardNow();
    expectTestFieldsUntouched();
}

// A GTK3 password dialog refuses the dictation at once: nothing is recorded or typed, and the
// program says why.
TEST_F(EndToEnd, AGtk3PasswordDialogRefusesDictation) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    DesktopApp dialog({"/usr/bin/zenity", "--password", "--title=quillon-password"});
    prepareDictationInto(dialog);
    AccessibleProcess password(dialog.pid());
    ASSERT_TRUE(eventually([&] { return password.focusedIsPassword(); })) << password.visibleText();
    const std::string historyBefore = openStoreFile("history.json");
    expectDictationRefusedForSecureInput();
    EXPECT_EQ(openStoreFile("history.json"), historyBefore) << "the refused session reached the history";
    ASSERT_TRUE(password.press("OK")) << password.visibleText();
    EXPECT_EQ(dialog.process().readLine(kHangLimit), "") << "something was typed into the password field";
    EXPECT_TRUE(clipboardIsTheUsers()) << clipboardNow();
    expectTestFieldsUntouched();
}

// How often `text` stands in `whole` (the program's accessible tree, its log).
std::size_t occurrences(const std::string& whole, const std::string& text) {
    std::size_t n = 0;
    for (auto at = whole.find(text); at != std::string::npos; at = whole.find(text, at + text.size())) ++n;
    return n;
}

// Signed in on a fresh configuration, the main window shows the first-run guide over the shell;
// once it is skipped, every sidebar row opens its page over the seeded history and term memory.
TEST_F(EndToEnd, TheGuideShowsOnceThenEveryPageOpens) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    AccessibleProcess program(world->program->pid());
    ASSERT_TRUE(eventually([&] { return program.press("跳过引导"); })) << "no guide was shown:\n"
                                                                       << program.visibleText();
    // Each page's title joins the sidebar row of the same name.
    for (const char* title : {"历史", "快问", "热词", "周报", "设置", "首页"}) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(eventually([&] { return program.press(title); })) << program.visibleText();
        EXPECT_TRUE(eventually([&] { return occurrences(program.visibleText(), title) >= 2; }))
            << program.visibleText();
    }
    EXPECT_TRUE(eventually([] {
        const Json config = Json::parse(readText(world->dataFile("config.json")), nullptr, false);
        return config.is_object() && config.value("onboardingSeen", false);
    })) << "skipping the guide is not remembered";
}

// On the settings page the dictation shortcut is recorded by two presses of the same key: the
// stored file changes only after the second one. The recommended key is put back afterwards,
// verified by one tap.
TEST_F(EndToEnd, RecordingTheDictationShortcutStoresItOnlyAfterTheSecondPress) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    constexpr std::uint8_t kXF5 = 71;
    AccessibleProcess program(world->program->pid());
    ASSERT_TRUE(eventually([&] { return program.press("设置"); }));
    const fs::path file = world->dataFile("shortcut-configuration.json");
    const std::string before = readText(file);
    ASSERT_FALSE(before.empty());

    // Each key is tapped once the page shows it waits for one: a busy machine shows it late.
    const auto shows = [&](const std::string& status) {
        return eventually([&] { return program.visibleText().find(status) != std::string::npos; });
    };
    // The dictation row comes first on the page.
    ASSERT_TRUE(eventually([&] { return program.press("修改快捷键"); })) << program.visibleText();
    ASSERT_TRUE(shows("请按下并完整释放新的快捷键")) << program.visibleText();
    XTestDriver keys;
    keys.tap(kXF5, 100ms);
    ASSERT_TRUE(shows("候选键尚未保存")) << program.visibleText();
    EXPECT_EQ(readText(file), before) << "stored after the first press";
    keys.tap(kXF5, 100ms);
    EXPECT_TRUE(eventually([&] { return readText(file).find("\"F5\"") != std::string::npos; })) << readText(file);
    ASSERT_TRUE(shows("验证成功，已保存")) << program.visibleText();

    // The recommended key is verified by one tap of it, like any other.
    ASSERT_TRUE(eventually([&] { return program.press("使用推荐键"); }));
    ASSERT_TRUE(shows("候选键尚未保存")) << program.visibleText();
    keys.tap(kXRightAlt, 100ms);
    EXPECT_TRUE(eventually([&] { return readText(file).find("\"Right Alt\"") != std::string::npos; }))
        << readText(file);
}

// GNOME Terminal asks a new clipboard owner for its types, and the paste keys wait for that
// question. A quit during the wait sends no key, and the dictation stays in the history. The
// terminal is stopped as the recording ends, so it never asks; it is off the accessibility bus,
// so the checks before the wait read nothing from it and the wait begins.
TEST_F(EndToEnd, AQuitWhileTheKeysWaitForGnomeTerminalSendsNoKeyAndKeepsTheDictation) {
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    // More distinct characters than typing's spare keycodes hold, on one line: pasted, not typed.
    const std::string heard = "明天上午九点半在三楼会议室开会讨论下季度预算";
    answerModel(polished(heard + "。"));
    const fs::path received = world->run / "gnome-terminal-received";
    DesktopApp terminal(gnomeTerminalServerArgv("org.quillon.E2eTerminal" + std::to_string(::getpid()),
                                                "stty raw && : >\"$0.ready\" && exec cat >\"$0\"", received.string()),
                        {"LC_ALL=C.UTF-8", "NO_AT_BRIDGE=1"});
    prepareDictationInto(terminal);
    ASSERT_TRUE(eventually([&] { return fs::exists(received.string() + ".ready"); }))
        << "the terminal's shell did not start";
    const std::size_t logBefore = logSize();
    bool stopped = false;
    const Spoken spoken = speak(kXRightAlt, heard, 2s, [&] { stopped = ::kill(terminal.pid(), SIGSTOP) == 0; });
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(spoken.recordingEnded);
    ASSERT_TRUE(eventually([&] { return logSince(logBefore).find("keys_wait_for_target=true") != std::string::npos; }))
        << "the keys did not wait for the terminal:\n"
        << deliveryLines(logSince(logBefore));

    world->program->signal(SIGTERM);
    const auto status = world->program->wait(kHangLimit);
    ASSERT_TRUE(status) << "the program did not end within the hang limit after SIGTERM; its threads:\n"
                        << stacksOfRunning(world->program->pid());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeEnd(*status);
    const std::string log = logSince(logBefore);
    EXPECT_NE(log.find("[paste] dispatched=false abandoned=true"), std::string::npos) << deliveryLines(log);
    EXPECT_EQ(log.find("[paste] dispatched=true"), std::string::npos) << "keys went out:\n" << deliveryLines(log);
    EXPECT_EQ(log.find("mode=pasted"), std::string::npos) << deliveryLines(log);
    EXPECT_NE(openStoreFile("history.json").find(heard), std::string::npos) << "the dictation is not in the history";

    std::fprintf(stderr, "[e2e] after the quit the clipboard holds: %s\n", clipboardNow().c_str());
    // Nothing of the dictation reaches the shell once the terminal runs again. A paste key alone
    // would not show there: GNOME Terminal drops one that comes before its question to the
    // clipboard's new owner is answered, as it is after a stop. The program's log says whether
    // keys went out.
    ::kill(terminal.pid(), SIGCONT);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(readText(received), "") << "the dictation reached the terminal after the quit";

    // The scenarios after this one use the program started again on the same data, signed in.
    const std::size_t connections = world->backend->requestsTo("/api/asr/stream").size();
    world->program = std::make_unique<ChildProcess>(std::vector<std::string>{world->programCopy().string()},
                                                    world->environment, world->run.string());
    EXPECT_TRUE(eventually([&] { return world->backend->requestsTo("/api/asr/stream").size() > connections; }))
        << "the program started again did not connect its recogniser";
}

// The cost harness (scripts/bench-e2e sets QUILLON_E2E_REPEAT): after the scenarios, the idle
// program's resident memory and CPU, then N dictations whose local overhead is read from the
// program's own latency lines and the split line after each of them.
const std::string kLatencyLine = "[latency] path=dictation";
const std::string kSplitLine = "[latency] split=dictation";

// The numeric fields of every line starting with `prefix`, in the order of the log.
std::vector<std::map<std::string, long>> logLines(const std::string& log, const std::string& prefix) {
    std::vector<std::map<std::string, long>> out;
    for (auto at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + prefix.size())) {
        std::istringstream words(log.substr(at, log.find('\n', at) - at));
        std::map<std::string, long> fields;
        for (std::string word; words >> word;) {
            const auto eq = word.find('=');
            if (eq != std::string::npos) fields[word.substr(0, eq)] = std::atol(word.c_str() + eq + 1);
        }
        out.push_back(std::move(fields));
    }
    return out;
}

void printMedianAndWorst(const std::string& what, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    std::printf("  %-58s median %8.2f ms   worst %8.2f ms\n", what.c_str(), values[values.size() / 2], values.back());
}

// utime + stime of a process, in clock ticks.
long cpuTicks(pid_t pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

TEST_F(EndToEnd, CostOfIdleAndOfOneDictation) {
    const char* repeat = std::getenv("QUILLON_E2E_REPEAT");
    if (!repeat) GTEST_SKIP() << "a benchmark: run through scripts/bench-e2e";
    if (!world->signedIn) GTEST_SKIP() << "the sign-in scenario did not complete";
    const pid_t pid = world->program->pid();
    // A program that has ended has no resident memory left to show.
    const auto residentMemory = [pid] {
        const std::string status = readText("/proc/" + std::to_string(pid) + "/status");
        const auto rss = status.find("VmRSS:");
        return rss == std::string::npos ? std::string() : status.substr(rss, status.find('\n', rss) - rss);
    };
    const std::string started = residentMemory();
    ASSERT_FALSE(started.empty()) << programEnd();
    std::printf("idle: %s\n", started.c_str());
    const long before = cpuTicks(pid);
    std::this_thread::sleep_for(60s);
    const double cpuPercent = 100.0 * static_cast<double>(cpuTicks(pid) - before) / ::sysconf(_SC_CLK_TCK) / 60.0;
    const std::string idled = residentMemory();
    ASSERT_FALSE(idled.empty()) << programEnd();
    std::printf("idle: CPU over 60 s %.2f%%\n", cpuPercent);
    // The program gives back what the scenarios before freed once it has been idle a while.
    std::printf("idle: after 60 s %s\n", idled.c_str());

    const std::string heard = "我们今天下午用同义千问整理了一下会议纪要然后发给大家看看吧";
    const std::string polishedText = "我们今天下午用通义千问整理了会议纪要，然后发给大家看看。";
    answerModel(polished(polishedText));
    const std::string logBefore = readText(world->dataFile("quillon.log"));
    const std::size_t already = logLines(logBefore, kLatencyLine).size();
    const std::size_t splitsAlready = logLines(logBefore, kSplitLine).size();
    const int runs = std::max(1, std::atoi(repeat));
    for (int i = 0; i < runs; ++i) {
        ASSERT_TRUE(world->fields->set("lineEdit", ""));
        focus("lineEdit");
        ASSERT_TRUE(speak(kXRightAlt, heard).recordingEnded) << programEnd();
        // The field is emptied for the next dictation only once this one is committed: the
        // delivery reads the field back after writing it, and must not see it emptied by us.
        const auto committed = [&] {
            return occurrences(readText(world->dataFile("quillon.log")), kLatencyLine) > already + i;
        };
        ASSERT_TRUE(eventually(committed)) << programEnd();
        ASSERT_EQ(fieldValue("lineEdit"), polishedText) << programEnd();
    }
    const std::string log = readText(world->dataFile("quillon.log"));
    auto lines = logLines(log, kLatencyLine);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(already, lines.size())));
    auto splits = logLines(log, kSplitLine);
    splits.erase(splits.begin(), splits.begin() + static_cast<std::ptrdiff_t>(std::min(splitsAlready, splits.size())));
    ASSERT_FALSE(lines.empty()) << "no latency line after " << runs << " dictations; the end of the log:\n"
                                << lastLines(log, 40);
    ASSERT_EQ(splits.size(), lines.size()) << "every latency line is followed by its split; the end of the log:\n"
                                           << lastLines(log, 40);

    // The recogniser's stop waits 0.3 s for the tail of the capture; the rest of the stop is
    // the last sends, the double's final answer and closing the connection.
    constexpr double kTailMs = 300;
    std::vector<double> overhead, p1, stopBeyondTail;
    std::map<std::string, std::vector<double>> shares;
    const std::vector<std::pair<std::string, std::string>> named = {
        {"accept_us", "accepting the final result (hop to the main thread)"},
        {"t1_us", "T1 corrections and sentence ending"},
        {"t2_us", "T2 rewrite context"},
        {"t3_build_us", "T3 request build"},
        {"t3_call_us", "T3 call (request, the double's answer, parse; excluded)"},
        {"shadow_us", "T3 shadow check"},
        {"handoff_us", "hand-over to the commit (hop to the main thread)"},
        {"delivery_us", "delivery"}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto& l = lines[i];
        auto& s = splits[i];
        overhead.push_back(static_cast<double>(l["total_ms"] - l["asr_final_ms"] - l["llm_ms"]));
        std::printf("dictation: total=%ld asr_final=%ld prep=%ld llm=%ld delivery=%ld overhead=%.0f ms\n",
                    l["total_ms"], l["asr_final_ms"], l["prep_ms"], l["llm_ms"], l["delivery_ms"], overhead.back());
        double accounted = static_cast<double>(s["stop_us"]) / 1000.0;
        for (const auto& [key, what] : named) {
            shares[key].push_back(static_cast<double>(s[key]) / 1000.0);
            accounted += shares[key].back();
        }
        const double total = static_cast<double>(s["total_us"]) / 1000.0;
        shares["rest"].push_back(total - accounted);
        stopBeyondTail.push_back(static_cast<double>(s["stop_us"]) / 1000.0 - kTailMs);
        p1.push_back(total - static_cast<double>(s["stop_us"] + s["t3_call_us"]) / 1000.0);
    }
    std::printf("P1 local overhead over %zu dictations (total - asr_final - llm, whole ms):\n", overhead.size());
    printMedianAndWorst("P1", overhead);
    std::printf("P1 from the split (total - recogniser stop - T3 call):\n");
    printMedianAndWorst("P1", p1);
    std::printf("where the time goes:\n");
    printMedianAndWorst("recogniser stop beyond its 0.3 s tail (incl. the double)", stopBeyondTail);
    for (const auto& [key, what] : named) printMedianAndWorst(what, shares[key]);
    printMedianAndWorst("the rest of the commit (notice, history, edit learning)", shares["rest"]);
    // An insertion the field did not show goes on to the paste: each one costs a dictation its
    // delivery time, and would double the text had the field taken it after all.
    const std::string loop = log.substr(std::min(logBefore.size(), log.size()));
    const std::size_t unshown = occurrences(loop, "field_unchanged=true");
    std::printf("insertions the field did not show: %zu of %zu\n", unshown, lines.size());
    std::printf("load average: %s\n", readText("/proc/loadavg").c_str());
}

}  // namespace
}  // namespace quillon::test
