/*
 * Prepares a connected recogniser ahead of time and hands it to the next recording. Public calls
 * become steps on queue_, which alone touches the engine slots, so the steps need no lock. An
 * engine moves from the warm slot to the active one through takeWarmEngine(), or is put there by
 * activate(). While the active slot is filled prepare() does nothing; the hook set by
 * installHook() empties it after the engine's transport ends and then prepares a replacement.
 */
#include "speech/BackendASRWarmPool.h"

#include <mutex>

#include "base/SharedInstance.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

// Shortest time between an attempt and a following unforced one.
constexpr Millis kPrepareThrottle{5000};
constexpr Millis kTerminateDelay{1000};

SharedSlot<BackendASRWarmPool>& sharedSlot() {
    // Never destroyed: the pool's queue must not be torn down while the process exits.
    static auto* slot = new SharedSlot<BackendASRWarmPool>(
        "BackendASRWarmPool", [] { return BackendASRWarmPool::create(BackendASRServices::shared()); });
    return *slot;
}

}  // namespace

// The constructor is private, which rules out std::make_shared. The pool must be owned by a
// shared_ptr, because its steps call shared_from_this().
std::shared_ptr<BackendASRWarmPool> BackendASRWarmPool::create(std::shared_ptr<BackendASRServices> services) {
    return std::shared_ptr<BackendASRWarmPool>(new BackendASRWarmPool(std::move(services)));
}

BackendASRWarmPool::BackendASRWarmPool(std::shared_ptr<BackendASRServices> services) : services_(std::move(services)) {}

std::shared_ptr<BackendASRWarmPool> BackendASRWarmPool::shared() {
    return sharedSlot().pointer();
}

void BackendASRWarmPool::setShared(std::shared_ptr<BackendASRWarmPool> pool) {
    sharedSlot().reset(std::move(pool));
}

ASRConfig BackendASRWarmPool::warmEngineConfig() {
    ASRConfig cfg;
    cfg.mode = "streaming";
    cfg.language = "zh-CN";
    cfg.format = "pcm";
    cfg.sampleRate = 16000;
    return cfg;
}

void BackendASRWarmPool::runOnQueue(Task step) {
    queue_.async(std::move(step));
}

void BackendASRWarmPool::enable() {
    // The captured self keeps the pool alive until the queued step has run.
    runOnQueue([self = shared_from_this()] {
        self->enabled_ = true;
        self->prepare(true);
    });
}

void BackendASRWarmPool::prepareIfNeeded() {
    runOnQueue([self = shared_from_this()] { self->prepare(false); });
}

void BackendASRWarmPool::refresh() {
    runOnQueue([self = shared_from_this()] {
        // Moving the pointer out leaves the slot null, so prepare() makes a new engine instead of
        // keeping the old one. During a recording it makes none, and the slot stays empty.
        if (auto warm = std::move(self->warmEngine_)) warm->closeIdleSession();
        self->prepare(true);
    });
}

void BackendASRWarmPool::disable() {
    runOnQueue([self = shared_from_this()] {
        self->enabled_ = false;
        auto warm = std::move(self->warmEngine_);
        // The recording goes on; its engine is only forgotten.
        self->activeEngine_.reset();
        if (warm) warm->closeIdleSession();
    });
}

// Runs on queue_ only. force skips the throttle, but not the checks for enabled, signed in and no
// active engine.
void BackendASRWarmPool::prepare(bool force) {
    const bool signedIn = services_->isAuthenticated && services_->isAuthenticated();
    if (!enabled_ || !signedIn || activeEngine_) return;
    if (warmEngine_) {
        // A healthy warm engine is kept even when forced; refresh() gets a new one by emptying the
        // slot first.
        if (warmEngine_->isWarmSessionHealthy()) return;
        auto stale = std::move(warmEngine_);
        stale->closeIdleSession();
    }
    const MonoTime now = services_->timing->now();
    // A default MonoTime means no attempt was made yet. After an attempt at 10 s, an unforced call
    // at 14 s is refused and one at 15 s goes through, as 5000 ms is not less than the throttle.
    if (!force && lastPrepareAttempt_ != MonoTime{} && now - lastPrepareAttempt_ < kPrepareThrottle) return;
    lastPrepareAttempt_ = now;
    auto engine = BackendLiveASR::create(warmEngineConfig(), Uuid::random(), std::nullopt, services_);
    // The hook is set before connect(), so that an end of the transport during connecting is
    // noticed too.
    installHook(engine);
    warmEngine_ = engine;
    // A result that tests true counts as failure: the engine is dropped at once, and the time
    // stamped above holds back unforced retries.
    if (engine->connect()) {
        warmEngine_.reset();
        AppLog::write("[prewarm] ASR long connection ready=false");
    }
}

// Returns null when the pool is disabled, a recording is active, no engine is warm, or the warm
// one cannot be adopted; the caller then has to make its own. Either way the engine tried leaves
// the warm slot.
std::shared_ptr<BackendLiveASR> BackendASRWarmPool::takeWarmEngine(const Uuid& attemptID) {
    std::shared_ptr<BackendLiveASR> taken;
    queue_.sync([&] {
        if (!enabled_ || activeEngine_ || !warmEngine_) return;
        auto warm = std::move(warmEngine_);
        if (warm->adoptWarmSession(attemptID)) {
            activeEngine_ = warm;
            taken = warm;
        } else {
            // Still connecting, stale or failed: a fresh engine serves better.
            warm->closeIdleSession();
        }
    });
    return taken;
}

// Registers an engine the caller made itself. A different warm engine is displaced so that two
// connections do not stay open, and it is closed only after the queue step. On a disabled pool the
// call has no effect.
void BackendASRWarmPool::activate(const std::shared_ptr<BackendLiveASR>& engine) {
    std::shared_ptr<BackendLiveASR> displaced;
    queue_.sync([&] {
        if (!enabled_) return;
        if (warmEngine_ && warmEngine_ != engine) displaced = std::move(warmEngine_);
        activeEngine_ = engine;
        installHook(engine);
    });
    if (displaced) displaced->closeIdleSession();
}

void BackendASRWarmPool::installHook(const std::shared_ptr<BackendLiveASR>& engine) {
    // The engine stores this callback, so a strong pointer to the engine would be a cycle that
    // keeps it alive; the weak pool pointer lets the pool go away first.
    std::weak_ptr<BackendASRWarmPool> weakPool = weak_from_this();
    std::weak_ptr<BackendLiveASR> weakEngine = engine;
    engine->setOnTransportTerminal([weakPool, weakEngine] {
        auto pool = weakPool.lock();
        if (!pool) return;
        // Never into the pool synchronously: the engine may be inside one of our steps.
        pool->services_->timing
            ->after(kTerminateDelay,
                    [weakPool, weakEngine] {
                        if (auto later = weakPool.lock())
                            later->runOnQueue([later, weakEngine] { later->engineDidTerminate(weakEngine); });
                    })
            .release();
    });
}

void BackendASRWarmPool::engineDidTerminate(const std::weak_ptr<BackendLiveASR>& weakEngine) {
    const auto engine = weakEngine.lock();
    // Slots are cleared only if they still hold this engine, since another may have taken its
    // place during the delay. The prepare that follows is unforced, so it does nothing within 5 s
    // of the last attempt.
    if (engine) {
        if (warmEngine_ == engine) warmEngine_.reset();
        if (activeEngine_ == engine) activeEngine_.reset();
    }
    prepare(false);
}

std::shared_ptr<BackendLiveASR> BackendASRWarmPool::warmEngine() {
    std::shared_ptr<BackendLiveASR> engine;
    queue_.sync([&] { engine = warmEngine_; });
    return engine;
}

std::shared_ptr<BackendLiveASR> BackendASRWarmPool::activeEngine() {
    std::shared_ptr<BackendLiveASR> engine;
    queue_.sync([&] { engine = activeEngine_; });
    return engine;
}

void BackendASRWarmPool::waitForQueuedSteps() {
    // An empty step run synchronously returns once the steps queued before it are done.
    queue_.sync([] {});
}

}  // namespace quillon
