#pragma once
// Keeps at most one backend recogniser whose connection is open and whose server session has
// started, so the next recording streams without a handshake; remembers the engine that is
// recording so no second connection opens meanwhile.
#include <memory>
#include <optional>

#include "base/Dispatch.h"
#include "base/Uuid.h"
#include "speech/BackendASRServices.h"
#include "speech/BackendLiveASR.h"
#include "storage/Config.h"

namespace quillon {

class BackendASRWarmPool : public std::enable_shared_from_this<BackendASRWarmPool> {
public:
    static std::shared_ptr<BackendASRWarmPool> create(std::shared_ptr<BackendASRServices> services);
    // The process-wide pool, made on first use with the installed services.
    static std::shared_ptr<BackendASRWarmPool> shared();
    static void setShared(std::shared_ptr<BackendASRWarmPool> pool);
    // The settings every engine of the pool and of the session's factory is made with.
    static ASRConfig warmEngineConfig();

    // These four queue their step and return at once.
    void enable();
    void prepareIfNeeded();
    void refresh();
    void disable();
    // These two run their step on the pool's queue and wait for it; never for the network.
    std::shared_ptr<BackendLiveASR> takeWarmEngine(const Uuid& attemptID);
    void activate(const std::shared_ptr<BackendLiveASR>& engine);

    // Test introspection (waits for the queued steps first).
    std::shared_ptr<BackendLiveASR> warmEngine();
    std::shared_ptr<BackendLiveASR> activeEngine();
    void waitForQueuedSteps();

private:
    explicit BackendASRWarmPool(std::shared_ptr<BackendASRServices> services);
    void runOnQueue(Task step);
    void prepare(bool force);
    void engineDidTerminate(const std::weak_ptr<BackendLiveASR>& engine);
    void installHook(const std::shared_ptr<BackendLiveASR>& engine);

    const std::shared_ptr<BackendASRServices> services_;
    // Fields below are touched on queue_ only.
    std::shared_ptr<BackendLiveASR> warmEngine_;
    std::shared_ptr<BackendLiveASR> activeEngine_;
    bool enabled_ = false;
    MonoTime lastPrepareAttempt_{};
    SerialQueue queue_{"quillon.backend.asr.warm-pool"};
};

}  // namespace quillon
