#pragma once
// Usage and latency counters ("metrics.json", sealed): sums with their sample counts.
// Main thread; other threads use the ...OnMain variants.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/JsonFwd.h"
#include "base/Observable.h"
#include "base/Saturating.h"
#include "base/SharedInstance.h"
#include "storage/SealedFile.h"

namespace quillon {

struct Metrics {
    std::int64_t calls = 0;
    std::int64_t promptTokens = 0;
    std::int64_t cachedTokens = 0;
    std::int64_t completionTokens = 0;
    std::int64_t shortLocal = 0;
    std::int64_t shortTimeout = 0;
    std::int64_t offlineScans = 0;
    std::int64_t latSamples = 0;
    std::int64_t asrMsSum = 0;
    std::int64_t prepMsSum = 0;
    std::int64_t firstMsSum = 0;
    std::int64_t llmMsSum = 0;
    std::int64_t totalMsSum = 0;
    std::int64_t unfaithful = 0;
    std::optional<std::int64_t> startupSamples;
    std::optional<std::int64_t> indicatorMsSum;
    std::optional<std::int64_t> microphoneMsSum;

    static Metrics fromJson(const Json& j);  // throws DecodeError
    Json toJson() const;
    bool operator==(const Metrics&) const = default;
};

class MetricsStore : public SharedInstance<MetricsStore>, public std::enable_shared_from_this<MetricsStore> {
public:
    explicit MetricsStore(std::string path);

    static std::shared_ptr<MetricsStore> makeShared();

    Published<Metrics, MetricsStore> m;

    const std::string& filePath() const { return file_.path(); }

    // Main thread; each saves at once. Sums saturate at the 64-bit limits.
    void recordLatency(std::int64_t asrMs, std::int64_t prepMs, std::int64_t llmMs, std::int64_t totalMs);
    // Negative times count as 0.
    void recordStartup(std::int64_t indicatorMs, std::int64_t microphoneMs);
    void recordShortLocal();
    void recordOfflineScan();

    // Any thread: schedule the operation on the main queue and return.
    void recordStartupOnMain(std::int64_t indicatorMs, std::int64_t microphoneMs);
    void recordShortLocalOnMain();
    void recordOfflineScanOnMain();

    // A locked run's counters are added to the sealed ones.
    static void mergeLockedRun(Metrics& sealed, Metrics&& lockedRun);

private:
    void onMain(std::function<void(MetricsStore&)> operation);
    void change(const std::function<void(Metrics&)>& edit);
    // Writes the whole state; a failure is logged by the file.
    void save();

    SealedFile file_;
};

}  // namespace quillon
