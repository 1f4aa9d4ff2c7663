// The history page opened over 10,000 dictations (model build, first layout and paint,
// offscreen) and 5,000 terms imported from a workbook through the hotwords page (one write).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchHome.h"
#include "base/Files.h"
#include "storage/HistoryEntry.h"
#include "storage/HistoryStore.h"
#include "termmemory/DictionaryStore.h"
#include "ui/DictionaryView.h"
#include "ui/HistoryView.h"
#include "ui/TestWorkbook.h"
#include "ui/widgets/HistoryPage.h"

namespace {

using namespace quillon;

// 10,000 dictations a few minutes apart over about a month, newest first.
std::vector<HistoryEntry> tenThousandDictations() {
    std::vector<HistoryEntry> entries;
    const Date now = Date::now();
    for (int i = 0; i < 10'000; ++i) {
        HistoryEntry e;
        e.id = Uuid::random();
        e.date = now.adding(-260.0 * i);
        e.raw = "下午三点和澜湾塔项目组开会，记得带上预算表 " + std::to_string(i);
        e.text = "下午三点和澜湾塔项目组开会，记得带上预算表和上周的会议纪要。" + std::to_string(i);
        e.app = i % 3 ? "微信" : "飞书";
        e.duration = 4.5;
        e.kind = HistoryKind::dictation;
        entries.push_back(std::move(e));
    }
    return entries;
}

void BM_OpenHistoryPage(benchmark::State& state) {
    bench::BenchHome home;
    if (!files::ensureDirectory(dataDirectoryPath()) ||
        !files::writeFileAtomic(dataFilePath("history.json"), encodeHistoryText(tenThousandDictations()))) {
        state.SkipWithError("could not write the history");
        return;
    }
    HistoryStore::resetSharedForTesting();
    HistoryStore::shared();  // loading the store is not the page's work
    for (auto _ : state) {
        auto page = std::make_unique<ui::widgets::HistoryPage>(std::make_unique<HistoryView>());
        page->resize(860, 720);
        benchmark::DoNotOptimize(page->grab());
    }
    HistoryStore::resetSharedForTesting();
    DictionaryStore::resetSharedForTesting();
}
BENCHMARK(BM_OpenHistoryPage)->Unit(benchmark::kMillisecond);

void BM_ImportFiveThousandTerms(benchmark::State& state) {
    bench::BenchHome home;
    std::vector<std::string> terms{"热词"};
    for (int i = 0; i < 5'000; ++i) terms.push_back("专业术语" + std::to_string(i));
    const std::string workbook = home.root + "/terms.xlsx";
    if (!test::writeWorkbook(workbook, terms)) {
        state.SkipWithError("could not write the workbook");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        DictionaryStore::resetSharedForTesting();
        std::remove(dataFilePath("dictionary.json").c_str());
        DictionaryView view;
        state.ResumeTiming();
        const PageNotice notice = view.importHotwordFile(workbook);
        benchmark::DoNotOptimize(notice);
        if (view.manualWords().size() != 5'000) state.SkipWithError("not every term was added");
    }
    DictionaryStore::resetSharedForTesting();
}
BENCHMARK(BM_ImportFiveThousandTerms)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
