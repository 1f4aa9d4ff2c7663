/*
 * Adds up usage counts and timing sums in one published Metrics value and saves it after each
 * recorded event. The record methods run on the main thread: they apply one or more small edits
 * through change, then save once. The OnMain variants queue the same calls through onMain. A sum
 * means something only beside its sample count, so recordLatency and recordStartup raise both in
 * the same call. At load, counters left by a locked run are added to the sealed ones.
 */
#include "storage/MetricsStore.h"

#include <algorithm>
#include <limits>

#include "base/Dispatch.h"
#include "base/Json.h"
#include "storage/DataDirectory.h"

namespace quillon {
namespace {

// Nothing comes back only when neither side was ever measured; 5 and nothing gives 5. This keeps
// "never measured" distinct from a measured 0.
std::optional<std::int64_t> sumOptional(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    if (!a && !b) return std::nullopt;
    return saturatingAdd(a.value_or(0), b.value_or(0));
}

}  // namespace

Metrics Metrics::fromJson(const Json& j) {
    json::requireObject(j, "metrics");
    Metrics m;
    m.calls = json::requireInt64(j, "calls");
    m.promptTokens = json::requireInt64(j, "promptTokens");
    m.cachedTokens = json::requireInt64(j, "cachedTokens");
    m.completionTokens = json::requireInt64(j, "completionTokens");
    m.shortLocal = json::requireInt64(j, "shortLocal");
    m.shortTimeout = json::requireInt64(j, "shortTimeout");
    m.offlineScans = json::requireInt64(j, "offlineScans");
    m.latSamples = json::requireInt64(j, "latSamples");
    m.asrMsSum = json::requireInt64(j, "asrMsSum");
    m.prepMsSum = json::requireInt64(j, "prepMsSum");
    m.firstMsSum = json::requireInt64(j, "firstMsSum");
    m.llmMsSum = json::requireInt64(j, "llmMsSum");
    m.totalMsSum = json::requireInt64(j, "totalMsSum");
    m.unfaithful = json::requireInt64(j, "unfaithful");
    // These three may be absent from the document, while a missing counter above fails the whole
    // decode. Absent stays absent here, and toJson omits the key again.
    m.startupSamples = json::optionalInt64(j, "startupSamples");
    m.indicatorMsSum = json::optionalInt64(j, "indicatorMsSum");
    m.microphoneMsSum = json::optionalInt64(j, "microphoneMsSum");
    return m;
}

Json Metrics::toJson() const {
    Json j = Json::object();
    j["calls"] = calls;
    j["promptTokens"] = promptTokens;
    j["cachedTokens"] = cachedTokens;
    j["completionTokens"] = completionTokens;
    j["shortLocal"] = shortLocal;
    j["shortTimeout"] = shortTimeout;
    j["offlineScans"] = offlineScans;
    j["latSamples"] = latSamples;
    j["asrMsSum"] = asrMsSum;
    j["prepMsSum"] = prepMsSum;
    j["firstMsSum"] = firstMsSum;
    j["llmMsSum"] = llmMsSum;
    j["totalMsSum"] = totalMsSum;
    j["unfaithful"] = unfaithful;
    if (startupSamples) j["startupSamples"] = *startupSamples;
    if (indicatorMsSum) j["indicatorMsSum"] = *indicatorMsSum;
    if (microphoneMsSum) j["microphoneMsSum"] = *microphoneMsSum;
    return j;
}

MetricsStore::MetricsStore(std::string path) : file_(std::move(path)) {
    m.set(file_.loadState(Metrics{}, Metrics::fromJson, mergeLockedRun));
    // Counters add up, so merging one side file twice would inflate them: 10 sealed plus 3 gives
    // 13, a second pass 16. Saving at once writes the total and lets the sealed file retire the
    // side file.
    if (file_.mergePending()) save();
}

void MetricsStore::mergeLockedRun(Metrics& sealed, Metrics&& lockedRun) {
    // A counter added to Metrics must also be listed here, or a locked run's share of it is lost
    // at the merge. The optional fields need a loop of their own because their member pointers
    // have another type.
    for (auto field : {&Metrics::calls, &Metrics::promptTokens, &Metrics::cachedTokens, &Metrics::completionTokens,
                       &Metrics::shortLocal, &Metrics::shortTimeout, &Metrics::offlineScans, &Metrics::latSamples,
                       &Metrics::asrMsSum, &Metrics::prepMsSum, &Metrics::firstMsSum, &Metrics::llmMsSum,
                       &Metrics::totalMsSum, &Metrics::unfaithful})
        sealed.*field = saturatingAdd(sealed.*field, lockedRun.*field);
    for (auto field : {&Metrics::startupSamples, &Metrics::indicatorMsSum, &Metrics::microphoneMsSum})
        sealed.*field = sumOptional(sealed.*field, lockedRun.*field);
}

std::shared_ptr<MetricsStore> MetricsStore::makeShared() {
    return std::make_shared<MetricsStore>(dataFilePath("metrics.json"));
}

// Each field changes as a publication of its own, in the order of the arguments.
void MetricsStore::change(const std::function<void(Metrics&)>& edit) {
    // The edit works on a copy, so the published value changes only through set, and an edit that
    // throws leaves it as it was.
    Metrics next = m.get();
    edit(next);
    m.set(std::move(next));
}

void MetricsStore::recordLatency(std::int64_t asrMs, std::int64_t prepMs, std::int64_t llmMs, std::int64_t totalMs) {
    assertMainThread();
    // The count rises before the sums, so between publications an observer can see them out of
    // step: with 4 samples and 800 ms in total, a new 300 ms shows as 5 and 800 before it becomes
    // 5 and 1100.
    change([](Metrics& x) { x.latSamples = saturatingAdd(x.latSamples, 1); });
    change([&](Metrics& x) { x.asrMsSum = saturatingAdd(x.asrMsSum, asrMs); });
    change([&](Metrics& x) { x.prepMsSum = saturatingAdd(x.prepMsSum, prepMs); });
    change([&](Metrics& x) { x.llmMsSum = saturatingAdd(x.llmMsSum, llmMs); });
    change([&](Metrics& x) { x.totalMsSum = saturatingAdd(x.totalMsSum, totalMs); });
    // Saving once after the last edit means that the file receives the complete sample and none of
    // the steps between.
    save();
}

void MetricsStore::recordStartup(std::int64_t indicatorMs, std::int64_t microphoneMs) {
    assertMainThread();
    // The first recorded start turns the absent count into 1.
    change([](Metrics& x) { x.startupSamples = saturatingAdd(x.startupSamples.value_or(0), 1); });
    change([&](Metrics& x) {
        // A negative time adds nothing, yet its sample still counts. On an absent sum, -5 makes
        // the field present with 0.
        x.indicatorMsSum = saturatingAdd(x.indicatorMsSum.value_or(0), std::max<std::int64_t>(indicatorMs, 0));
    });
    change([&](Metrics& x) {
        x.microphoneMsSum = saturatingAdd(x.microphoneMsSum.value_or(0), std::max<std::int64_t>(microphoneMs, 0));
    });
    save();
}

void MetricsStore::recordShortLocal() {
    assertMainThread();
    change([](Metrics& x) { x.shortLocal = saturatingAdd(x.shortLocal, 1); });
    save();
}

void MetricsStore::recordOfflineScan() {
    assertMainThread();
    change([](Metrics& x) { x.offlineScans = saturatingAdd(x.offlineScans, 1); });
    save();
}

void MetricsStore::onMain(std::function<void(MetricsStore&)> operation) {
    // The task keeps a weak reference, so an operation still queued when the store is destroyed
    // does nothing.
    std::weak_ptr<MetricsStore> weak = weak_from_this();
    MainQueue::shared().post([weak, operation = std::move(operation)] {
        if (auto self = weak.lock()) operation(*self);
    });
}

void MetricsStore::recordStartupOnMain(std::int64_t indicatorMs, std::int64_t microphoneMs) {
    // The times are captured by value because this call has usually returned before the main queue
    // runs the operation.
    onMain([indicatorMs, microphoneMs](MetricsStore& s) { s.recordStartup(indicatorMs, microphoneMs); });
}

void MetricsStore::recordShortLocalOnMain() {
    onMain([](MetricsStore& s) { s.recordShortLocal(); });
}

void MetricsStore::recordOfflineScanOnMain() {
    onMain([](MetricsStore& s) { s.recordOfflineScan(); });
}

void MetricsStore::save() {
    file_.saveLogged(m->toJson());
}

}  // namespace quillon
