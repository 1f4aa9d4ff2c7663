#pragma once
// A backend recogniser on the simulated microphone and WebSocket, with virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VirtualSpeechTiming.h"
#include "base/EndingThreads.h"
#include "base/Json.h"
#include "base/Text.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimWebSocketTransport.h"
#include "speech/BackendASRWarmPool.h"
#include "speech/BackendLiveASR.h"

namespace quillon::testing {

using platform::sim::SimAudioCapture;
using platform::sim::SimWebSocketTask;
using platform::sim::SimWebSocketTransport;
using namespace std::chrono_literals;

// Polls `done` in real time; the engine's threads finish their steps meanwhile.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Lets go of a simulated transport here, last, once nothing else holds it or its tasks: its
// callback queue then ends on this thread, joined, instead of on whichever thread dropped the
// last reference, where it could still be ending while the process exits. Then joins the threads
// the engines handed over as they ended.
inline void releaseTransportLast(std::shared_ptr<SimWebSocketTransport>& transport) {
    EXPECT_TRUE(eventually([&] {
        if (transport.use_count() != 1) return false;
        // Each task is held by the transport and by the copy tasks() hands out.
        const auto tasks = transport->tasks();
        return std::all_of(tasks.begin(), tasks.end(), [](const auto& task) { return task.use_count() == 2; });
    })) << "an engine outlived its test";
    transport.reset();
    EndingThreads::joinAll();
}

inline std::string pcm(std::size_t bytes, char fill = 0x11) {
    return std::string(bytes, fill);
}

// The start message of a connection with `requestID` and a projection's hotwords and packs.
inline Json expectedStartMessage(const std::string& requestID, const std::vector<std::string>& hotwords,
                                 const std::vector<std::string>& packs) {
    return Json{{"type", "start"},      {"protocol_version", "1"}, {"request_id", requestID},
                {"sample_rate", 16000}, {"channels", 1},           {"encoding", "pcm_s16le"},
                {"locale", "zh-CN"},    {"hotwords", hotwords},    {"hotword_packs", packs}};
}

// A server that answers as the backend does.
inline std::vector<std::string> cooperativeServer(const platform::WebSocketMessage& m, const std::string& finalText) {
    if (m.kind != platform::WebSocketMessage::Kind::text) return {};
    const Json j = Json::parse(m.data);
    const std::string type = j["type"];
    if (type == "start") return {R"({"type":"session_started"})"};
    if (type == "keepalive") return {Json{{"type", "keepalive_ack"}, {"sequence", j["sequence"]}}.dump()};
    if (type == "end") return {Json{{"type", "final"}, {"text", finalText}}.dump(), R"({"type":"session_ended"})"};
    if (type == "cancel") return {R"({"type":"session_ended"})"};
    return {};
}

class SpeechFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Engines may still log or connect from their threads after the test ends: the
        // state they reach is shared, not the fixture's.
        services->sessionToken = [state = state]() -> std::optional<std::string> {
            std::lock_guard lock(state->mutex);
            return state->token;
        };
        services->isAuthenticated = [state = state] {
            std::lock_guard lock(state->mutex);
            return state->token.has_value();
        };
        services->webSocketRequest = [](const std::string& path, const std::string& tok) {
            return BackendASRServices::RequestOrError{platform::WebSocketRequest{
                "wss://backend.quillon.test" + path, {{"Authorization", "Bearer " + text::trim(tok)}}, 12s}};
        };
        services->transport = transport;
        services->capture = capture;
        services->timing = timing;
        BackendASRServices::setShared(services);
        pool = BackendASRWarmPool::create(services);
        BackendASRWarmPool::setShared(pool);
        BackendLiveASR::setLogHandler([state = state](const std::string& line) {
            std::lock_guard lock(state->mutex);
            state->logLines.push_back(line);
        });
        BackendLiveASR::setSharedHotwordProjection({"memory-v2-empty", {}, {}, {}});
    }
    void TearDown() override {
        BackendLiveASR::setLogHandler(nullptr);
        pool->disable();
        pool->waitForQueuedSteps();
        BackendASRWarmPool::setShared(nullptr);
    }

    std::shared_ptr<BackendLiveASR> makeEngine(std::optional<ASRHotwordProjection> projection = std::nullopt) {
        return BackendLiveASR::create(BackendASRWarmPool::warmEngineConfig(), attempt, std::move(projection), services);
    }
    void serveCooperatively(std::string finalText = "你好世界") {
        transport->setResponder(
            [finalText](const platform::WebSocketMessage& m) { return cooperativeServer(m, finalText); });
    }
    // Starts a recording; the 80 ms lead-in passes in virtual time.
    std::optional<SpeechError> startRecording(const std::shared_ptr<BackendLiveASR>& engine) {
        auto started = std::async(std::launch::async, [engine] { return engine->start(); });
        while (started.wait_for(1ms) != std::future_status::ready) {
            if (timing->waiterCount() > 0) timing->advance(80ms);
        }
        return started.get();
    }
    // A recording streaming on a started session.
    std::shared_ptr<SimWebSocketTask> streamingEngine(const std::shared_ptr<BackendLiveASR>& engine) {
        countLevels(engine);
        EXPECT_FALSE(startRecording(engine));
        auto task = transport->lastTask();
        serverEvent(task, R"({"type":"session_started"})");
        // The start message goes out on the send queue: streaming means it has left.
        engine->waitForQueuedSends();
        return task;
    }
    // Stop on a worker; `drive` moves time and the server while it waits.
    std::future<LiveASRResult> stopInBackground(const std::shared_ptr<BackendLiveASR>& engine) {
        return std::async(std::launch::async, [engine] { return engine->stop(); });
    }
    // Lets the stop's 0.3 s capture tail pass.
    void passTail() {
        ASSERT_TRUE(timing->waitForWaiters(1));
        timing->advance(300ms);
    }
    LiveASRResult stopNow(const std::shared_ptr<BackendLiveASR>& engine) {
        auto stopped = stopInBackground(engine);
        // Bounded waits end as soon as their condition holds; the clock only covers the tail.
        bool tailPassed = false;
        while (stopped.wait_for(1ms) != std::future_status::ready) {
            if (!tailPassed && timing->waiterCount() > 0) {
                timing->advance(300ms);
                tailPassed = true;
            }
        }
        return stopped.get();
    }
    // Hands chunks to the microphone and waits until the engine has taken them.
    void speak(const std::shared_ptr<BackendLiveASR>& engine, const std::vector<std::size_t>& chunkSizes) {
        std::size_t taken = 0;
        for (auto n : chunkSizes) {
            capture->deliver(pcm(n));
            taken += n;
        }
        capture->drain();
        ASSERT_TRUE(eventually([&] { return levelCount->load() >= chunkSizes.size() + levelsBefore; }));
        levelsBefore += chunkSizes.size();
        (void)engine;
    }
    void countLevels(const std::shared_ptr<BackendLiveASR>& engine) {
        engine->setOnLevel([count = levelCount](const Uuid&, float) { ++*count; });
    }
    std::vector<Json> sentJson(const std::shared_ptr<SimWebSocketTask>& task) {
        std::vector<Json> out;
        for (const auto& t : task->sentTexts()) out.push_back(Json::parse(t));
        return out;
    }
    std::vector<std::string> sentTypes(const std::shared_ptr<SimWebSocketTask>& task) {
        std::vector<std::string> out;
        for (const auto& j : sentJson(task)) out.push_back(j["type"]);
        return out;
    }
    void serverEvent(const std::shared_ptr<SimWebSocketTask>& task, const std::string& json) {
        task->serverSendText(json);
        ASSERT_TRUE(task->waitForReceiveArmed());
        transport->drain();
    }
    bool logged(const std::string& fragment) {
        std::lock_guard lock(state->mutex);
        for (const auto& l : state->logLines)
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }
    void setToken(std::optional<std::string> t) {
        std::lock_guard lock(state->mutex);
        state->token = std::move(t);
    }

    struct SharedState {
        std::mutex mutex;
        std::optional<std::string> token = "tok-123";
        std::vector<std::string> logLines;
    };
    std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
    std::shared_ptr<VirtualSpeechTiming> timing = std::make_shared<VirtualSpeechTiming>();
    std::shared_ptr<SimAudioCapture> capture = std::make_shared<SimAudioCapture>();
    std::shared_ptr<SimWebSocketTransport> transport = std::make_shared<SimWebSocketTransport>();
    std::shared_ptr<BackendASRServices> services = std::make_shared<BackendASRServices>();
    std::shared_ptr<BackendASRWarmPool> pool;
    Uuid attempt = Uuid::random();
    std::shared_ptr<std::atomic<std::size_t>> levelCount = std::make_shared<std::atomic<std::size_t>>(0);
    std::size_t levelsBefore = 0;
};

}  // namespace quillon::testing
