// What refusing a workbook costs whose cell A1 has as many attributes as the member cap lets
// through, its sheet in UTF-8, UTF-16 (little-endian behind its mark) or UTF-7; what reading a
// text file as large as the import takes costs when its rows give few hotwords; and the import
// of the worst shapes the size caps admit, where the work could grow with more than the bytes:
// one multi-line shared string used by every cell, one cell of millions of lines, millions of
// one-character lines, of breaks, of repeats spelt in other canonically equal ways, and of
// lines that are too long only by their characters. And the shapes a crafted file takes against
// the import's own bookkeeping: lines that all share one std::hash value, an archive of a
// million entries, one whose entries all point at one heavy local header, and letters under
// hundreds of combining marks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BenchHome.h"
#include "base/Files.h"
#include "base/Text.h"
#include "support/StdHashCollisions.h"
#include "termmemory/HotwordImport.h"
#include "termmemory/XlsxColumnReader.h"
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

// `line` again and again, up to `bytes` at most.
std::string repeated(const std::string& line, std::size_t bytes) {
    std::string out;
    out.reserve(bytes);
    while (out.size() + line.size() <= bytes) out += line;
    return out;
}

// The peak resident memory of the process is the one of the imports from here on: the fixture
// built before may have taken more (Linux resets the peak on "5" in clear_refs).
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident memory since resetPeakResident(), in MiB, as the counter "peak_MiB".
void countPeakResident(benchmark::State& state) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) state.counters["peak_MiB"] = std::stod(line.substr(6)) / 1024;
}

// Imports `path`, which must be read.
void importEach(benchmark::State& state, const std::string& path) {
    resetPeakResident();
    for (auto _ : state) {
        const auto read = HotwordImport::importHotwords(path);
        if (!read.ok()) state.SkipWithError("the file was refused");
        benchmark::DoNotOptimize(read);
    }
    countPeakResident(state);
}

// Imports `path`, which must be refused.
void refuseEach(benchmark::State& state, const std::string& path) {
    resetPeakResident();
    for (auto _ : state) {
        const auto read = HotwordImport::importHotwords(path);
        if (read.ok()) state.SkipWithError("the file was not refused");
        benchmark::DoNotOptimize(read);
    }
    countPeakResident(state);
}

// The lines of the shared string of BM_ImportAStringEveryCellUses and BM_ImportOneCellOfManyLines.
const char* const kCellLines[] = {"a\n", "热词\n", "e\u0301\u2028"};

