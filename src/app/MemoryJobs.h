#pragma once
// The background memory jobs: while the user is signed in, the dictation history is turned
// into knowledge entities, project cards and one digest per day, first 20 s after the start
// and then every 600 s. The application delegate owns one instance, starts it at launch or
// sign-in and stops it at sign-out.
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "storage/Config.h"
#include "storage/HistoryEntry.h"

namespace quillon {

class PolishTransport;
class RepeatingTimer;

class MemoryJobs {
public:
    static constexpr Millis kFirstRunDelay{20'000};
    static constexpr Millis kPeriod{600'000};
    static constexpr std::size_t kMaxEntityEntries = 30;
    static constexpr double kCardsWindowSeconds = 1'209'600;
    static constexpr std::size_t kMaxCardEntries = 80;
    static constexpr std::size_t kMaxDigestEntries = 40;
    static constexpr std::size_t kMinEntries = 2;
    static constexpr std::size_t kJoinLimit = 8000;
    static constexpr double kDigestRenewSeconds = 14'400;

    struct Dependencies {
        // The configuration a job's Pipeline is built from; asked on the main thread.
        std::function<Config()> config;
        std::shared_ptr<PolishTransport> transport;
        // Hears every transport error (the signed-in session's expiry handler).
        std::function<void(std::exception_ptr)> onTransportError;
    };

    explicit MemoryJobs(Dependencies dependencies);
    ~MemoryJobs();
    MemoryJobs(const MemoryJobs&) = delete;
    MemoryJobs& operator=(const MemoryJobs&) = delete;

    // Main thread: one run 20 s from now, then one at every tick of a 600 s timer. A timer
    // held before is stopped and replaced.
    void startKnowledgeTimer();
    // Main thread: stops and drops the timer (sign-out). A first run already scheduled still runs.
    void stopKnowledgeTimer();
    // Main thread: whether the timer exists.
    bool hasKnowledgeTimer() const;

    // Any thread: true from when a run is queued until it has finished.
    bool isRunInProgress() const;
    // Any thread: whether the first run of the process has refreshed the project cards.
    bool rebuiltCards() const;

    // The jobs themselves, on a worker thread (never the main thread: they wait for it).
    void runKnowledgeJobs();
    void skipLegacyEditQueue();
    void refreshMemoryCards();
    void generateDailyDigest();
    // Main thread: whether today's digest should be made from `todayEntries`.
    bool needsDailyDigest(const std::vector<HistoryEntry>& todayEntries) const;

    // The lines joined by line feeds while their characters (line feeds not counted) stay
    // within `limit`; stops at the first line that would exceed it. Pure.
    static std::string joinedLines(const std::vector<std::string>& lines, std::size_t limit);

private:
    struct State;
    static bool needsDailyDigestOf(const std::vector<HistoryEntry>& todayEntries);

    std::shared_ptr<State> state_;
    std::unique_ptr<RepeatingTimer> knowledgeTimer_;
};

}  // namespace quillon
