// The home page's figures over a history of 10,000 entries (what one store change costs).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "BenchHome.h"
#include "base/Files.h"
#include "storage/DigestStore.h"
#include "storage/HistoryStore.h"
#include "ui/HomeView.h"

namespace {

using namespace quillon;

constexpr int kEntries = 10'000;

// kEntries entries, one a minute back from now, of about 40 characters each; every tenth a
// quick answer, the apps in rotation. `round` makes every text new.
std::string historyText(int round = 0) {
    std::vector<HistoryEntry> entries;
    entries.reserve(kEntries);
    const Date now = Date::now();
    const char* apps[] = {"微信", "备忘录", "Mail", "Slack", "飞书"};
    for (int i = 0; i < kEntries; ++i) {
        HistoryEntry e;
        e.id = Uuid::random();
        e.date = now.adding(-60.0 * i);
        e.raw = "明天上午十点和设计团队过一遍首页改版 " + std::to_string(i);
        e.text =
            "明天上午十点和设计团队过一遍首页改版，记得带上数据👍。" + std::to_string(round) + "-" + std::to_string(i);
        e.app = apps[i % 5];
        e.duration = 6.5;
        e.kind = i % 10 == 0 ? HistoryKind::quickQA : HistoryKind::dictation;
        entries.push_back(std::move(e));
    }
    return encodeHistoryText(entries);
}

std::unique_ptr<HistoryStore> openHistory(int round) {
    if (!files::writeFileAtomic(dataFilePath("history.json"), historyText(round))) std::abort();
    return std::make_unique<HistoryStore>(dataFilePath("history.json"), [] { return std::optional<std::int64_t>(); });
}

// The page opened over a history whose texts were never counted.
void BM_HomeFiguresFirstOpen(benchmark::State& state) {
    bench::BenchHome home;
    ensureDataDirectory();
    DigestStore digest(dataFilePath("digest.json"));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto history = openHistory(++round);
        state.ResumeTiming();
        benchmark::DoNotOptimize(HomeView::compute(*history, digest));
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_HomeFiguresFirstOpen)->Unit(benchmark::kMillisecond)->Iterations(30);

// Figures again after a store change (the texts were counted before).
void BM_HomeFiguresAfterAChange(benchmark::State& state) {
    bench::BenchHome home;
    ensureDataDirectory();
    DigestStore digest(dataFilePath("digest.json"));
    auto history = openHistory(0);
    benchmark::DoNotOptimize(HomeView::compute(*history, digest));
    for (auto _ : state) benchmark::DoNotOptimize(HomeView::compute(*history, digest));
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_HomeFiguresAfterAChange)->Unit(benchmark::kMillisecond);

}  // namespace
