#pragma once
// What the backend recogniser and its pool take from the rest of the program: the signed-in
// session, the backend's WebSocket request rule, the WebSocket transport, the microphone and
// time. Installed once at start-up; tests make their own.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/AudioCapture.h"
#include "platform/WebSocketTask.h"
#include "speech/SpeechError.h"
#include "speech/SpeechTiming.h"

namespace quillon {

struct BackendASRServices {
    using RequestOrError = std::variant<platform::WebSocketRequest, SpeechError>;

    // The bearer token as stored; nothing (or blank) when signed out.
    std::function<std::optional<std::string>()> sessionToken;
    // True while a user is signed in.
    std::function<bool()> isAuthenticated;
    // The WebSocket request for `path` with `token` (wss URL, Bearer header, 12 s), or the
    // error of building it.
    std::function<RequestOrError(const std::string& path, const std::string& token)> webSocketRequest;
    std::shared_ptr<platform::WebSocketTransport> transport;
    std::shared_ptr<platform::AudioCapture> capture;
    std::shared_ptr<SpeechTiming> timing = SpeechTiming::system();

    // The process-wide services; aborts when none were installed.
    static std::shared_ptr<BackendASRServices> shared();
    static void setShared(std::shared_ptr<BackendASRServices> services);
};

}  // namespace quillon
