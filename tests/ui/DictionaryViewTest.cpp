// The hotwords page model: the user's own terms, packs, adding and editing, the template and
// the import of a file in one write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sim/SimBundleInfo.h"
#include "platform/sim/SimUrlOpener.h"
#include "support/HangLimit.h"
#include "termmemory/IndustryPacks.h"
#include "ui/DictionaryView.h"
#include "ui/PageFixture.h"
#include "ui/TestWorkbook.h"

namespace quillon {
namespace {

class DictionaryViewTest : public test::PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        auto packs = std::make_shared<std::vector<PresetIndustryPack>>();
        for (const auto& name : IndustryPacks::presetPackNames()) packs->push_back({name, {name + "一", name + "二"}});
        IndustryPacks::setBuiltInIndustryPacksForTesting(packs);
        opener = std::make_shared<platform::sim::SimUrlOpener>();
        platform::setUrlOpener(opener);
        DictionaryStore::resetSharedForTesting(std::shared_ptr<DictionaryStore>(makeStore()));
    }
    void TearDown() override {
        IndustryPacks::setBuiltInIndustryPacksForTesting(nullptr);
        PageFixture::TearDown();
    }
    DictionaryStore& store() { return DictionaryStore::shared(); }
    static Hotword word(const std::string& term, std::optional<std::string> pack = std::nullopt, bool learned = false) {
        Hotword w;
        w.id = Uuid::random();
        w.term = term;
        w.pack = std::move(pack);
        w.autoLearned = learned;
        return w;
    }
    static std::vector<std::string> termsOf(const std::vector<Hotword>& words) {
        std::vector<std::string> out;
        for (const auto& w : words) out.push_back(w.term);
        return out;
    }
    std::string copyPath() const { return home.root() + "/Downloads/quillon热词导入模板.xlsx"; }
    // Imports `path` and waits for the notice, which comes back on the main loop. The import runs
    // on a worker: a sanitizer build on a busy machine reads a 4 MB list slowly, never for minutes.
    PageNotice importAndWait(DictionaryView& view, const std::string& path) {
        std::optional<PageNotice> notice;
        view.importHotwordFile(path, [&](PageNotice n) { notice = std::move(n); });
        EXPECT_TRUE(home.loop().runUntil([&] { return notice.has_value(); }, test::kHangLimit));
        EXPECT_FALSE(view.importing());
        return notice.value_or(PageNotice{});
    }
    // Imports `path` and checks the notice and that the log gained a line holding `logged`.
    void expectImport(DictionaryView& view, const std::string& path, const PageNotice& notice,
                      const std::string& logged) {
        const std::string logPath = home.root() + "/quillon.log";
        const std::size_t before = test::readText(logPath).size();
        EXPECT_EQ(importAndWait(view, path), notice);
        EXPECT_NE(test::readText(logPath).substr(before).find(logged), std::string::npos) << logged;
    }

    std::shared_ptr<platform::sim::SimUrlOpener> opener;
};

TEST_F(DictionaryViewTest, OwnWordsCountAndLatencyWarning) {
    DictionaryView view;
    EXPECT_TRUE(view.manualWords().empty());
    EXPECT_EQ(view.countText(), "共 0 个词");

    ASSERT_TRUE(store().persist({word("澜湾塔"), word("医疗一", "医疗"), word("利奥集团", std::nullopt, true)}));
    // Pack words never show; learned words without a pack do, in the store's order.
    EXPECT_EQ(termsOf(view.manualWords()), (std::vector<std::string>{"澜湾塔", "利奥集团"}));

    for (const std::size_t n : {std::size_t{1000}, std::size_t{1001}}) {
        std::vector<Hotword> many{word("医疗二", "医疗")};
        for (std::size_t i = 0; i < n; ++i) many.push_back(word("术语" + std::to_string(i)));
        ASSERT_TRUE(store().persist(many));
        EXPECT_EQ(view.countText(), "共 " + std::to_string(n) + " 个词");
        EXPECT_EQ(view.showsLatencyWarning(), n > 1000) << n;
    }
}