// Every cell of a sheet as large as the member cap uses shared string 0, 512 short lines.
// Argument: the line (kCellLines).
void BM_ImportAStringEveryCellUses(benchmark::State& state) {
    bench::BenchHome home;
    const std::string line = kCellLines[state.range(0)];
    const std::string strings = "<sst><si><t>" + repeated(line, 512 * line.size()) + "</t></si></sst>";
    const std::string open = "<worksheet><sheetData><row r=\"1\">";
    const std::string close = "</row></sheetData></worksheet>";
    const std::string cells =
        repeated(R"(<c r="A1" t="s"><v>0</v></c>)", XlsxColumnReader::kMaxMemberBytes - open.size() - close.size());
    const std::string path = home.root + "/uses.xlsx";
    if (!test::writeMembers(path,
                            {{"xl/sharedStrings.xml", strings}, {"xl/worksheets/sheet1.xml", open + cells + close}})) {
        state.SkipWithError("could not write the workbook");
        return;
    }
    importEach(state, path);
    state.counters["cells"] = static_cast<double>(cells.size() / 28);
}
BENCHMARK(BM_ImportAStringEveryCellUses)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One cell whose text fills a member: an inline cell (argument 0) or the one shared string a
// cell uses (1), of short lines (kCellLines[0]).
void BM_ImportOneCellOfManyLines(benchmark::State& state) {
    bench::BenchHome home;
    const std::string lines = repeated(kCellLines[0], XlsxColumnReader::kMaxMemberBytes - 200);
    const bool shared = state.range(0) == 1;
    const std::string cell =
        shared ? R"(<c r="A1" t="s"><v>0</v></c>)" : "<c r=\"A1\" t=\"inlineStr\"><is><t>" + lines + "</t></is></c>";
    std::vector<std::pair<std::string, std::string>> members{
        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\">" + cell + "</row></sheetData></worksheet>"}};
    if (shared) members.push_back({"xl/sharedStrings.xml", "<sst><si><t>" + lines + "</t></si></sst>"});
    const std::string path = home.root + "/cell.xlsx";
    if (!test::writeMembers(path, members)) {
        state.SkipWithError("could not write the workbook");
        return;
    }
    importEach(state, path);
}
BENCHMARK(BM_ImportOneCellOfManyLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// `count` spellings of `base` that are all canonically equal: six combining marks of distinct
// classes, in every order (NFC puts them back in one).
std::vector<std::string> spellings(const std::string& base) {
    std::array<std::string, 6> marks{"\u0334", "\u0327", "\u031B", "\u0316", "\u0301", "\u0345"};
    std::sort(marks.begin(), marks.end());
    std::vector<std::string> out;
    do {
        std::string s = base;
        for (const auto& m : marks) s += m;
        out.push_back(s);
    } while (std::next_permutation(marks.begin(), marks.end()));
    return out;
}

// The text of a file as large as the cap, in one shape (the argument):
// 0 one-character lines; 1 two one-character lines by turns; 2 only line feeds; 3 only line
// separators; 4 a letter and its decomposed form by turns; 5 720 canonically equal spellings
// of each of 1,000 hotwords, more than the import notes; 6 distinct lines of 100 letters with
// an accent each, too long only by their characters; 7 lines of commas.
std::string shapedText(int shape) {
    const std::size_t cap = HotwordImport::kMaxTextFileBytes;
    switch (shape) {
        case 0: return repeated("a\n", cap);
        case 1: return repeated("a\nb\n", cap);
        case 2: return std::string(cap, '\n');
        case 3: return repeated("\u2028", cap);
        case 4: return repeated("\u00E9\ne\u0301\n", cap);
        case 5: {
            std::string text;
            for (int base = 0; text.size() < cap - 64; ++base)
                for (const auto& s : spellings("词" + std::to_string(base % 1000)))
                    if (text.size() + s.size() < cap) text += s + "\n";
            return text;
        }
        case 6: {
            std::string text;
            for (std::size_t i = 0; text.size() < cap - 400; ++i) {
                text += std::to_string(i);
                for (int c = 0; c < 100; ++c) text += "e\u0301";
                text += "\n";
            }
            return text;
        }
        default: return repeated(",,,\n", cap);
    }
}

void BM_ReadATextFileOfOneShape(benchmark::State& state) {
    bench::BenchHome home;
    const std::string path = home.root + "/shape.txt";
    if (!files::writeFileAtomic(path, shapedText(static_cast<int>(state.range(0))))) {
        state.SkipWithError("could not write the file");
        return;
    }
    importEach(state, path);
}
BENCHMARK(BM_ReadATextFileOfOneShape)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// Lines of 136 bytes that all share one std::hash value, each too long only by its characters,
// as many as the cap of a text file or a member lets in: a CSV file (argument 0), one inline
// cell (1), or the one shared string a cell uses (2). Built here: the collisions are those of
// the standard library this runs with.
void BM_ImportLinesOfOneStdHash(benchmark::State& state) {
    bench::BenchHome home;
    const int where = static_cast<int>(state.range(0));
    const auto colliding = test::stdHashCollidingLines(std::size_t{1} << 16, 17);
    const std::size_t hash = std::hash<std::string_view>()(colliding.front());
    std::string lines;
    std::size_t count = 0;
    for (const auto& line : colliding) {
        if (lines.size() + line.size() + 1 > HotwordImport::kMaxTextFileBytes - 200) break;
        if (std::hash<std::string_view>()(line) != hash) {
            state.SkipWithError("the lines do not share their hash");
            return;
        }
        lines += line + "\n";
        ++count;
    }
    std::string path = home.root + "/colliding.csv";
    bool written = false;
    if (where == 0) {
        written = files::writeFileAtomic(path, lines);
    } else {
        path = home.root + "/colliding.xlsx";
        const std::string open = "<worksheet><sheetData><row r=\"1\">";
        const std::string close = "</row></sheetData></worksheet>";
        written =
            where == 1
                ? test::writeMembers(path, {{"xl/worksheets/sheet1.xml", open + "<c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                                                             lines + "</t></is></c>" + close}})
                : test::writeMembers(path,
                                     {{"xl/sharedStrings.xml", "<sst><si><t>" + lines + "</t></si></sst>"},
                                      {"xl/worksheets/sheet1.xml", open + R"(<c r="A1" t="s"><v>0</v></c>)" + close}});
    }
    if (!written) {
        state.SkipWithError("could not write the file");
        return;
    }
    importEach(state, path);
    state.counters["lines"] = static_cast<double>(count);
    state.counters["file_KiB"] = static_cast<double>(files::readFile(path).bytes.size()) / 1024;
}
BENCHMARK(BM_ImportLinesOfOneStdHash)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// An archive of empty entries (the argument: how many), in the ZIP64 form past 65,535 of them.
// Nothing in it is read, or it is refused: either way what it costs is the archive's directory.
void BM_ImportAnArchiveOfManyEntries(benchmark::State& state) {
    bench::BenchHome home;
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string path = home.root + "/entries.xlsx";
    if (!test::writeEmptyEntriesArchive(path, count, {.zip64 = count > 0xFFFF})) {
        state.SkipWithError("could not write the archive");
        return;
    }
    bool refused = false;
    resetPeakResident();
    for (auto _ : state) {
        const auto read = HotwordImport::importHotwords(path);
        refused = !read.ok();
        benchmark::DoNotOptimize(read);
    }
    countPeakResident(state);
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["archive_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024 * 1024);
}
BENCHMARK(BM_ImportAnArchiveOfManyEntries)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// 600,000 empty entries (55 MB) in the ZIP64 form whose classic end record claims one entry and stands
// at the first place libzip looks for it, 65,558 bytes from the end: read without its locator it
// is an archive of one entry.
void BM_ImportAnArchiveEndingWhereLibzipFirstLooks(benchmark::State& state) {
    bench::BenchHome home;
    const std::string path = home.root + "/edge.xlsx";
    if (!test::writeEmptyEntriesArchive(path, 600'000,
                                        {.zip64 = true, .classicClaimsOneEntry = true, .trailingBytes = 65'558 - 22})) {
        state.SkipWithError("could not write the archive");
        return;
    }
    refuseEach(state, path);
}
BENCHMARK(BM_ImportAnArchiveEndingWhereLibzipFirstLooks)->Unit(benchmark::kMillisecond);

// A sheet and as many entries as the argument (9,999 is all the entry bound lets in), all pointing
// at one local header of 64 KiB of empty extra fields: checking each entry against its header
// would read and parse that header each time.
void BM_ImportAnArchiveOfSharedHeaders(benchmark::State& state) {
    bench::BenchHome home;
    const std::string path = home.root + "/shared.xlsx";
    const std::string sheet =
        R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>澜湾塔</t></is></c></row></sheetData></worksheet>)";
    if (!test::writeSharedHeaderWorkbook(path, sheet, static_cast<std::size_t>(state.range(0)), 0xFFFC, false)) {
        state.SkipWithError("could not write the archive");
        return;
    }
    bool read = false;
    resetPeakResident();
    for (auto _ : state) {
        const auto imported = HotwordImport::importHotwords(path);
        read = imported.ok() && imported->terms.size() == 1;
        benchmark::DoNotOptimize(imported);
    }
    countPeakResident(state);
    state.counters["read"] = read ? 1 : 0;
}
BENCHMARK(BM_ImportAnArchiveOfSharedHeaders)->Arg(1'000)->Arg(9'999)->Unit(benchmark::kMillisecond);

// Lines of one letter under 510 combining marks of two classes, the higher class first (out of
// canonical order), up to `bytes`: distinct spellings of distinct characters (argument 0, a
// text file as large as the cap), or 256 canonically equal spellings of each of 16 (argument 1,
// half of it).
std::string markRunsText(bool fewWords, std::size_t bytes) {
    const std::string above = "\u0301";  // class 230
    const std::string below = "\u0316";  // class 220
    std::string text;
    for (std::size_t i = 0;; ++i) {
        std::string line(1, static_cast<char>('a' + i % (fewWords ? 16 : 26)));
        if (fewWords) {
            const std::size_t t = (i / 16) % 256;
            for (std::size_t m = 0; m < 255 - t; ++m) line += below;
            for (std::size_t m = 0; m < 255; ++m) line += above;
            for (std::size_t m = 0; m < t; ++m) line += below;
        } else {
            const std::size_t k = (i / 26) % 511;
            for (std::size_t m = 0; m < k; ++m) line += above;
            for (std::size_t m = k; m < 510; ++m) line += below;
        }
        if (text.size() + line.size() + 1 > bytes) return text;
        text += line + "\n";
    }
}

void BM_ImportRunsOfMarks(benchmark::State& state) {
    bench::BenchHome home;
    const bool fewWords = state.range(0) == 1;
    const std::string path = home.root + "/marks.txt";
    if (!files::writeFileAtomic(path, markRunsText(fewWords, HotwordImport::kMaxTextFileBytes / (fewWords ? 2 : 1)))) {
        state.SkipWithError("could not write the file");
        return;
    }
    std::size_t kept = 0;
    resetPeakResident();
    for (auto _ : state) {
        const auto read = HotwordImport::importHotwords(path);
        if (!read.ok()) state.SkipWithError("the file was refused");
        kept = read.ok() ? read->terms.size() : 0;
        benchmark::DoNotOptimize(read);
    }
    countPeakResident(state);
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_ImportRunsOfMarks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A part as large as the member cap holding as many distinct names as fit, which the parser
// keeps in a table whose cost per name grows past some thousands. Argument: where they are
// (0 empty elements in a string item, 1 empty elements after the cell in the sheet, 2 attribute
// names 60 to an element after the cell). Refused: what that costs is the reading up to the bound.
void BM_ImportAPartOfManyNames(benchmark::State& state) {
    bench::BenchHome home;
    const auto where = state.range(0);
    const std::string path = home.root + "/names.xlsx";
    const std::string cell = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>澜湾塔</t></is></c></row>)";
    const std::string open = "<worksheet><sheetData>";
    const std::string close = "</sheetData></worksheet>";
    // As many names as fit in the member cap: the longest of them take 9 bytes as elements, 12
    // as attributes, with the element around each 60 of them.
    const std::size_t room = XlsxColumnReader::kMaxMemberBytes - 200;
    bool written = false;
    if (where == 0) {
        written = test::writeMembers(
            path,
            {{"xl/sharedStrings.xml", "<sst><si><t>澜湾塔</t>" + test::distinctElementNames(room / 10) + "</si></sst>"},
             {"xl/worksheets/sheet1.xml", open + R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)" + close}});
    } else {
        const std::string names =
            where == 1 ? test::distinctElementNames(room / 10) : test::distinctAttributeNames(room / 13, 60);
        written = test::writeMembers(path, {{"xl/worksheets/sheet1.xml", open + cell + names + close}});
    }
    if (!written) {
        state.SkipWithError("could not write the workbook");
        return;
    }
    refuseEach(state, path);
    state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024;
}
BENCHMARK(BM_ImportAPartOfManyNames)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A string item of as many small nodes between two tags as the member cap lets in, which a
// reader that keeps the nodes it has not passed yet would hold all at once. Argument: the nodes
// (0 a letter and an empty comment in a text run, 1 empty comments after the run, 2 a letter and
// a comment in a run of the sheet's inline cell). Read: 0 and 2 give one line too long, 1 the hotword "a".
void BM_ImportNodesBetweenTwoTags(benchmark::State& state) {
    bench::BenchHome home;
    const auto shape = state.range(0);
    const std::string path = home.root + "/nodes.xlsx";
    const std::size_t room = XlsxColumnReader::kMaxMemberBytes - 200;
    const std::string sharedCell =
        R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>)";
    bool written = false;
    if (shape == 0) {
        written = test::writeMembers(
            path,
            {{"xl/sharedStrings.xml", "<sst><si><t>" + test::repeatedPiece("a<!---->", room / 8) + "</t></si></sst>"},
             {"xl/worksheets/sheet1.xml", sharedCell}});
    } else if (shape == 1) {
        written = test::writeMembers(
            path,
            {{"xl/sharedStrings.xml", "<sst><si><t>a</t>" + test::repeatedPiece("<!---->", room / 7) + "</si></sst>"},
             {"xl/worksheets/sheet1.xml", sharedCell}});
    } else {
        written = test::writeMembers(
            path, {{"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)" +
                                                    test::repeatedPiece("a<!---->", room / 8) +
                                                    "</t></is></c></row></sheetData></worksheet>"}});
    }
    if (!written) {
        state.SkipWithError("could not write the workbook");
        return;
    }
    importEach(state, path);
    state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024;
}
BENCHMARK(BM_ImportNodesBetweenTwoTags)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon
