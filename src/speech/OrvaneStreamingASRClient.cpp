/*
 * Hands the recogniser's opening message to a connection task that must be given through setTask
 * first; without one nothing is sent, and transcribe only records a failure text and returns
 * nothing.
 */
#include "speech/OrvaneStreamingASRClient.h"

#include "base/Json.h"
#include "speech/OrvaneMessages.h"

namespace quillon {

OrvaneStreamingASRClient::OrvaneStreamingASRClient(ASRConfig cfg) : cfg_(std::move(cfg)) {}

std::optional<std::string> OrvaneStreamingASRClient::transcribe(const std::string&) {
    failure_ = "transcribe is not available";
    return std::nullopt;
}

void OrvaneStreamingASRClient::sendStartOptions() {
    if (!task_) return;
    const Json start = orvane::startMessage(orvane::StartOptions::forStreamingClient(cfg_));
    task_->send({platform::WebSocketMessage::Kind::text, json::writeCompact(start)}, {});
    started_ = true;
}

}  // namespace quillon
