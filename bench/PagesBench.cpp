// The history page opened over 10,000 dictations (model build, first layout and paint,
// offscreen), 5,000 terms imported from a workbook through the hotwords page (one write), a
// quick answer of one 1 MiB line opened on its page, and the memory a workbook of 2,000 cells
// pointing at one 1 MiB shared string costs its import.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchHome.h"
#include "BenchMain.h"
#include "base/Files.h"
#include "base/ProcessExit.h"
#include "storage/HistoryEntry.h"
#include "storage/HistoryStore.h"
#include "termmemory/DictionaryStore.h"
#include "termmemory/HotwordImport.h"
#include "ui/DictionaryView.h"
#include "ui/HistoryView.h"
#include "ui/QuickQAView.h"
#include "ui/TestWorkbook.h"
#include "ui/widgets/HistoryPage.h"
#include "ui/widgets/QuickQAPage.h"

namespace {

using namespace quillon;

// 10,000 dictations a few minutes apart over about a month, newest first.
std::vector<HistoryEntry> tenThousandDictations() {
    std::vector<HistoryEntry> entries;
    const Date now = Date::now();
    for (int i = 0; i < 10'000; ++i) {
        HistoryEntry e;
        e.id = Uuid::random();
        // 260 seconds per step: entry 1 lies 260 s back and entry 9,999 lies 2,599,740 s back,
        // about 30 days. The minus sign is what puts the newest first.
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
    // The directory has to exist before the file can be written; `||` stops at the first step that
    // fails.
    if (!files::ensureDirectory(dataDirectoryPath()) ||
        !files::writeFileAtomic(dataFilePath("history.json"), encodeHistoryText(tenThousandDictations()))) {
        state.SkipWithError("could not write the history");
        return;
    }
    // The library may call this function several times while it settles the iteration count.
    // Dropping the shared store makes the next shared() load the history just written.
    HistoryStore::resetSharedForTesting();
    HistoryStore::shared();  // loading the store is not the page's work
    for (auto _ : state) {
        auto page = std::make_unique<ui::widgets::HistoryPage>(std::make_unique<HistoryView>());
        page->resize(860, 720);
        // grab() renders the widget into a pixmap without showing it, which forces the pending
        // layout and paint into the measured time. The page is destroyed at the end of each pass,
        // so that is timed too.
        benchmark::DoNotOptimize(page->grab());
    }
    // Runs while `home` still exists, so neither shared store is carried from this home into the
    // next benchmark.
    HistoryStore::resetSharedForTesting();
    DictionaryStore::resetSharedForTesting();
}
BENCHMARK(BM_OpenHistoryPage)->Unit(benchmark::kMillisecond);

void BM_ImportFiveThousandTerms(benchmark::State& state) {
    bench::BenchHome home;
    // The first cell is the column's heading. The workbook thus holds 5,001 strings, of which
    // 5,000 are expected back as words.
    std::vector<std::string> terms{"热词"};
    for (int i = 0; i < 5'000; ++i) terms.push_back("专业术语" + std::to_string(i));
    const std::string workbook = home.root + "/terms.xlsx";
    if (!test::writeWorkbook(workbook, terms)) {
        state.SkipWithError("could not write the workbook");
        return;
    }
    for (auto _ : state) {
        // Each pass has to start from an empty dictionary, or the second would import terms that
        // are already there. The store is dropped and its file removed before the view is built,
        // all with the clock stopped.
        state.PauseTiming();
        DictionaryStore::resetSharedForTesting();
        std::remove(dataFilePath("dictionary.json").c_str());
        DictionaryView view;
        state.ResumeTiming();
        std::optional<PageNotice> notice;
        view.importHotwordFile(workbook, [&](PageNotice n) { notice = std::move(n); });
        // The import reports through the callback, so the loop is turned until `notice` is filled,
        // with 60,000 ms as the limit.
        home.loop->runUntil([&] { return notice.has_value(); }, Millis{60000});
        benchmark::DoNotOptimize(notice);
        // An import that came up short would look fast; the count turns it into an error instead
        // of a timing.
        if (view.manualWords().size() != 5'000) state.SkipWithError("not every term was added");
    }
    DictionaryStore::resetSharedForTesting();
}
BENCHMARK(BM_ImportFiveThousandTerms)->Unit(benchmark::kMillisecond);

// The detail of a quick answer of 1 MiB: page, layout, paint. Argument 0: one unbroken line;
// 1: short lines (the most line widgets the page makes).
void BM_OpenOneMegabyteAnswer(benchmark::State& state) {
    bench::BenchHome home;
    HistoryEntry e;
    e.id = Uuid::random();
    e.date = Date::now();
    e.raw = "很长的回答";
    // In the second form each line is numbered by the byte offset at which it starts: the first is
    // 32 bytes long, so the labels run 0, 32, 65. The last line may carry the text slightly past 1
    // MiB.
    if (state.range(0) == 0) {
        e.text = std::string(1024 * 1024, 'x');
    } else {
        while (e.text.size() < 1024 * 1024) e.text += "第" + std::to_string(e.text.size()) + "行，一句普通的话。\n";
    }
    e.kind = HistoryKind::quickQA;
    if (!files::ensureDirectory(dataDirectoryPath()) ||
        !files::writeFileAtomic(dataFilePath("history.json"), encodeHistoryText({e}))) {
        state.SkipWithError("could not write the history");
        return;
    }
    HistoryStore::resetSharedForTesting();
    const HistoryEntry stored = HistoryStore::shared().entries.get().front();
    for (auto _ : state) {
        auto view = QuickQAView::overSharedStores();
        // Taken before the move below. Moving the unique_ptr hands over ownership but leaves the
        // object where it is, so the reference holds as long as the page keeps the view.
        QuickQAView& model = *view;
        auto page = std::make_unique<ui::widgets::QuickQAPage>(std::move(view));
        page->resize(860, 720);
        // Selected before grab(), so that the picture includes the answer's detail.
        model.select(stored);
        benchmark::DoNotOptimize(page->grab());
    }
    HistoryStore::resetSharedForTesting();
}
BENCHMARK(BM_OpenOneMegabyteAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Resident memory now and at its peak since the last reset, in kB (/proc/self/status).
std::pair<long, long> residentKilobytes() {
    const std::string status = files::readFile("/proc/self/status").bytes;
    // strtol skips the blanks after the name and stops at the unit, so "VmRSS:   5120 kB" gives
    // 5120. A field that is not found gives 0.
    const auto field = [&](const char* name) {
        const auto at = status.find(name);
        return at == std::string::npos ? 0L : std::strtol(status.c_str() + at + std::strlen(name), nullptr, 10);
    };
    return {field("VmRSS:"), field("VmHWM:")};
}

// The peak resident memory of the import above what the process held before it.
void BM_ImportTwoThousandCellsOfOneMegabyteString(benchmark::State& state) {
    bench::BenchHome home;
    const std::string huge(1024 * 1024, 'a');
    std::string items = "<si><t>" + huge + "</t></si><si><t>澜湾塔</t></si>";
    std::string rows;
    // Rows 1 to 2000 point at shared string 0, the huge one, and row 2001 at string 1. A separate
    // copy for each cell would take about 2,000 MiB, which the peak would show.
    for (int r = 1; r <= 2001; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>" +
                (r == 2001 ? "1" : "0") + "</v></c></row>";
    const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    const std::string workbook = home.root + "/huge.xlsx";
    if (!test::writeMembers(workbook, {{"xl/sharedStrings.xml", "<sst " + ns + ">" + items + "</sst>"},
                                       {"xl/worksheets/sheet1.xml",
                                        "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>"}})) {
        state.SkipWithError("could not write the workbook");
        return;
    }
    long peakAbove = 0;
    for (auto _ : state) {
        std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");  // "5": the peak starts again from now
        if (reset) {
            std::fputs("5", reset);
            std::fclose(reset);
        }
        // Read after fclose() has flushed the reset to the kernel and just before the import. With
        // 50,000 kB here and a later peak of 53,000 kB, the import counts for 3,000 kB.
        const long before = residentKilobytes().first;
        const auto terms = HotwordImport::importHotwords(workbook);
        benchmark::DoNotOptimize(terms);
        // The largest pass is kept: memory the allocator holds on to can raise `before` in later
        // passes and make their difference smaller.
        peakAbove = std::max(peakAbove, residentKilobytes().second - before);
    }
    state.counters["peak_kB_above_before"] = static_cast<double>(peakAbove);
}
BENCHMARK(BM_ImportTwoThousandCellsOfOneMegabyteString)->Unit(benchmark::kMillisecond);

int runInApplication(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Widgets need a living QApplication, and it picks its platform plugin while being
    // constructed, so the variable is set first. A value already in the environment wins, because
    // setenv() is told not to overwrite.
    QApplication app(argc, argv);
    return quillon::bench::runBenchmarks(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    return quillon::runMain(argc, argv, runInApplication);
}
