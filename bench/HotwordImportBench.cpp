// What refusing a workbook costs whose cell A1 has as many attributes as the member cap lets
// through, its sheet in UTF-8, UTF-16 (little-endian behind its mark) or UTF-7; and what reading
// a text file as large as the import takes costs when its rows give few hotwords.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchHome.h"
#include "base/Files.h"
#include "base/Text.h"
#include "termmemory/HotwordImport.h"
#include "ui/TestWorkbook.h"

namespace quillon {
namespace {

// Arguments: the encoding (0 UTF-8, 1 UTF-16, 2 UTF-7) and the attribute count.
void BM_RefuseOneElementOfManyAttributes(benchmark::State& state) {
    bench::BenchHome home;
    const char* const labels[] = {"UTF-8", "UTF-16", "UTF-7"};
    const auto encoding = static_cast<std::size_t>(state.range(0));
    const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + labels[encoding] +
                            "\"?><worksheet><sheetData><row r=\"1\"><c r=\"A1\"" +
                            test::manyAttributes(static_cast<std::size_t>(state.range(1))) +
                            "><v>1</v></c></row></sheetData></worksheet>";
    std::string sheet = xml;  // ASCII: the same bytes in UTF-8 and UTF-7
    if (encoding == 1) {
        sheet = "\xFF\xFE";
        for (const char16_t unit : text::toUtf16(xml)) {
            sheet += static_cast<char>(unit & 0xFF);
            sheet += static_cast<char>(unit >> 8);
        }
    }
    const std::string workbook = home.root + "/wide.xlsx";
    if (!test::writeMembers(workbook, {{"xl/worksheets/sheet1.xml", sheet}})) {
        state.SkipWithError("could not write the workbook");
        return;
    }
    for (auto _ : state) {
        const auto read = HotwordImport::importHotwords(workbook);
        if (read.ok()) state.SkipWithError("the workbook was not refused");
    }
    state.counters["sheet_MiB"] = static_cast<double>(sheet.size()) / (1024 * 1024);
}
BENCHMARK(BM_RefuseOneElementOfManyAttributes)
    ->ArgsProduct({{0, 1, 2}, {50'000, 200'000, 400'000}})
    ->Unit(benchmark::kMillisecond);

// A text file just under the size cap whose lines are all blank, comma-only or repeats of a few
// hotwords, or (argument 1) distinct hotwords past the row bound: every line is cleaned and
// looked up, since only new hotwords count towards the bound.
void BM_ReadATextFileOfFewHotwords(benchmark::State& state) {
    bench::BenchHome home;
    const bool distinct = state.range(0) == 1;
    std::string text;
    const char* const lines[] = {"词7,备注\n", ",,\n", "  \t \n", "澜湾塔\n"};
    for (std::size_t i = 0; text.size() + 32 < HotwordImport::kMaxTextFileBytes; ++i)
        text += distinct ? "词" + std::to_string(i) + "\n" : std::string(lines[i % 4]);
    const std::string path = home.root + "/few.csv";
    if (!files::writeFileAtomic(path, text)) {
        state.SkipWithError("could not write the file");
        return;
    }
    for (auto _ : state) {
        const auto read = HotwordImport::importHotwords(path);
        if (!read.ok()) state.SkipWithError("the file was refused");
    }
    state.counters["file_MiB"] = static_cast<double>(text.size()) / (1024 * 1024);
}
BENCHMARK(BM_ReadATextFileOfFewHotwords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon
