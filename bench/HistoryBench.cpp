// HistoryStore save and load with 10,000 sealed entries.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchHome.h"
#include "base/Files.h"
#include "base/Json.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"
#include "storage/HistoryStore.h"

namespace {

using namespace quillon;

// Both the size of the generated history and the count the load and save benchmarks check for, so
// a changed value carries through to both.
constexpr int kEntries = 10'000;

std::string historyPath() {
    return dataFilePath("history.json");
}

// kEntries dictations of about 60 characters each, newest first.
std::vector<HistoryEntry> makeEntries() {
    std::vector<HistoryEntry> entries;
    entries.reserve(kEntries);
    const Date now = Date::now();
    for (int i = 0; i < kEntries; ++i) {
        HistoryEntry e;
        e.id = Uuid::random();
        // One minute apart: entry 0 is dated now and entry 9,999 is 599,940 seconds earlier, a
        // little under seven days.
        e.date = now.adding(-60.0 * i);
        e.raw = "今天下午三点和产品团队开会讨论语音输入的延迟问题，顺便确认下周的发布计划 " + std::to_string(i);
        e.text = "今天下午三点和产品团队开会，讨论语音输入的延迟问题，并确认下周的发布计划。" + std::to_string(i);
        e.app = i % 3 ? "Notes" : "Mail";
        e.duration = 4.5;
        // BM_HistorySave relies on no entry being a quickQA: clearing that kind must leave the
        // list whole.
        e.kind = HistoryKind::dictation;
        e.sync = SyncMeta::make();
        entries.push_back(std::move(e));
    }
    return entries;
}

// Writes a sealed history of kEntries dictations.
std::size_t writeHistory() {
    // BenchHome creates only the temporary root, so the data directory is prepared before the
    // write.
    ensureDataDirectory();
    const std::string plain = encodeHistoryText(makeEntries());
    const auto sealed = DataCrypto::encrypt(plain);
    if (!sealed || !files::writeFileAtomic(historyPath(), *sealed)) std::abort();
    // The sealed size, not that of the plain text: the throughput figures count bytes as they are
    // on disk.
    return sealed->size();
}

// Gives the store an empty optional instead of a number of days; the benchmarks expect every entry
// to remain, though the oldest are days old.
HistoryStore::RetentionDays noRetention() {
    return [] { return std::optional<std::int64_t>(); };
}

void BM_HistoryLoad(benchmark::State& state) {
    bench::BenchHome home;
    const std::size_t bytes = writeHistory();
    for (auto _ : state) {
        // Built anew in each iteration, so the time covers the store's construction and
        // destruction, while the file is written once beforehand.
        HistoryStore store(historyPath(), noRetention());
        if (store.entries->size() != kEntries) state.SkipWithError("history did not load");
        benchmark::DoNotOptimize(store.entries->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["fileBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond);

// A whole-file save: clearing a kind that has no entries rewrites all 10,000 (encode,
// seal, atomic write with fsync).
void BM_HistorySave(benchmark::State& state) {
    // Declared before the store so that it is destroyed after it: the main loop and the directory
    // outlive the store.
    bench::BenchHome home;
    const std::size_t bytes = writeHistory();
    HistoryStore store(historyPath(), noRetention());
    for (auto _ : state) store.clear(HistoryKind::quickQA);
    // Checked once, outside the timed loop: an entry lost in any iteration would still be missing
    // here.
    if (store.entries->size() != kEntries) state.SkipWithError("entries lost");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// Wall-clock time, since waiting for the disk in fsync uses hardly any CPU time.
BENCHMARK(BM_HistorySave)->Unit(benchmark::kMillisecond)->UseRealTime();

// The steps of one save: encoding (as written now, and through a JSON tree as before),
// sealing, and the atomic write with its fsync.
enum class Step { encode, encodeTree, seal, write };

void BM_HistorySaveStep(benchmark::State& state) {
    bench::BenchHome home;
    ensureDataDirectory();
    // Each step's input is made ahead, so a run times its own step alone.
    const auto entries = makeEntries();
    const std::string plain = encodeHistoryText(entries);
    const std::string sealed = DataCrypto::encrypt(plain).value();
    for (auto _ : state) {
        // The argument is the Step as an integer; a new step needs a case here and an Arg in the
        // registration below.
        switch (static_cast<Step>(state.range(0))) {
            case Step::encode: benchmark::DoNotOptimize(encodeHistoryText(entries)); break;
            case Step::encodeTree: benchmark::DoNotOptimize(json::writeCompact(encodeHistory(entries))); break;
            case Step::seal: benchmark::DoNotOptimize(DataCrypto::encrypt(plain)); break;
            case Step::write:
                if (!files::writeFileAtomic(historyPath(), sealed)) state.SkipWithError("write failed");
                break;
        }
    }
}
BENCHMARK(BM_HistorySaveStep)
    ->ArgName("step")
    ->Arg(static_cast<int>(Step::encode))
    ->Arg(static_cast<int>(Step::encodeTree))
    ->Arg(static_cast<int>(Step::seal))
    ->Arg(static_cast<int>(Step::write))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
