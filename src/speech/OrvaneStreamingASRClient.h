#pragma once
// A client of the Orvane streaming recogniser of which only the opening message exists: when
// its connection opens it sends the start message with emendation on.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WebSocketTask.h"
#include "storage/Config.h"

namespace quillon {

// A recogniser of a finished recording.
class ASRClient {
public:
    virtual ~ASRClient() = default;
    // The recognised text; nothing when the client could not recognise.
    virtual std::optional<std::string> transcribe(const std::string& pcm) = 0;
};

class OrvaneStreamingASRClient final : public ASRClient {
public:
    explicit OrvaneStreamingASRClient(ASRConfig cfg);

    // Not built: answers nothing and records why.
    std::optional<std::string> transcribe(const std::string& pcm) override;
    // On open: the start message as a text message, when it serialises and a task exists.
    void sendStartOptions();

    void setTask(std::shared_ptr<platform::WebSocketTask> task) { task_ = std::move(task); }
    const std::optional<std::string>& failure() const { return failure_; }

private:
    const ASRConfig cfg_;
    std::shared_ptr<platform::WebSocketTask> task_;
    bool started_ = false;
    std::vector<std::string> segments_;
    std::string pcm_;
    std::optional<std::string> failure_;
};

}  // namespace quillon