TEST_F(DictionaryViewTest, AtMostThreePacksFromThePage) {
    DictionaryView view;
    auto chip = [&](const std::string& id) {
        for (const auto& c : view.packChips())
            if (c.id == id) return c;
        ADD_FAILURE() << id;
        return IndustryPackChip{};
    };
    EXPECT_EQ(view.packChips().size(), IndustryPacks::presetPackNames().size());
    for (const char* id : {"医疗", "法律", "金融"}) view.toggleIndustryPack(id);
    EXPECT_EQ(view.selectedPackText(), "已选择 3/3 个行业");
    EXPECT_TRUE(chip("法律").selected);
    EXPECT_TRUE(chip("教育").full);
    EXPECT_FALSE(chip("法律").full);

    view.toggleIndustryPack("教育");  // full: ignored
    EXPECT_FALSE(chip("教育").selected);
    EXPECT_EQ(view.selectedPackCount(), 3u);

    view.toggleIndustryPack("法律");  // a selected chip still deselects, with its words
    EXPECT_FALSE(chip("法律").selected);
    EXPECT_FALSE(chip("教育").full);
    for (const auto& w : store().words.get()) EXPECT_NE(w.pack, std::optional<std::string>("法律"));
    view.toggleIndustryPack("教育");
    EXPECT_TRUE(chip("教育").selected);
}

TEST_F(DictionaryViewTest, ASelectedPackNoLongerOfferedIsNotCounted) {
    ASSERT_TRUE(store().persist({}, std::nullopt, std::vector<std::string>{"已下线", "医疗", "法律"}));
    DictionaryView view;
    EXPECT_EQ(view.selectedPackCount(), 2u);
    EXPECT_EQ(view.selectedPackText(), "已选择 2/3 个行业");
    for (const auto& c : view.packChips()) {
        EXPECT_NE(c.id, "已下线");
        EXPECT_FALSE(c.full) << c.id;
    }
}

TEST_F(DictionaryViewTest, AddingBlankDuplicateAndNewTerms) {
    DictionaryView view;
    EXPECT_FALSE(view.canAdd());
    struct Case {
        std::string typed;
        bool added;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"  澜湾塔 ", true, std::nullopt},
        {"   ", false, "热词不能为空。"},  // blanks enable the button; the store refuses
        {"澜湾塔", false, "这个热词已经存在。"},
        {"利奥集团", true, std::nullopt},
    };
    for (const auto& c : cases) {
        view.setNewWord(c.typed);
        EXPECT_TRUE(view.canAdd()) << c.typed;
        EXPECT_EQ(view.addNewWord(), c.added) << c.typed;
        EXPECT_EQ(view.newWord(), c.added ? "" : c.typed);
        EXPECT_EQ(view.mutationErrorMessage(), c.message) << c.typed;
    }
    EXPECT_EQ(termsOf(view.manualWords()), (std::vector<std::string>{"利奥集团", "澜湾塔"}));
}

TEST_F(DictionaryViewTest, EditPausePinAndDelete) {
    ASSERT_TRUE(store().addHotword("澜湾塔"));
    ASSERT_TRUE(store().addHotword("利奥集团"));
    DictionaryView view;
    const Hotword lan = view.manualWords().back();
    EXPECT_FALSE(DictionaryView::canPin(lan));  // the user's own terms are pinned

    EXPECT_EQ(view.saveEdit(lan, " 澜湾塔 ", {"兰湾塔", "蓝湾塔", "兰湾塔"}), std::nullopt);
    const Hotword edited = view.manualWords().back();
    EXPECT_EQ(DictionaryView::joinedWrongForms(edited), "兰湾塔、蓝湾塔");
    // Renaming onto another term keeps the sheet open with the store's message.
    EXPECT_EQ(view.saveEdit(edited, "利奥集团", {}), std::string("“利奥集团”已经存在，请直接编辑已有词条。"));

    EXPECT_TRUE(view.togglePause(edited));
    EXPECT_TRUE(view.manualWords().back().isPaused());
    EXPECT_TRUE(view.togglePause(view.manualWords().back()));
    EXPECT_FALSE(view.manualWords().back().isPaused());

    EXPECT_TRUE(view.deleteWord(view.manualWords().back()));
    EXPECT_EQ(termsOf(view.manualWords()), (std::vector<std::string>{"利奥集团"}));
}

TEST_F(DictionaryViewTest, WrongFormsSplitAtEverySeparator) {
    struct Case {
        std::string text;
        std::vector<std::string> forms;
    };
    const Case cases[] = {
        {"", {}},
        {"兰湾塔", {"兰湾塔"}},
        {" 兰湾塔、蓝湾塔，篮湾塔 ,兰湾塔\n  \n", {"兰湾塔", "蓝湾塔", "篮湾塔", "兰湾塔"}},
        {"、,，\n", {}},
        {"Git Hub, git-hub", {"Git Hub", "git-hub"}},
    };
    for (const auto& c : cases) EXPECT_EQ(DictionaryView::parseWrongForms(c.text), c.forms) << c.text;
}

TEST_F(DictionaryViewTest, ImportAddsNewTermsInOneWriteAndCountsOnlyDuplicates) {
    ASSERT_TRUE(store().addHotword("澜湾塔"));
    DictionaryView view;
    const std::string path = home.root() + "/客户名单.xlsx";
    ASSERT_TRUE(test::writeWorkbook(path, {"热词", "利奥集团", "澜湾塔", "星河计划", "利奥集团", "Quillon"}));
    const int writesBefore = writeCount;
    int publishes = 0;
    auto sub = store().words.subscribe([&](const auto&) { ++publishes; });

    EXPECT_EQ(importAndWait(view, path), (PageNotice{"导入完成", "新增 3 个热词（文件共 4 个，已自动去重）。"}));
    EXPECT_EQ(writeCount - writesBefore, 1);
    EXPECT_EQ(publishes, 1);
    // Newest first, as adding them one by one would leave them.
    EXPECT_EQ(termsOf(view.manualWords()), (std::vector<std::string>{"Quillon", "星河计划", "利奥集团", "澜湾塔"}));

    // Everything known: nothing written.
    EXPECT_EQ(importAndWait(view, path), (PageNotice{"导入完成", "新增 0 个热词（文件共 4 个，已自动去重）。"}));
    EXPECT_EQ(writeCount - writesBefore, 1);
}

TEST_F(DictionaryViewTest, ImportRefusedByTheStoreStopsAndSaysWhy) {
    DictionaryView view;
    const std::string path = home.root() + "/terms.csv";
    test::writeText(path, "利奥集团,备注\n星河计划\n");
    failWrites = true;
    const auto notice = importAndWait(view, path);
    EXPECT_EQ(notice.title, "导入失败");
    EXPECT_EQ(notice.text, std::string(DictionaryStore::kWriteFailedMessage));
    EXPECT_TRUE(view.manualWords().empty());
}

// "Nothing read" is said only of a file that was read and holds no hotword; a file that could
// not be read, or a damaged workbook, is a failed import that says why and what to do.
TEST_F(DictionaryViewTest, AnImportSaysNothingWasReadOnlyOfAFileReadWhole) {
    DictionaryView view;
    const std::string h = home.root();
    const std::string blank = h + "/blank.txt";
    test::writeText(blank, "\n  \n");
    const std::string headerOnly = h + "/header.xlsx";
    ASSERT_TRUE(test::writeWorkbook(headerOnly, {"热词"}));
    const std::string whole = h + "/whole.xlsx";
    ASSERT_TRUE(test::writeWorkbook(whole, {"热词", "澜湾塔", "利奥集团"}));
    const std::string partial = h + "/partial.xlsx";  // a download cut short
    test::writeText(partial, test::readText(whole).substr(0, test::readText(whole).size() / 2));
    const std::string twice = h + "/twice.xlsx";
    ASSERT_TRUE(test::writeMembers(
        twice, {{"xl/sharedStrings.xml", R"(<?xml version="1.0"?><?xml version="1.0" encoding="ISO-8859-1"?>)"
                                         "<sst><si><t>澜湾塔</t></si></sst>"},
                {"xl/worksheets/sheet1.xml",
                 R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>)"}}));
    const std::string cp1252 = h + "/cp1252.csv";
    test::writeText(cp1252, "\x93Quillon\x94\nna\xEFve \x96 caf\xE9\n\x80 price\n");

    const PageNotice empty{"导入完成", "没读到热词。请确认在 A 列每行填一个词。"};
    const PageNotice damaged{
        "导入失败",
        "文件已损坏（例如没有下载完整），或者不是 .xlsx 表格，无法导入。请用表格软件打开它，另存为 "
        ".xlsx 后再导入；也可以把 A 列另存为 UTF-8 编码的 .csv 文件再导入。"};
    struct Case {
        std::string path;
        PageNotice notice;
        const char* logged;
    };
    const Case cases[] = {
        {blank, empty, "[hotwords] import added=0 read=0 too_long=0\n"},
        {headerOnly, empty, "[hotwords] import added=0 read=0 too_long=0\n"},
        {partial, damaged, "import_xlsx=FAIL reason=not_a_workbook"},
        {twice, damaged, "import_xlsx=FAIL reason=shared_strings_malformed"},
        {h + "/missing.xlsx",
         {"导入失败", "无法读取所选文件：它可能已被移动或删除，或者没有读取权限。请确认文件还在，然后重新选择。"},
         "import_xlsx=FAIL reason=unreadable"},
        {cp1252,
         {"导入失败", std::string(description(HotwordImportError::unsupportedEncoding))},
         "import_text=FAIL reason=unsupported_encoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        expectImport(view, c.path, c.notice, c.logged);
    }
    EXPECT_TRUE(view.manualWords().empty());
}

TEST_F(DictionaryViewTest, AnImportThatRunsIntoABoundSaysWhyAndTheNextImportWorks) {
    DictionaryView view;
    const std::string h = home.root();
    const std::string pipe = h + "/pipe.csv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string zero = h + "/zero.txt";
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const std::string wide = h + "/wide.xlsx";
    ASSERT_TRUE(test::writeMembers(
        wide,
        {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"" + test::manyAttributes(700'000) +
                                          "><v>1</v></c></row></sheetData></worksheet>"}}));
    const std::string huge = h + "/huge.txt";
    test::writeText(huge, std::string(5 * 1024 * 1024, 'x') + "\n澜湾塔\n");
    const std::string hugeAlone = h + "/huge-alone.txt";
    test::writeText(hugeAlone, std::string(5 * 1024 * 1024, 'x'));

    const std::string notAFile =
        "所选的不是普通文件（可能是设备、管道或文件夹），无法导入。请选择 .xlsx、.csv 或 .txt 文件。";
    struct Case {
        std::string path;
        PageNotice notice;
    };
    const Case cases[] = {
        {pipe, {"导入失败", notAFile}},
        {zero, {"导入失败", notAFile}},
        {wide,
         {"导入失败",
          "表格结构异常（某个元素的属性过多或标签过长），无法导入。请在表格软件中另存为新的 .xlsx 或 .csv "
          "文件后再导入。"}},
        {huge, {"导入完成", "新增 1 个热词（文件共 1 个，已自动去重）。另有 1 行超过 64 个字，不能作为热词，已跳过。"}},
        {hugeAlone, {"导入完成", "没读到热词：有 1 行超过 64 个字，不能作为热词，已跳过。请在 A 列每行填一个词。"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(importAndWait(view, c.path), c.notice);
        // The page takes the next import and reads it.
        const std::string next = h + "/next" + std::to_string(++n) + ".csv";
        test::writeText(next, "新词" + std::to_string(n) + "\n");
        EXPECT_EQ(importAndWait(view, next), (PageNotice{"导入完成", "新增 1 个热词（文件共 1 个，已自动去重）。"}));
    }
    EXPECT_EQ(view.manualWords().size(), 6u);
}

// What a file's encoding or a bound of the import changes is said in the notice and the log.
TEST_F(DictionaryViewTest, AnImportSaysWhatItReadOfTheFile) {
    DictionaryView view;
    const std::string h = home.root();
    const std::string unicodeText = h + "/unicode.txt";  // UTF-16 LE with its mark: 热词 王五 赵六
    test::writeText(unicodeText, std::string("\xFF\xFE\xED\x70\xCD\x8B\r\0\n\0\x8B\x73\x94\x4E\r\0\n\0"
                                             "\x75\x8D\x6D\x51\r\0\n\0",
                                             26));
    const std::string noMark = h + "/no-mark.txt";  // the same without its mark
    test::writeText(noMark, test::readText(unicodeText).substr(2));
    const std::string manyRows = h + "/many.csv";
    std::string rows = "热词,说明(可选)\n";
    for (int i = 0; i < 300'000; ++i) rows += "词" + std::to_string(i) + "\n";
    test::writeText(manyRows, rows);
    // Hotwords the byte bound stops before the row bound: a letter with 30 combining accents (as
    // many as a hotword may have in a row) is one character of 61 bytes, and eight are 488.
    const std::string heavy = h + "/heavy.txt";
    std::string accents;
    for (int letter = 0; letter < 8; ++letter) {
        accents += "a";
        for (int i = 0; i < 30; ++i) accents += "\u0301";
    }
    std::string heavyRows;
    for (int i = 1000; i < 10000; ++i) heavyRows += "重" + std::to_string(i) + accents + "\n";
    test::writeText(heavy, heavyRows);
    const std::size_t heavyRead = ImportedRows::kMaxBytes / (std::string("重1000").size() + accents.size());
    // A GBK workbook written without a declaration: its words are in column A, in bytes that are
    // neither UTF-8 nor UTF-16.
    const std::string gbk = h + "/gbk.xlsx";
    ASSERT_TRUE(test::writeMembers(
        gbk, {{"xl/sharedStrings.xml", std::string("<sst><si><t>\xC0\xBD\xCD\xE5\xCB\xFE</t></si></sst>")},
              {"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                                           "</sheetData></worksheet>"}}));
    const std::string damagedUtf8 = h + "/damaged.csv";  // UTF-8 whose 学 on line 4 lost its last byte
    test::writeText(damagedUtf8, "热词\n深度学习\n语音识别\n深度\xE5\xAD\n");
    // 電白縣 and 無棣縣 in GBK: the first line is valid UTF-8 too, so the list is taken for UTF-8
    // damaged on its second line, which an editor that reads GBK shows whole.
    const std::string gbkList = h + "/gbk.csv";
    test::writeText(gbkList, "\xeb\x8a\xb0\xd7\xbf\x68\r\n\x9f\x6f\xe9\xa6\xbf\x68\r\n");
    // An archive of more entries than any workbook has: refused as too large before it is read.
    const std::string entries = h + "/entries.xlsx";
    ASSERT_TRUE(test::writeEmptyEntriesArchive(entries, 20'000, {}));
    // A workbook whose shared strings use more distinct element names than any spreadsheet does.
    const std::string names = h + "/names.xlsx";
    std::string item = "<si><t>澜湾塔</t>";
    for (int i = 0; i < 20'000; ++i) item += "<e" + std::to_string(i) + "/>";
    ASSERT_TRUE(test::writeMembers(names, {{"xl/sharedStrings.xml", "<sst>" + item + "</si></sst>"}}));
    // A letter under 31 combining marks is one character, and no hotword.
    const std::string marks = h + "/marks.csv";
    std::string marked = "e";
    for (int i = 0; i < 31; ++i) marked += "\u0301";
    test::writeText(marks, "热词\n澜湾塔\n" + marked + "\n");
    const std::string controls = h + "/controls.csv";  // UTF-8 with C1 and Ctrl-Z: read as UTF-8
    test::writeText(controls, "热词\n人工智能\n深度\f学习\n王五\u0085\n\x1A");
    const std::string encodingMessage =
        "文件的文字编码不受支持，无法导入：文本文件只能是 UTF-8、带字节顺序标记的 UTF-16、GB18030 或 ISO-8859-1 "
        "编码，表格（.xlsx）只能是 UTF-8 或 UTF-16 编码（表格软件保存的都是）。请另存为 UTF-8 编码的 .csv 或新的 "
        ".xlsx 文件后再导入。";

    struct Case {
        std::string path;
        PageNotice notice;
        const char* logged;
    };
    const Case cases[] = {
        {unicodeText, {"导入完成", "新增 2 个热词（文件共 2 个，已自动去重）。"}, "added=2 read=2 too_long=0\n"},
        {noMark, {"导入失败", encodingMessage}, "import_text=FAIL reason=unsupported_encoding"},
        {gbk, {"导入失败", encodingMessage}, "import_xlsx=FAIL reason=shared_strings_unsupported_encoding"},
        // Read as GB18030 it would be four hotwords of garbage: the user is sent to the line.
        {damagedUtf8,
         {"导入失败",
          "第 4 行无法按 UTF-8 编码读取，无法导入。如果文件是用 GBK 等其他编码保存的，请在文本编辑器中另存为 "
          "UTF-8 编码后再导入；否则请改正这一行后再导入。"},
         "import_text=FAIL reason=damaged_utf8 line=4\n"},
        // Nothing on its line is wrong in GBK: the notice says how saving it as UTF-8 mends it.
        {gbkList,
         {"导入失败",
          "第 2 行无法按 UTF-8 编码读取，无法导入。如果文件是用 GBK 等其他编码保存的，请在文本编辑器中另存为 "
          "UTF-8 编码后再导入；否则请改正这一行后再导入。"},
         "import_text=FAIL reason=damaged_utf8 line=2\n"},
        // 1.7 MB, a sheet of nothing: neither is near 8 MB.
        {entries,
         {"导入失败",
          "表格文件内部的组成部分过多（超过 1 万个，或者它们的目录超过 1 MB），不像是表格软件保存的热词表，"
          "无法导入。请把 A 列的热词复制到一个新建的表格，另存为 .xlsx 后再导入；也可以把 A 列另存为 "
          "UTF-8 编码的 .csv 文件再导入。"},
         "import_xlsx=FAIL reason=archive_too_many_entries entries=20000 limit=10000"},
        {names,
         {"导入失败",
          "表格结构异常（使用的不同标签或属性名称超过 1 万个，表格软件保存的文件只用几十个），无法导入。"
          "请在表格软件中另存为新的 .xlsx 或 .csv 文件后再导入。"},
         "import_xlsx=FAIL reason=shared_strings_too_many_names"},
        // One character of 32 code points: not a line of more than 64 characters.
        {marks,
         {"导入完成",
          "新增 1 个热词（文件共 1 个，已自动去重）。另有 1 行在一个字上叠加了超过 30 "
          "个组合符号（如声调、重音符号），不是正常的文字，不能作为热词，已跳过。"},
         "added=1 read=1 too_long=0 too_many_marks=1\n"},
        // 王五 came in with the first file.
        {controls, {"导入完成", "新增 3 个热词（文件共 4 个，已自动去重）。"}, "added=3 read=4 too_long=0\n"},
        // The header takes no place: all 10,000 places go to hotwords.
        {manyRows,
         {"导入完成",
          "新增 10000 个热词（读取的部分共 10000 个，已自动去重）。文件中的热词超过 10000 个，只读取了前 10000 "
          "个，其余的未导入。"},
         "added=10000 read=10000 too_long=0 cut=rows limit=10000"},
        {heavy,
         {"导入完成", "新增 " + std::to_string(heavyRead) + " 个热词（读取的部分共 " + std::to_string(heavyRead) +
                          " 个，已自动去重）。文件中的热词合计超过 4 MB，只读取了前 " + std::to_string(heavyRead) +
                          " 个，其余的未导入。"},
         "cut=bytes limit=4194304"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        expectImport(view, c.path, c.notice, c.logged);
    }
    const auto words = termsOf(view.manualWords());
    for (const char* term : {"王五", "人工智能", "深度", "学习", "词9999", "澜湾塔"})
        EXPECT_NE(std::find(words.begin(), words.end(), term), words.end()) << term;
    EXPECT_EQ(std::find(words.begin(), words.end(), "词10000"), words.end());
}

// A list of exactly as many hotwords as the bound, with what spreadsheet exports put around
// them (the header, comma-only and blank rows, repeats), is imported whole and not called cut.
TEST_F(DictionaryViewTest, RowsWithoutAHotwordNeitherTakeAPlaceNorCutTheImport) {
    DictionaryView view;
    std::string rows = "热词,说明(可选)\n";
    for (std::size_t i = 0; i < ImportedRows::kMaxRows; ++i) {
        rows += "项" + std::to_string(i) + ",备注\n";
        if (i == 5000) rows += ",\n   \n\t\n";
    }
    for (int i = 0; i < 50; ++i) rows += "项7\n";
    test::writeText(home.root() + "/exact.csv", rows + ",,\n");
    const std::string logPath = home.root() + "/quillon.log";
    EXPECT_EQ(importAndWait(view, home.root() + "/exact.csv"),
              (PageNotice{"导入完成", "新增 10000 个热词（文件共 10000 个，已自动去重）。"}));
    EXPECT_NE(test::readText(logPath).find("[hotwords] import added=10000 read=10000 too_long=0\n"), std::string::npos);
    EXPECT_EQ(view.manualWords().size(), ImportedRows::kMaxRows);
}

TEST_F(DictionaryViewTest, TheInstalledTemplateIsCopiedShownAndReadsBack) {
    DictionaryView view;
    const std::string installed = std::string(QUILLON_SOURCE_ASSETS) + "/热词导入模板.xlsx";
    EXPECT_EQ(DictionaryView::templateSourcePath(), installed);

    test::writeText(copyPath(), "an older copy");
    EXPECT_EQ(view.downloadTemplate(), std::nullopt);
    EXPECT_EQ(test::readText(copyPath()), test::readText(installed));
    ASSERT_EQ(opener->opened().size(), 1u);
    EXPECT_EQ(opener->opened().front(), "file://" + home.root() + "/Downloads");

    EXPECT_EQ(importAndWait(view, copyPath()), (PageNotice{"导入完成", "新增 2 个热词（文件共 2 个，已自动去重）。"}));
    EXPECT_EQ(termsOf(view.manualWords()), (std::vector<std::string>{"Quillon", "澜湾塔"}));
}

TEST_F(DictionaryViewTest, AMissingTemplateLeavesTheEarlierCopyUntouched) {
    platform::setBundleInfo(std::make_shared<platform::sim::SimBundleInfo>(home.root() + "/no-assets"));
    DictionaryView view;
    test::writeText(copyPath(), "the copy made last week");
    const auto notice = view.downloadTemplate();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->title, "未找到模板");
    EXPECT_EQ(notice->text, home.root() + "/quillon/assets/热词导入模板.xlsx");  // the path tried last
    EXPECT_EQ(test::readText(copyPath()), "the copy made last week");
    EXPECT_TRUE(opener->opened().empty());
}

TEST_F(DictionaryViewTest, DownloadFolderFromTheUsersDirectories) {
    struct Case {
        std::string line;
        std::string folder;
    };
    const std::string h = home.root();
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/下载\"", h + "/下载"},
        {"XDG_DOWNLOAD_DIR=\"/srv/dl\"", "/srv/dl"},
        {"XDG_DOWNLOAD_DIR=\"relative\"", h + "/Downloads"},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"", h + "/Downloads"},
    };
    for (const auto& c : cases) {
        test::writeText(h + "/config/user-dirs.dirs", "# written by xdg-user-dirs-update\n" + c.line + "\n");
        EXPECT_EQ(DictionaryView::downloadDirectory(), c.folder) << c.line;
    }
    test::writeText(h + "/config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    DictionaryView view;
    EXPECT_EQ(view.downloadTemplate(), std::nullopt);
    EXPECT_FALSE(test::readText(h + "/下载/quillon热词导入模板.xlsx").empty());
    EXPECT_EQ(opener->opened().back(), "file://" + h + "/%E4%B8%8B%E8%BD%BD");
}

}  // namespace
}  // namespace quillon
