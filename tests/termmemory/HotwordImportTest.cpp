// Hotword import: workbooks written here with libzip, text files in several encodings, and the
// archives a safe reader must refuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "support/ForkedChild.h"
#include "support/StdHashCollisions.h"
#include "support/TempHome.h"
#include "termmemory/HotwordImport.h"
#include "termmemory/ImportEncoding.h"
#include "termmemory/ImportedRows.h"
#include "termmemory/XlsxColumnReader.h"
#include "termmemory/XmlPartParser.h"
#include "termmemory/ZipDirectoryClaim.h"
#include "ui/TestWorkbook.h"

namespace quillon {

void PrintTo(const HotwordImportFailure& failure, std::ostream* out) {
    *out << "{kind " << static_cast<int>(failure.kind) << ", damaged line "
         << (failure.damagedUtf8Line ? std::to_string(*failure.damagedUtf8Line) : "none") << "}";
}

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;
using Rows = std::vector<std::string>;

// The terms of an import; none when the file was refused.
Rows imported(const std::string& path) {
    const auto result = HotwordImport::importHotwords(path);
    return result ? result->terms : Rows{};
}
// The raw rows a reader gave; none when it refused the file.
template <typename Failure>
Rows rawRows(const Result<ImportedRows, Failure>& read) {
    return read ? read->rows() : Rows{};
}

// Writes a zip archive with libzip's writing API, its members deflated or, for large fixtures
// whose compression would cost more than the test, stored.
void writeZip(const std::string& path, const Members& members, bool deflate = true) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "zip_open error " << error;
    for (const auto& [name, data] : members) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) zip_source_free(source);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                           deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, deflate ? 9 : 0),
                  0);
    }
    ASSERT_EQ(zip_close(archive), 0);  // the member buffers are read here
}

const char* const kNamespace = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

std::string sharedStringsXml(const std::string& items) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n<sst " + kNamespace + ">" +
           items + "</sst>";
}

std::string sheetXml(const std::string& rows) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n<worksheet " + kNamespace +
           "><sheetData>" + rows + "</sheetData></worksheet>";
}

std::string inlineCell(const std::string& ref, const std::string& text) {
    return R"(<c r=")" + ref + R"(" t="inlineStr"><is><t>)" + text + "</t></is></c>";
}

// The import template's shape plus every kind of cell a workbook can hold in column A.
Members templateWorkbook() {
    const std::string shared = sharedStringsXml(
        "<si><t>热词</t></si>"                                                                 // 0 header
        "<si><t>澜湾塔</t></si>"                                                               // 1
        "<si><r><rPr><b/></rPr><t>Quill</t></r><r><t xml:space=\"preserve\">on </t></r></si>"  // 2 rich text
        "<si><t>&amp;lt;b&amp;gt;</t></si>"                                                    // 3 escaped markup
        "<si/>"                                                                                // 4 empty item
        "<si><t>利奥集团</t><rPh sb=\"0\" eb=\"2\"><t>リオ</t></rPh></si>"                     // 5 phonetic guide
        "<si><t>B列的值</t></si>"                                                              // 6
        "<si><t>↑ 请在上方填写热词</t></si>"                                                   // 7 note
        "<si><t>说明(可选)</t></si>");                                                         // 8
    const std::string sheet =
        sheetXml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>8</v></c></row>)"
                 R"(<row r="2"><c r="A2" t="s"><v>1</v></c></row>)"
                 R"(<row r="3"><c r="A3" s="1"/><c r="B3" t="s"><v>6</v></c></row>)"  // self-closing A cell
                 R"(<row r="4"><c r="A4" t="s"><v>2</v></c></row>)" +
                 std::string("<row r=\"5\">") + inlineCell("A5", "星河计划") + "</row>" +
                 R"(<row r="6"><c r="A6"><v>12345</v></c></row>)"  // a number
                 R"(<row r="7"><c r="A7" t="s"><v>3</v></c></row>)"
                 R"(<row r="8"><c r="A8" t="s"><v>99</v></c></row>)"  // beyond the shared strings
                 R"(<row r="9"><c r="A9" t="s"><v>5</v></c></row>)"
                 R"(<row r="10"><c r="A10" t="s"><v>+1</v></c></row>)"  // a repeat, written with a sign
                 "<row r=\"11\">" +
                 inlineCell("AA11", "不是A列") + "</row>" +
                 R"(<row r="12"><c r="A12" t="inlineStr"><is><r><t>Type</t></r><r><rPr/><t>Less</t></r></is></c></row>)"
                 R"(<row r="13"><c r="A13" t="s"><v>7</v></c></row>)"
                 R"(<row r="14"><c r="A14" t="s"><v>4</v></c></row>)"
                 R"(<row r="15"><c r="A15" t="str"><f>A2&amp;"x"</f><v>公式结果</v></c></row>)"
                 R"(<row r="16"><c r="A16" t="s"><v>8</v></c></row>)"
                 R"(<row r="17"><c r="A17" t="inlineStr"><is><t><![CDATA[C&D]]></t></is></c></row>)");
    return {{"[Content_Types].xml", "<Types/>"}, {"xl/sharedStrings.xml", shared}, {"xl/worksheets/sheet1.xml", sheet}};
}

// A text in the bytes of `charset` ("GB18030", "UTF-16LE", "UTF-7", ...), made with ICU's
// converter; no byte-order mark.
std::string encoded(const std::string& utf8, const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset, &status);
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    std::string out(static_cast<std::size_t>(u.length()) * 4 + 4, '\0');
    const int32_t n = u.extract(out.data(), static_cast<int32_t>(out.size()), converter, status);
    ucnv_close(converter);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string gb18030(const std::string& utf8) {
    return encoded(utf8, "GB18030");
}
const std::string kUtf16LittleMark = "\xFF\xFE";
const std::string kUtf16BigMark = "\xFE\xFF";

// The members of `book` with every XML part re-encoded as `charset` behind `mark`, its
// declaration naming `label`.
Members reencoded(const Members& book, const char* charset, const std::string& mark, const std::string& label) {
    Members out;
    for (auto [name, xml] : book) {
        const std::string utf8Label = R"(encoding="UTF-8")";
        if (const std::size_t at = xml.find(utf8Label); at != std::string::npos)
            xml.replace(at, utf8Label.size(), "encoding=\"" + label + "\"");
        out.emplace_back(name, name.ends_with(".xml") ? mark + encoded(xml, charset) : xml);
    }
    return out;
}

class HotwordImportTest : public test::TempHomeTest {
protected:
    std::string file(const std::string& name) const { return home.root() + "/" + name; }

    std::string workbook(const std::string& name, const Members& members, bool deflate = true) {
        const std::string path = file(name);
        writeZip(path, members, deflate);
        return path;
    }

    std::string textFile(const std::string& name, const std::string& bytes) {
        const std::string path = file(name);
        test::writeText(path, bytes);
        return path;
    }

    // Imports `path` and checks that it is refused with `error` (naming `damagedLine`, if any)
    // and a log line holding `logged`.
    void expectRefused(const std::string& path, HotwordImportError error, const std::string& logged,
                       std::optional<std::size_t> damagedLine = std::nullopt) {
        const std::string logPath = home.root() + "/quillon.log";
        const std::size_t before = test::readText(logPath).size();
        const auto result = HotwordImport::importHotwords(path);
        ASSERT_FALSE(result.ok()) << ::testing::PrintToString(result->terms);
        EXPECT_EQ(result.error(), (HotwordImportFailure{error, damagedLine}));
        EXPECT_NE(test::readText(logPath).substr(before).find(logged), std::string::npos) << logged;
    }
};

TEST_F(HotwordImportTest, WorkbookCellsOfColumnA) {
    const std::string path = workbook("热词.xlsx", templateWorkbook());
    // The self-closing A3, the empty item and the out-of-range index add nothing; B and AA cells
    // are ignored; the header, note and 说明 rows and the repeat are dropped.
    const Rows cleaned{"澜湾塔",   "Quillon",  "星河计划", "12345", "&lt;b&gt;",
                       "利奥集团", "TypeLess", "公式结果", "C&D"};
    EXPECT_EQ(rawRows(HotwordImport::readXLSXColumnA(path)), cleaned);
    EXPECT_EQ(imported(path), cleaned);
}

TEST_F(HotwordImportTest, ExtensionDecidesTheReader) {
    const Members book = templateWorkbook();
    EXPECT_EQ(imported(workbook("UPPER.XLSX", book)).size(), 9u);
    EXPECT_TRUE(imported(workbook("book.zip", book)).empty());
    EXPECT_EQ(imported(textFile("list.TXT", "澜湾塔\n")), Rows{"澜湾塔"});
    EXPECT_TRUE(imported(textFile("list.tsv", "澜湾塔\n")).empty());
    EXPECT_TRUE(imported(textFile("noextension", "澜湾塔\n")).empty());
    EXPECT_TRUE(imported(file("missing.csv")).empty());
}

TEST_F(HotwordImportTest, WorkbookWithoutSharedStringsOrSheet) {
    const std::string sheet = sheetXml("<row r=\"1\">" + inlineCell("A1", "澜湾塔") +
                                       R"(</row><row r="2"><c r="A2" t="s"><v>0</v></c></row>)");
    EXPECT_EQ(imported(workbook("inline.xlsx", {{"xl/worksheets/sheet1.xml", sheet}})), Rows{"澜湾塔"});
    EXPECT_TRUE(
        imported(workbook("nosheet.xlsx", {{"xl/sharedStrings.xml", sharedStringsXml("<si><t>澜湾塔</t></si>")}}))
            .empty());
}

// Little-endian 32-bit fields of zip headers.
void putLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST_F(HotwordImportTest, RefusesWhatCannotBeReadSafely) {
    // A first row worth importing, then padding that inflates past the member cap.
    const std::string bombSheet = sheetXml("<row r=\"1\">" + inlineCell("A1", "炸弹") + "</row>" +
                                           std::string(XlsxColumnReader::kMaxMemberBytes + 1024, ' '));
    const std::string bomb = workbook("bomb.xlsx", {{"xl/worksheets/sheet1.xml", bombSheet}});
    EXPECT_LT(test::readText(bomb).size(), 64u * 1024) << "the archive must be small for this to be a bomb";

    // The same archive whose headers claim the sheet unpacks to 1 KB.
    std::string liar = test::readText(bomb);
    ASSERT_EQ(le32(liar, 0), 0x04034b50u);  // the sheet's local header comes first
    putLe32(liar, 22, 1024);
    const std::size_t eocd = liar.size() - 22;
    ASSERT_EQ(le32(liar, eocd), 0x06054b50u);
    const std::size_t central = le32(liar, eocd + 16);
    ASSERT_EQ(le32(liar, central), 0x02014b50u);
    putLe32(liar, central + 24, 1024);
    const std::string liarPath = textFile("liar.xlsx", liar);

    const std::string doctype = workbook(
        "doctype.xlsx",
        {{"xl/worksheets/sheet1.xml",
          R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY e "炸弹"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;">]>)"
          "<worksheet><sheetData><row r=\"1\">" +
              inlineCell("A1", "&f;") + "</row></sheetData></worksheet>"}});
    const std::string malformed = workbook(
        "malformed.xlsx", {{"xl/worksheets/sheet1.xml", sheetXml("<row r=\"1\">" + inlineCell("A1", "澜湾塔"))}});
    // Elements nested deeper than any tree libxml2 builds (a sheet nests five).
    const std::string deep =
        workbook("deep.xlsx", {{"xl/worksheets/sheet1.xml", sheetXml("<row r=\"1\">" + inlineCell("A1", "澜湾塔") +
                                                                     test::repeatedPiece("<d>", 256) +
                                                                     test::repeatedPiece("</d>", 256) + "</row>")}});
    const std::string notZip = textFile("plain.xlsx", "澜湾塔\n利奥集团\n");
    std::string truncated = test::readText(workbook("whole.xlsx", templateWorkbook()));
    truncated.resize(truncated.size() / 2);
    const std::string truncatedPath = textFile("truncated.xlsx", truncated);

    struct Refusal {
        const char* why;
        std::string path;
        const char* logged;
        HotwordImportError error;
    };
    const Refusal refused[] = {
        {"zip bomb", bomb, "reason=member_too_large", HotwordImportError::tooLarge},
        {"lying size header", liarPath, "reason=member_too_large", HotwordImportError::tooLarge},
        {"document type declaration", doctype, "reason=sheet_malformed", HotwordImportError::damaged},
        {"malformed XML", malformed, "reason=sheet_malformed", HotwordImportError::damaged},
        {"nested too deep", deep, "reason=sheet_malformed", HotwordImportError::damaged},
        {"not a zip archive", notZip, "reason=not_a_workbook", HotwordImportError::damaged},
        {"truncated archive", truncatedPath, "reason=not_a_workbook", HotwordImportError::damaged},
    };
    const std::string logPath = home.root() + "/quillon.log";
    for (const auto& r : refused) {
        const std::size_t logged = test::readText(logPath).size();
        const auto read = XlsxColumnReader::readColumnA(r.path);
        ASSERT_FALSE(read.ok()) << r.why;
        EXPECT_EQ(read.error(), r.error) << r.why;
        EXPECT_TRUE(imported(r.path).empty()) << r.why;
        const std::string lines = test::readText(logPath).substr(logged);
        EXPECT_NE(lines.find(std::string("[hotwords] import_xlsx=FAIL ") + r.logged), std::string::npos)
            << r.why << ": " << lines;
    }
}

TEST_F(HotwordImportTest, TextFilesInEveryEncodingAndLineEnd) {
    const std::string lines = "热词,说明(可选)\n产品名,备注\n,备注二\n,,,\n\n  澜湾塔  \n↑ 示例\n说明(可选)\n产品名\n";
    const Rows expected{"产品名", "备注二", "澜湾塔"};
    std::string crlf;
    for (char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string gb = gb18030(crlf);
    ASSERT_FALSE(text::isValidUtf8(gb)) << "the fixture must not be UTF-8 by accident";

    const std::pair<const char*, std::string> files[] = {
        {"lf.csv", lines},
        {"crlf.csv", crlf},
        {"cr.csv",
         [&] {
             std::string cr = lines;
             for (char& c : cr)
                 if (c == '\n') c = '\r';
             return cr;
         }()},
        {"bom.csv", "\xEF\xBB\xBF" + lines},  // without stripping, the header row would survive
        {"gb18030.csv", gb},
        {"gb18030.txt", gb},
    };
    for (const auto& [name, bytes] : files) EXPECT_EQ(imported(textFile(name, bytes)), expected) << name;

    EXPECT_EQ(imported(textFile("latin1.csv", "caf\xE9,x\nna\xEFve\n")), (Rows{"café", "naïve"}));

    // "Unicode text" as spreadsheet programs export it: UTF-16 behind its byte-order mark.
    const std::string unicodeText = "热词\r\n王五\r\n赵六\r\n";
    EXPECT_EQ(imported(textFile("le.txt", kUtf16LittleMark + encoded(unicodeText, "UTF-16LE"))),
              (Rows{"王五", "赵六"}));
    EXPECT_EQ(imported(textFile("be.txt", kUtf16BigMark + encoded(unicodeText, "UTF-16BE"))), (Rows{"王五", "赵六"}));
    // Two columns of the import template, exported the same way: tabs between the cells.
    const std::string twoColumns = "热词\t说明(可选)\r\n王五\t客户\r\n😀 表情\t\r\n";
    EXPECT_EQ(imported(textFile("template.txt", kUtf16LittleMark + encoded(twoColumns, "UTF-16LE"))),
              (Rows{"王五", "😀 表情"}));
}

// How a PNG file starts: its signature and the first chunk's header.
constexpr char kPictureStart[] = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10";

// Bytes that are text in none of the encodings read give no terms and say so, never garbage.
TEST_F(HotwordImportTest, TextInNoEncodingReadIsRefused) {
    const std::string unicodeText = "热词\r\n王五\r\n赵六\r\n";
    const std::pair<const char*, std::string> files[] = {
        {"UTF-16 without a mark", encoded(unicodeText, "UTF-16LE")},
        {"ASCII in UTF-16 without a mark (valid UTF-8 with NULs)", encoded("alpha\nbeta\n", "UTF-16LE")},
        {"UTF-32 with a mark, which starts like UTF-16's",
         "\xFF\xFE" + std::string(2, '\0') + encoded(unicodeText, "UTF-32LE")},
        {"UTF-32 big-endian with a mark", std::string("\0\0\xFE\xFF", 4) + encoded(unicodeText, "UTF-32BE")},
        {"an odd number of bytes behind a UTF-16 mark", kUtf16LittleMark + encoded(unicodeText, "UTF-16LE") + "x"},
        {"an unpaired surrogate behind a UTF-16 mark", kUtf16LittleMark + std::string("\x00\xD8\x41\x00", 4)},
        {"NUL bytes in a GB18030 file", gb18030("王五\n") + std::string(1, '\0') + gb18030("赵六\n")},
        {"NUL bytes in a Latin-1 file", std::string("caf\xE9\n\0\n", 7)},
        {"a picture renamed .txt", std::string(kPictureStart, sizeof kPictureStart - 1)},
    };
    EXPECT_NE(description(HotwordImportError::unsupportedEncoding).find("编码"), std::string_view::npos);
    for (const auto& [why, bytes] : files) {
        SCOPED_TRACE(why);
        expectRefused(textFile("odd.txt", bytes), HotwordImportError::unsupportedEncoding,
                      "import_text=FAIL reason=unsupported_encoding");
    }
    EXPECT_EQ(rawRows(HotwordImport::readDelimitedText(textFile("raw.txt", "a,b\n,,\n,c\n"))), (Rows{"a", "c"}));
}

// Common words of two and four characters, as hotword lists hold them.
Rows commonWords() {
    std::istringstream text(
        "工作 学习 生活 时间 问题 发展 经济 社会 国家 政府 企业 市场 技术 管理 服务 产品 质量 价格 成本 利润 "
        "公司 部门 项目 计划 目标 任务 方案 会议 报告 数据 信息 系统 网络 软件 硬件 平台 用户 客户 需求 功能 "
        "设计 开发 测试 部署 运维 安全 风险 合同 协议 法律 政策 标准 规范 流程 制度 文件 资料 文档 表格 邮件 "
        "电话 手机 电脑 键盘 鼠标 屏幕 声音 语音 识别 输入 输出 翻译 模型 算法 训练 推理 参数 接口 模块 版本 "
        "更新 升级 下载 上传 登录 注册 账号 密码 验证 权限 设置 选项 菜单 窗口 按钮 图标 链接 地址 搜索 查询 "
        "教育 学校 老师 学生 课程 考试 成绩 作业 教材 图书 医院 医生 护士 病人 药品 治疗 手术 检查 诊断 健康 "
        "银行 金融 投资 股票 基金 保险 贷款 利率 汇率 货币 财务 会计 审计 税务 发票 预算 收入 支出 资产 负债 "
        "城市 农村 交通 道路 铁路 机场 航班 车站 地铁 公交 汽车 火车 飞机 轮船 旅游 酒店 餐厅 超市 商场 快递 "
        "天气 温度 季节 春天 夏天 秋天 冬天 早上 中午 晚上 今天 明天 昨天 星期 月份 年度 季度 周末 假期 节日 "
        "朋友 家庭 父母 孩子 儿童 老人 同事 领导 员工 团队 合作 沟通 交流 讨论 决定 选择 建议 意见 反馈 评价 "
        "文化 历史 艺术 音乐 电影 体育 运动 比赛 新闻 媒体 广告 品牌 营销 销售 采购 物流 仓库 库存 订单 配送 "
        "能源 环境 污染 保护 资源 材料 设备 工具 仪器 零件 工厂 生产 制造 加工 研究 实验 科学 理论 方法 结果 "
        "北京 上海 广州 深圳 杭州 南京 武汉 成都 重庆 天津 西安 苏州 长沙 郑州 青岛 大连 厦门 宁波 合肥 昆明 "
        "华为 腾讯 阿里 百度 小米 京东 字节 美团 网易 微信 支付 淘宝 抖音 快手 钉钉 飞书 热点 词库 词典 语料 "
        "标注 样本 精度 召回 延迟 带宽 存储 内存 硬盘 芯片 电池 充电 显卡 耳机 音箱 相机 照片 视频 直播 短信 "
        "中文 英文 汉字 拼音 标点 句子 段落 文章 作者 读者 编辑 出版 印刷 纸张 书籍 杂志 报纸 日记 笔记 草稿 "
        "早饭 午饭 晚饭 米饭 面条 饺子 包子 馒头 豆腐 鸡蛋 牛奶 咖啡 茶叶 水果 苹果 香蕉 西瓜 葡萄 蔬菜 白菜 "
        "衣服 裤子 鞋子 帽子 手表 眼镜 钱包 钥匙 雨伞 书包 桌子 椅子 沙发 床铺 窗户 厨房 客厅 卧室 阳台 花园 "
        "人工智能 机器学习 深度学习 语音识别 语音合成 自然语言 神经网络 数据分析 数据挖掘 数据中心 "
        "信息安全 网络安全 操作系统 应用程序 用户体验 产品经理 项目管理 质量控制 客户服务 市场营销 "
        "人力资源 财务报表 年度总结 工作计划 会议纪要 技术支持 售后服务 供应管理 知识产权 专利申请 "
        "商标注册 法律咨询 合同管理 风险控制 内部审计 成本核算 预算管理 投资回报 资本市场 证券交易 "
        "银行转账 移动支付 电子商务 在线教育 远程办公 视频会议 即时通讯 社交网络 搜索引擎 推荐系统 "
        "图像识别 人脸识别 自动驾驶 智能家居 科技创新 高新技术 经济发展 社会保障 医疗保险 养老保险 "
        "公共交通 城市规划 环境保护 节能减排 绿色发展 自由贸易 一心一意 三心二意 四面八方 五颜六色 "
        "七上八下 九牛一毛 十全十美 百发百中 千方百计 万无一失 画蛇添足 守株待兔 亡羊补牢 对牛弹琴 "
        "井底之蛙 掩耳盗铃 狐假虎威 卧虎藏龙 龙飞凤舞 马到成功 一帆风顺 心想事成 万事如意 身体健康 "
        "学习进步 工作顺利 恭喜发财 新年快乐 生日快乐 自强不息 厚德载物 实事求是 与时俱进 开拓创新 "
        "精益求精 脚踏实地 持之以恒 循序渐进 举一反三 温故知新 学以致用 融会贯通 见多识广 博学多才 "
        "才华横溢 聪明伶俐 风和日丽 春暖花开 鸟语花香 山清水秀 风景如画 人山人海 车水马龙 热火朝天 "
        "欣欣向荣 蒸蒸日上 日新月异 翻天覆地 一日千里 突飞猛进 中华人民 北京大学 清华大学 浙江大学 "
        "复旦大学 上海交通 人民日报 中央电视 国务院办 外交部长 财政预算 货币政策 利率调整 汇率波动 "
        "股票市场 基金公司 保险理赔 信用贷款 房地产业 建筑工程 交通运输 邮政快递 餐饮服务 酒店管理 "
        "旅游景点 文化遗产 博物馆藏 图书馆员 体育比赛 足球联赛 篮球比赛 乒乓球拍 游泳比赛 马拉松赛");
    Rows words;
    for (std::string word; text >> word;) words.push_back(word);
    return words;
}

// The lines, each ended with `lineEnd`.
std::string joinedLines(const Rows& lines, const std::string& lineEnd) {
    std::string out;
    for (const auto& line : lines) out += line + lineEnd;
    return out;
}

// `text` with each LF made `lineEnd`.
std::string withLineEnds(const std::string& text, const std::string& lineEnd) {
    std::string out;
    for (char c : text) out += c == '\n' ? lineEnd : std::string(1, c);
    return out;
}

// A UTF-8 list with a few damaged characters is refused with the first line that holds one,
// never read in another encoding: a list of even-length CJK lines reads as GB18030 garbage.
// Lists that are GBK, GB18030, UTF-16 or Latin-1 text are read as before.
TEST_F(HotwordImportTest, DamagedUtf8IsRefusedWithItsLineAndOtherEncodingsAreStillRead) {
    const std::string cutXue = "\xE5\xAD";  // 学 without its last byte
    const std::string list = "热词\n深度学习\n语音识别\n深度" + cutXue + "\n";
    ASSERT_TRUE(text::decodeCharset(list, "GB18030")) << "the list must pair up in GB18030";
    struct Damaged {
        const char* why;
        std::string bytes;
        std::size_t line;
    };
    const Damaged damaged[] = {
        {"a character cut short on a line of even length", list, 4},
        {"the same with CR LF line ends", withLineEnds(list, "\r\n"), 4},
        {"the same with CR line ends", withLineEnds(list, "\r"), 4},
        {"a character cut short on a line of odd length", "热词\n人工智能\n深度学\xE4\xB9\n机器翻译\n", 3},
        {"a stray continuation byte", "人工智能\n自然\x80语言处理\n语音识别\n", 2},
        {"damage on the first line", "深\xE5\xBA学习\n语音识别\n人工智能\n", 1},
        {"a damaged header", "热\xE8\xAF,说明(可选)\n深度学习\n语音识别\n", 1},
        {"a file cut short inside its last character", "热词\n深度学习\n语音识别\n人工智\xE8\x83", 4},
        {"two damaged lines", "热词\n深度" + cutXue + "\n语音识别\n人工智能\n机器\x80翻译\n", 2},
        {"one word alone, cut short", "深度" + cutXue, 1},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.why);
        ASSERT_FALSE(text::isValidUtf8(d.bytes));
        expectRefused(textFile("damaged.csv", d.bytes), HotwordImportError::damagedUtf8,
                      "[hotwords] import_text=FAIL reason=damaged_utf8 line=" + std::to_string(d.line) + "\n", d.line);
    }

    // Lists of several hundred words in GBK and GB18030, with and without a header, with either
    // line end, and each word alone and beside the next, which are too short for chance to even
    // out. A few words alone are UTF-8 in GBK too (学习 is two two-byte characters): those are
    // read as UTF-8, as they always were.
    const Rows words = commonWords();
    ASSERT_GT(words.size(), 500u);
    for (const char* charset : {"GB18030", "GBK"}) {
        for (const Rows& part :
             {Rows(words.begin(), words.begin() + 360), Rows(words.begin() + 360, words.end()), words})
            for (const char* header : {"", "热词\n", "热词,说明(可选)\n"})
                for (const char* lineEnd : {"\n", "\r\n"}) {
                    const std::string bytes = encoded(withLineEnds(header + joinedLines(part, "\n"), lineEnd), charset);
                    SCOPED_TRACE(std::string(charset) + " " + std::to_string(part.size()) + " words after \"" + header +
                                 "\"");
                    ASSERT_FALSE(text::isValidUtf8(bytes));
                    EXPECT_EQ(imported(textFile("gbk.csv", bytes)), part);
                }
        for (std::size_t i = 0; i < words.size(); ++i)
            for (const std::string& lines : {words[i] + "\n", words[i] + "\n" + words[(i + 1) % words.size()]}) {
                SCOPED_TRACE(std::string(charset) + " " + lines);
                const std::string bytes = encoded(lines, charset);
                if (text::isValidUtf8(bytes)) continue;
                const auto decoded = ImportEncoding::decodeTextFile(bytes);
                ASSERT_TRUE(decoded.ok());
                EXPECT_EQ(*decoded, lines);
            }
    }
    const std::string unicodeText = "热词\r\n" + joinedLines(words, "\r\n");
    EXPECT_EQ(imported(textFile("le.txt", kUtf16LittleMark + encoded(unicodeText, "UTF-16LE"))), words);
    EXPECT_EQ(imported(textFile("be.txt", kUtf16BigMark + encoded(unicodeText, "UTF-16BE"))), words);
    const Rows latin1{"Café", "Naïve", "Déjà vu", "Crème brûlée", "Über", "Smörgåsbord", "Piñata", "Façade"};
    EXPECT_EQ(imported(textFile("latin1.csv", encoded(joinedLines(latin1, "\r\n"), "ISO-8859-1"))), latin1);
}

// Column A: `cells` cells that all point at shared string 0 (`huge`), then the `terms` as
// shared strings of their own.
Members sharedHeavyWorkbook(const std::string& huge, std::size_t cells, const Rows& terms) {
    std::string items = "<si><t>" + huge + "</t></si>";
    for (const auto& t : terms) items += "<si><t>" + t + "</t></si>";
    std::string rows;
    std::size_t r = 0;
    for (; r < cells; ++r)
        rows += "<row r=\"" + std::to_string(r + 1) + "\"><c r=\"A" + std::to_string(r + 1) +
                "\" t=\"s\"><v>0</v></c></row>";
    for (std::size_t i = 0; i < terms.size(); ++i, ++r)
        rows += "<row r=\"" + std::to_string(r + 1) + "\"><c r=\"A" + std::to_string(r + 1) + "\" t=\"s\"><v>" +
                std::to_string(i + 1) + "</v></c></row>";
    return {{"xl/sharedStrings.xml", sharedStringsXml(items)}, {"xl/worksheets/sheet1.xml", sheetXml(rows)}};
}

// A text of `count` characters: 词 again and again.
std::string characters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "词";
    return text;
}

TEST_F(HotwordImportTest, CellsLongerThanATermAreDroppedBeforeTheyAreCopied) {
    const std::string sixtyFour = characters(64);
    const std::string sixtyFive = characters(65);
    struct Case {
        const char* name;
        Members book;
        Rows expected;
    };
    const Case cases[] = {
        {"2,000 cells pointing at one 1 MiB string",
         sharedHeavyWorkbook(std::string(1024 * 1024, 'a'), 2000, {"澜湾塔", "利奥集团"}),
         {"澜湾塔", "利奥集团"}},
        {"64 characters are a term, 65 are not",
         sharedHeavyWorkbook(sixtyFive, 3, {sixtyFour, "星河计划"}),
         {sixtyFour, "星河计划"}},
        {"a long inline cell",
         {{"xl/worksheets/sheet1.xml", sheetXml("<row r=\"1\">" + inlineCell("A1", std::string(5000, 'b')) + "</row>" +
                                                "<row r=\"2\">" + inlineCell("A2", "澜湾塔") + "</row>")}},
         {"澜湾塔"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imported(workbook("long.xlsx", c.book)), c.expected);
    }
}

// Column A of one sheet: an inline cell for each of `texts`, in order.
Members columnA(const Rows& texts) {
    std::string rows;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string r = std::to_string(i + 1);
        rows += "<row r=\"" + r + "\">" + inlineCell("A" + r, texts[i]) + "</row>";
    }
    return {{"xl/worksheets/sheet1.xml", sheetXml(rows)}};
}

// `count` distinct hotwords from `first` on: 词0, 词1, ...
Rows hotwords(std::size_t count, std::size_t first = 0) {
    Rows terms;
    for (std::size_t i = first; i < first + count; ++i) terms.push_back("词" + std::to_string(i));
    return terms;
}

std::string linesOf(const Rows& rows, const std::string& end = "\n") {
    std::string text;
    for (const auto& r : rows) text += r + end;
    return text;
}

// The bounds count hotwords: rows that give none (blank, the template's own, repeats) never
// take a place, and the import is cut only where a new hotword is left out.
TEST_F(HotwordImportTest, TheRowBoundCountsHotwordsOnly) {
    const Rows full = hotwords(ImportedRows::kMaxRows);
    const std::string lines = linesOf(full);
    Rows withRepeats = full;
    for (int i = 0; i < 50; ++i) withRepeats.push_back("词7");
    Rows middleComma = full;
    middleComma.insert(middleComma.begin() + 5000, ",");
    struct Case {
        const char* why;
        std::string name;
        std::string bytes;  // a text file; a workbook when empty
        Members book;
        ImportedRows::Limit cut;
    };
    const Case cases[] = {
        {"a trailing comma-only line", "a.csv", lines + ",,\n", {}, ImportedRows::Limit::none},
        {"a spaces-only line", "b.csv", lines + "   \n", {}, ImportedRows::Limit::none},
        {"a tab-only line", "c.txt", lines + "\t\n", {}, ImportedRows::Limit::none},
        {"the template's header first", "d.csv", "热词,说明(可选)\n" + lines, {}, ImportedRows::Limit::none},
        {"a comma-only line in the middle", "e.csv", linesOf(middleComma), {}, ImportedRows::Limit::none},
        {"50 repeats", "f.csv", linesOf(withRepeats), {}, ImportedRows::Limit::none},
        {"a Unicode text export with its tab-only last row",
         "g.txt",
         kUtf16LittleMark + encoded("热词\t说明(可选)\r\n" + linesOf(full, "\t\r\n") + "\t\r\n", "UTF-16LE"),
         {},
         ImportedRows::Limit::none},
        {"one hotword more", "h.csv", lines + "词" + std::to_string(full.size()) + "\n", {}, ImportedRows::Limit::rows},
        {"workbook: a space, an empty text and a repeat after them", "i.xlsx", "", columnA([&] {
             Rows cells = full;
             cells.insert(cells.end(), {" ", "", "词0"});
             return cells;
         }()),
         ImportedRows::Limit::none},
        {"workbook: one hotword more", "j.xlsx", "", columnA(hotwords(full.size() + 1)), ImportedRows::Limit::rows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = c.book.empty() ? textFile(c.name, c.bytes) : workbook(c.name, c.book, false);
        const auto read = HotwordImport::importHotwords(path);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read->terms, full);
        EXPECT_EQ(read->cut, c.cut);
    }
}

TEST_F(HotwordImportTest, TheByteBoundCountsTheHotwordsHeld) {
    // A character may take many bytes: a letter with 30 combining accents (as many as a hotword
    // may have in a row) is one, in 61; eight of them are 488 bytes.
    std::string accents;
    for (int letter = 0; letter < 8; ++letter) {
        accents += "a";
        for (int i = 0; i < 30; ++i) accents += "\u0301";
    }
    Rows heavy;
    std::size_t fitting = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; bytes <= ImportedRows::kMaxBytes + 5000; ++i) {
        heavy.push_back("词" + std::to_string(i) + accents);
        bytes += heavy.back().size();
        if (bytes <= ImportedRows::kMaxBytes) fitting = i + 1;
    }
    ASSERT_LT(heavy.size(), ImportedRows::kMaxRows);
    // Padding is trimmed before anything is held, so it takes no room.
    const auto read =
        HotwordImport::importHotwords(textFile("heavy.txt", linesOf(heavy, std::string(300, ' ') + "\n")));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->cut, ImportedRows::Limit::bytes);
    EXPECT_EQ(read->terms, Rows(heavy.begin(), heavy.begin() + static_cast<std::ptrdiff_t>(fitting)));
}

TEST_F(HotwordImportTest, OverLongLinesAndOversizedFilesAreLeftOut) {
    // Over-long lines are skipped; the rest still come in.
    EXPECT_EQ(imported(textFile("long.csv", std::string(70, 'x') + ",备注\n澜湾塔\n")), Rows{"澜湾塔"});
    // A text file is held whole while it is decoded: one beyond the bound is not read.
    std::string big = "澜湾塔\n";
    big.resize(HotwordImport::kMaxTextFileBytes + 1, 'z');
    const auto refused = HotwordImport::importHotwords(textFile("big.txt", big));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, HotwordImportError::tooLarge);
}

TEST_F(HotwordImportTest, WhatIsNoRegularFileIsRefusedWithoutWaitingOrReadingIt) {
    // Their sizes read 0, so a size check lets them through: /dev/zero never ends, and a pipe
    // without a writer blocks whoever opens it to read.
    const std::string pipe = file("pipe.csv");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string pipeBook = file("pipe.xlsx");
    ASSERT_EQ(::mkfifo(pipeBook.c_str(), 0600), 0);
    const std::string folder = file("folder.txt");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const auto link = [&](const std::string& name, const std::string& target) {
        const std::string path = file(name);
        EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << name;
        return path;
    };
    const std::string refused[] = {
        link("zero.txt", "/dev/zero"),
        link("zero.csv", "/dev/zero"),
        link("zero.xlsx", "/dev/zero"),
        link("random.txt", "/dev/urandom"),
        pipe,
        link("pipe-link.txt", pipe),
        pipeBook,
        folder,
    };
    for (const auto& path : refused) {
        const auto result = HotwordImport::importHotwords(path);
        ASSERT_FALSE(result.ok()) << path;
        EXPECT_EQ(result.error().kind, HotwordImportError::notRegularFile) << path;
        EXPECT_FALSE(description(result.error().kind).empty());
    }
    // A link to an ordinary file is read as that file.
    EXPECT_EQ(imported(link("terms.txt", textFile("real.txt", "澜湾塔\n"))), Rows{"澜湾塔"});
}

TEST_F(HotwordImportTest, MarkupPastTheParsersBoundsIsRefusedAsTooComplex) {
    using test::manyAttributes;
    const auto sheetWith = [](const std::string& rows) {
        return Members{{"xl/worksheets/sheet1.xml", sheetXml(rows)}};
    };
    const std::string term = "<row r=\"1\">" + inlineCell("A1", "澜湾塔") + "</row>";
    std::string nested, nestedEnd;
    for (int i = 0; i < 5; ++i) {
        nested += "<ext" + std::to_string(i) + manyAttributes(60) + ">";
        nestedEnd = "</ext" + std::to_string(i) + ">" + nestedEnd;
    }
    struct Case {
        const char* why;
        Members book;
        const char* logged;
    };
    const Case cases[] = {
        // What the member cap lets in: 700,000 attributes, 6 MB; libxml2 alone would take hours.
        {"one cell with 700,000 attributes",
         sheetWith("<row r=\"1\"><c r=\"A1\"" + manyAttributes(700'000) + "><v>1</v></c></row>"),
         "reason=sheet_too_complex"},
        {"namespace declarations by the thousand",
         sheetWith("<row r=\"1\"><c r=\"A1\"" +
                   [] {
                       std::string ns;
                       for (int i = 0; i < 20'000; ++i)
                           ns += " xmlns:n" + std::to_string(i) + "=\"u" + std::to_string(i) + "\"";
                       return ns;
                   }() +
                   "><v>1</v></c></row>"),
         "reason=sheet_too_complex"},
        {"one more attribute than an element may have",
         sheetWith(term + "<row r=\"2\"" +
                   manyAttributes(static_cast<std::size_t>(XmlPartParser::kMaxAttributesPerElement) + 1) + "/>"),
         "reason=sheet_too_complex"},
        {"open elements with too many attributes together", sheetWith(term + nested + nestedEnd),
         "reason=sheet_too_complex"},
        {"an attribute value longer than any markup may be",
         {{"xl/sharedStrings.xml",
           sharedStringsXml("<si x=\"" + std::string(2 * XmlPartParser::kMaxMarkupBytes, 'v') + "\"><t>a</t></si>")},
          {"xl/worksheets/sheet1.xml", sheetXml(term)}},
         "reason=shared_strings_too_complex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectRefused(workbook("complex.xlsx", c.book), HotwordImportError::tooComplex, c.logged);
    }
}

// libxml2 keeps every distinct name it meets in one table, and past some thousands each new one
// costs more than the last: 900,000 names in one part took 21 s. However the names are spread (in
// a string item, after the cell in the sheet, as attribute names, as namespaces, as processing
// instructions), a part with more than the parser takes is refused as using too many names; half
// as many are read.
TEST_F(HotwordImportTest, APartOfTooManyDistinctNamesIsRefused) {
    const auto past = static_cast<std::size_t>(XmlPartParser::kMaxNames) + 1;
    const std::string cell = "<row r=\"1\">" + inlineCell("A1", "澜湾塔") + "</row>";
    const auto sheet = [](const std::string& rows) { return Members{{"xl/worksheets/sheet1.xml", sheetXml(rows)}}; };
    struct Case {
        const char* why;
        Members book;
        const char* logged;
    };
    const Case cases[] = {
        {"element names in a string item",
         {{"xl/sharedStrings.xml", sharedStringsXml("<si><t>澜湾塔</t>" + test::distinctElementNames(past) + "</si>")},
          {"xl/worksheets/sheet1.xml", sheetXml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")}},
         "reason=shared_strings_too_many_names"},
        {"element names after the cell", sheet(cell + "<row r=\"2\">" + test::distinctElementNames(past) + "</row>"),
         "reason=sheet_too_many_names"},
        {"attribute names, 60 to an element",
         sheet(cell + "<row r=\"2\">" + test::distinctAttributeNames(past, 60) + "</row>"),
         "reason=sheet_too_many_names"},
        {"a namespace and prefix declared on each element",
         sheet(cell + "<row r=\"2\">" + test::distinctNamespaces(past / 2) + "</row>"), "reason=sheet_too_many_names"},
        {"processing instructions",
         sheet(cell +
               [past] {
                   std::string out;
                   for (std::size_t i = 0; i < past; ++i) out += "<?p" + std::to_string(i) + "?>";
                   return out;
               }()),
         "reason=sheet_too_many_names"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectRefused(workbook("names.xlsx", c.book), HotwordImportError::tooManyNames, c.logged);
    }
    const std::string half = cell + "<row r=\"2\">" + test::distinctElementNames(past / 2) + "</row>";
    EXPECT_EQ(imported(workbook("half.xlsx", sheet(half))), Rows{"澜湾塔"});
}

// How much the peak resident memory of a copy of this process rose while it ran `body`, in MiB.
double peakGrowthMiB(const std::string& report, const std::function<void()>& body) {
    const auto peakKiB = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:")) return std::stod(line.substr(6));
        return 0.0;
    };
    const int status = test::runForked([&] {
        const double before = peakKiB();
        body();
        std::ofstream(report) << (peakKiB() - before) / 1024;
    });
    EXPECT_EQ(status, 0);
    double grown = -1;
    std::ifstream(report) >> grown;
    return grown;
}

// Nothing of a part is kept once it has been read past: a string item of a million comments, or
// of a million pieces of text between comments, and a sheet of a million comments after the cell
// are read in the memory of the member (libxml2's tree reader held every node between two tags
// until the next tag came: 300 MB for an 11 KB workbook).
TEST_F(HotwordImportTest, NodesBetweenTwoTagsAreNotKept) {
    constexpr std::size_t kNodes = 1'000'000;
    const std::string term = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    struct Case {
        const char* why;
        Members book;
        ImportedRows::LeftOut leftOut;
    };
    const Case cases[] = {
        {"comments in a string item",
         {{"xl/sharedStrings.xml",
           sharedStringsXml("<si><t>澜湾塔</t>" + test::repeatedPiece("<!---->", kNodes) + "</si>")},
          {"xl/worksheets/sheet1.xml", sheetXml(term)}},
         {}},
        // The pieces make one line, too long to be a hotword.
        {"text between comments in a run",
         {{"xl/sharedStrings.xml",
           sharedStringsXml("<si><t>澜湾塔</t></si><si><t>" + test::repeatedPiece("a<!---->", kNodes) + "</t></si>")},
          {"xl/worksheets/sheet1.xml", sheetXml(term + R"(<row r="2"><c r="A2" t="s"><v>1</v></c></row>)")}},
         {.tooLong = 1}},
        {"comments after the cell",
         {{"xl/worksheets/sheet1.xml",
           sheetXml("<row r=\"1\">" + inlineCell("A1", "澜湾塔") + test::repeatedPiece("<!---->", kNodes) + "</row>")}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        for (const auto& [name, xml] : c.book) ASSERT_LE(xml.size(), XlsxColumnReader::kMaxMemberBytes) << name;
        const std::string path = workbook("nodes.xlsx", c.book);
        const auto read = HotwordImport::importHotwords(path);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read->terms, Rows{"澜湾塔"});
        EXPECT_EQ(read->leftOut, c.leftOut);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizers' allocators keep what is freed for a while: only a plain build's peak
        // says what the reading holds.
#else
        // The member and its UTF-8 copy are 16 MB together.
        EXPECT_LT(peakGrowthMiB(file("peak"), [&] { (void)HotwordImport::importHotwords(path); }), 64.0);
#endif
    }
}

TEST_F(HotwordImportTest, MarkupWithinTheBoundsIsRead) {
    using test::manyAttributes;
    const auto bound = static_cast<std::size_t>(XmlPartParser::kMaxAttributesPerElement);
    // Every element at the bound, and together as many as the open elements may have.
    std::string rows = "<row r=\"1\"" + manyAttributes(bound - 1) + "><c r=\"A1\"" + manyAttributes(bound - 2) +
                       " t=\"inlineStr\"><is><t>澜湾塔</t></is></c></row>";
    rows += "<row r=\"2\"" + manyAttributes(bound - 1) + ">" + inlineCell("A2", "利奥集团") + "</row>";
    const std::string sheet = std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)") + "<worksheet " + kNamespace +
                              manyAttributes(bound - 1) + "><sheetData" + manyAttributes(bound) + ">" + rows +
                              "</sheetData></worksheet>";
    EXPECT_EQ(imported(workbook("wide.xlsx", {{"xl/worksheets/sheet1.xml", sheet}})), (Rows{"澜湾塔", "利奥集团"}));
}

TEST_F(HotwordImportTest, AHugeCellIsCountedAndTheRowsAfterItStillCome) {
    const std::string huge(5 * 1024 * 1024, '7');  // past ImportedRows::kMaxBytes on its own
    const std::string rest = "<row r=\"2\">" + inlineCell("A2", "澜湾塔") + "</row>";
    struct Case {
        const char* why;
        std::string path;
    };
    const Case cases[] = {
        {"a line of a text file", textFile("huge.txt", huge + "\n澜湾塔\n")},
        {"a field of a CSV file", textFile("huge.csv", huge + ",备注\n澜湾塔\n")},
        {"a number cell",
         workbook("number.xlsx", {{"xl/worksheets/sheet1.xml",
                                   sheetXml("<row r=\"1\"><c r=\"A1\"><v>" + huge + "</v></c></row>" + rest)}})},
        {"an inline cell",
         workbook("inline.xlsx", {{"xl/worksheets/sheet1.xml",
                                   sheetXml("<row r=\"1\">" + inlineCell("A1", huge) + "</row>" + rest)}})},
        {"a shared string",
         workbook("shared.xlsx",
                  {{"xl/sharedStrings.xml", sharedStringsXml("<si><t>" + huge + "</t></si>")},
                   {"xl/worksheets/sheet1.xml", sheetXml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)" + rest)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto result = HotwordImport::importHotwords(c.path);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->terms, Rows{"澜湾塔"});
        EXPECT_EQ(result->leftOut.tooLong, 1u);
    }
}

// A workbook part may be UTF-8 or UTF-16, as the format allows: UTF-16 reads like UTF-8, in
// the same bounded time, and any other encoding is refused before the parser reads it.
TEST_F(HotwordImportTest, WorkbookPartsInUtf16AreReadAndOtherEncodingsRefused) {
    const Rows expected = imported(workbook("utf8.xlsx", templateWorkbook()));
    ASSERT_EQ(expected.size(), 9u);
    struct Read {
        const char* why;
        Members book;
    };
    const Read read[] = {
        {"UTF-16 LE with a mark", reencoded(templateWorkbook(), "UTF-16LE", kUtf16LittleMark, "UTF-16")},
        {"UTF-16 BE with a mark", reencoded(templateWorkbook(), "UTF-16BE", kUtf16BigMark, "UTF-16")},
        {"UTF-16 LE without a mark", reencoded(templateWorkbook(), "UTF-16LE", "", "utf-16")},
        {"UTF-16 that calls itself UTF-8", reencoded(templateWorkbook(), "UTF-16LE", kUtf16LittleMark, "UTF-8")},
        {"UTF-8 with a mark", reencoded(templateWorkbook(), "UTF-8", "\xEF\xBB\xBF", "UTF-8")},
    };
    for (const auto& r : read) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(imported(workbook("encoded.xlsx", r.book)), expected);
    }

    using test::manyAttributes;
    // As many attributes as fit in the member cap in UTF-16: libxml2 converting the part itself
    // took minutes over them.
    const std::string wide = "<row r=\"1\"><c r=\"A1\"" + manyAttributes(400'000) + "><v>1</v></c></row>";
    const std::string term = "<row r=\"1\">" + inlineCell("A1", "澜湾塔") + "</row>";
    const auto utf16Sheet = [](const std::string& rows) {
        return reencoded({{"xl/worksheets/sheet1.xml", sheetXml(rows)}}, "UTF-16LE", kUtf16LittleMark, "UTF-16");
    };
    struct Refusal {
        const char* why;
        Members book;
        HotwordImportError error;
        const char* logged;
    };
    const Refusal refused[] = {
        {"a UTF-16 cell with 400,000 attributes", utf16Sheet(wide), HotwordImportError::tooComplex,
         "reason=sheet_too_complex"},
        {"a UTF-16 shared string with 400,000 attributes",
         reencoded({{"xl/sharedStrings.xml", sharedStringsXml("<si" + manyAttributes(400'000) + "><t>a</t></si>")},
                    {"xl/worksheets/sheet1.xml", sheetXml(term)}},
                   "UTF-16BE", kUtf16BigMark, "UTF-16"),
         HotwordImportError::tooComplex, "reason=shared_strings_too_complex"},
        {"a UTF-7 sheet with 400,000 attributes",
         reencoded({{"xl/worksheets/sheet1.xml", sheetXml(wide)}}, "UTF-7", "", "UTF-7"),
         HotwordImportError::unsupportedEncoding, "reason=sheet_unsupported_encoding"},
        {"UTF-7 shared strings with 400,000 attributes",
         reencoded({{"xl/sharedStrings.xml", sharedStringsXml("<si" + manyAttributes(400'000) + "><t>澜湾塔</t></si>")},
                    {"xl/worksheets/sheet1.xml", sheetXml(term)}},
                   "UTF-7", "", "UTF-7"),
         HotwordImportError::unsupportedEncoding, "reason=shared_strings_unsupported_encoding"},
        {"a Latin-1 sheet", reencoded({{"xl/worksheets/sheet1.xml", sheetXml(term)}}, "UTF-8", "", "ISO-8859-1"),
         HotwordImportError::unsupportedEncoding, "reason=sheet_unsupported_encoding"},
        {"a UTF-32 sheet with a mark",
         reencoded({{"xl/worksheets/sheet1.xml", sheetXml(term)}}, "UTF-32LE", "\xFF\xFE" + std::string(2, '\0'),
                   "UTF-32"),
         HotwordImportError::unsupportedEncoding, "reason=sheet_unsupported_encoding"},
        {"a UTF-32 sheet without a mark",
         reencoded({{"xl/worksheets/sheet1.xml", sheetXml(term)}}, "UTF-32BE", "", "UTF-32"),
         HotwordImportError::unsupportedEncoding, "reason=sheet_unsupported_encoding"},
        {"GBK shared strings without a declaration",
         {{"xl/sharedStrings.xml", encoded(std::string("<sst ") + kNamespace + "><si><t>澜湾塔</t></si></sst>", "GBK")},
          {"xl/worksheets/sheet1.xml", sheetXml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")}},
         HotwordImportError::unsupportedEncoding,
         "reason=shared_strings_unsupported_encoding"},
        {"a GBK sheet that calls itself UTF-8",
         reencoded({{"xl/worksheets/sheet1.xml", sheetXml(term)}}, "GBK", "", "UTF-8"),
         HotwordImportError::unsupportedEncoding, "reason=sheet_unsupported_encoding"},
        {"an odd byte behind a UTF-16 mark",
         {{"xl/worksheets/sheet1.xml", kUtf16LittleMark + encoded(sheetXml(term), "UTF-16LE") + "x"}},
         HotwordImportError::unsupportedEncoding,
         "reason=sheet_unsupported_encoding"},
        {"an 8-bit sheet that calls itself UTF-16",
         reencoded({{"xl/worksheets/sheet1.xml", sheetXml(term)}}, "UTF-8", "", "UTF-16"), HotwordImportError::damaged,
         "reason=sheet_malformed"},
        {"a declaration that never ends",
         {{"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"" + std::string(4096, ' ') + term}},
         HotwordImportError::damaged,
         "reason=sheet_malformed"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        for (const auto& [name, xml] : r.book) ASSERT_LE(xml.size(), XlsxColumnReader::kMaxMemberBytes) << name;
        expectRefused(workbook("odd.xlsx", r.book, false), r.error, r.logged);
    }
}

// `xml` with a second declaration naming `label` after its first, `between` them.
std::string withSecondDeclaration(std::string xml, const std::string& label, const std::string& between = "") {
    xml.insert(xml.find("?>") + 2, between + "<?xml version=\"1.0\" encoding=\"" + label + "\"?>");
    return xml;
}

// A document has one declaration. Once the first is dropped, a second would be the parser's
// first and switch it to its encoding: 澜湾塔 came in as Latin-1 or GB18030 mojibake, and one
// naming UTF-7 slipped past the markup bound again.
TEST_F(HotwordImportTest, ASecondDeclarationIsRefusedAsMalformed) {
    const std::string term = "<row r=\"1\">" + inlineCell("A1", "澜湾塔") + "</row>";
    const std::string sharedTerm = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
    const std::string strings = sharedStringsXml("<si><t>澜湾塔</t></si>");
    const std::string wide = "<row r=\"1\"><c r=\"A1\"" + test::manyAttributes(100'000) + "><v>1</v></c></row>";
    struct Case {
        const char* why;
        Members book;
        const char* logged;
    };
    const Case cases[] = {
        {"shared strings naming ISO-8859-1",
         {{"xl/sharedStrings.xml", withSecondDeclaration(strings, "ISO-8859-1")},
          {"xl/worksheets/sheet1.xml", sheetXml(sharedTerm)}},
         "reason=shared_strings_malformed"},
        {"a sheet naming GB18030",
         {{"xl/worksheets/sheet1.xml", withSecondDeclaration(sheetXml(term), "GB18030")}},
         "reason=sheet_malformed"},
        {"a sheet naming UTF-7 before 100,000 attributes",
         {{"xl/worksheets/sheet1.xml", withSecondDeclaration(sheetXml(wide), "UTF-7")}},
         "reason=sheet_malformed"},
        {"a line break between the two",
         {{"xl/worksheets/sheet1.xml", withSecondDeclaration(sheetXml(term), "ISO-8859-1", "\r\n")}},
         "reason=sheet_malformed"},
        {"inside a UTF-16 part",
         reencoded({{"xl/worksheets/sheet1.xml", withSecondDeclaration(sheetXml(term), "ISO-8859-1")}}, "UTF-16LE",
                   kUtf16LittleMark, "UTF-16"),
         "reason=sheet_malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectRefused(workbook("twice.xlsx", c.book, false), HotwordImportError::damaged, c.logged);
    }
    // A processing instruction whose name only starts like one is no declaration.
    std::string styled = sheetXml(term);
    styled.insert(styled.find("?>") + 2, R"(<?xml-stylesheet type="text/xsl" href="a.xsl"?>)");
    EXPECT_EQ(imported(workbook("styled.xlsx", {{"xl/worksheets/sheet1.xml", styled}})), Rows{"澜湾塔"});
}

// A control character is text a file may carry: it decides neither the encoding nor whether
// the file is read, and never reaches a hotword. A line break of any kind ends a hotword; any
// other control is dropped from it.
TEST_F(HotwordImportTest, ControlCharactersNeitherChooseTheEncodingNorReachAHotword) {
    struct Case {
        const char* why;
        std::string bytes;
        Rows expected;
    };
    const Case texts[] = {
        {"UTF-8 with a NEL", "热词\n人工智能\n语音输入\n王五\u0085\n", {"人工智能", "语音输入", "王五"}},
        {"UTF-8 behind its mark with U+0080", "\xEF\xBB\xBF人工智能\n王\u0080五\n", {"人工智能", "王五"}},
        {"a trailing Ctrl-Z on a line of its own", "人工智能\r\n王五\r\n\x1A", {"人工智能", "王五"}},
        {"a Ctrl-Z right after the last word", "人工智能\n王五\x1A", {"人工智能", "王五"}},
        {"BEL, DEL and ESC inside words", "人工\x07智能\n王\x7F五\n语音\x1B输入\n", {"人工智能", "王五", "语音输入"}},
        {"form feed and vertical tab end a line", "深度\f学习\n机器\v翻译,备注\n", {"深度", "学习", "机器", "翻译"}},
        {"line and paragraph separators", "深度\u2028学习\u2029强化\n", {"深度", "学习", "强化"}},
        {"GB18030 ending in Ctrl-Z", gb18030("人工智能\r\n王五\r\n") + "\x1A", {"人工智能", "王五"}},
        {"UTF-16 behind its mark ending in Ctrl-Z",
         kUtf16LittleMark + encoded("热词\r\n王五\r\n赵六\r\n\x1A", "UTF-16LE"),
         {"王五", "赵六"}},
        {"Latin-1 with a Ctrl-Z", "caf\xE9\nna\xEFve\x1A\n\x1A", {"café", "naïve"}},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(imported(textFile("controls.txt", c.bytes)), c.expected);
    }

    // Cells: a line break typed with Alt+Enter, raw or as a reference, and C1 controls.
    const Members cells = columnA({"深度&#10;学习", "机器\n翻译", "王五\u0085", "赵六&#133;", "回车&#13;换行",
                                   "王\u0080五", "强化\u2028学习", "人工\t智能"});
    EXPECT_EQ(imported(workbook("cells.xlsx", cells)),
              (Rows{"深度", "学习", "机器", "翻译", "王五", "赵六", "回车", "换行", "强化", "人工智能"}));
}

// Seeded random text files of words, separators, line breaks and control characters: whatever
// the mix, the file is read, and every hotword is clean, new, and found in the file's own text.
TEST_F(HotwordImportTest, RandomTextFilesGiveOnlyCleanHotwordsOfTheirOwnText) {
    const std::vector<std::string> pieces{"人工智能", "王五", "Quillon", "澜湾塔", " ",      ",",      "\t",     "\n",
                                          "\r",       "\r\n", "\v",      "\f",     "\u0085", "\u2028", "\u2029", "\x1A",
                                          "\x07",     "\x7F", "\x1B",    "\u0080", "\u009F", "热词",   "↑ 注"};
    const std::vector<std::string> breaks{"\r\n", "\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"};
    const auto isControlOrBreak = [&](const std::string& t) {
        for (const auto& b : breaks)
            if (t.find(b) != std::string::npos) return true;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const auto c = static_cast<unsigned char>(t[i]);
            if (c < 0x20 || c == 0x7F ||
                (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) <= 0x9F))
                return true;
        }
        return false;
    };
    std::mt19937 random(20261216);
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        std::string words;  // the text with every control but the breaks left out, breaks as one
        for (std::size_t n = random() % 40; n > 0; --n) {
            const std::string& piece = pieces[random() % pieces.size()];
            bytes += piece;
            if (std::find(breaks.begin(), breaks.end(), piece) != breaks.end() || piece == "\t" || piece == ",")
                words += '\n';
            else if (!isControlOrBreak(piece))
                words += piece;
        }
        SCOPED_TRACE(::testing::PrintToString(bytes));
        const auto read =
            HotwordImport::importHotwords(textFile("random.txt", (round % 2 ? "\xEF\xBB\xBF" : "") + bytes));
        ASSERT_TRUE(read.ok());
        std::set<std::string> seen;
        for (const auto& t : read->terms) {
            EXPECT_FALSE(isControlOrBreak(t)) << t;
            EXPECT_FALSE(t.empty() || t == "热词" || t.starts_with("↑")) << t;
            EXPECT_TRUE(seen.insert(t).second) << t;
            EXPECT_NE(words.find(t), std::string::npos) << t;
        }
    }
}

// The three ways a workbook can hold the text of a column-A cell: a shared string, an inline
// string and a formula's text result.
Members cellAs(int kind, const std::string& text) {
    const std::string cell = test::xmlEscaped(text);
    switch (kind) {
        case 0:
            return {{"xl/sharedStrings.xml", sharedStringsXml("<si><t>" + cell + "</t></si>")},
                    {"xl/worksheets/sheet1.xml", sheetXml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")}};
        case 1: return columnA({cell});
        default:
            return {{"xl/worksheets/sheet1.xml",
                     sheetXml(R"(<row r="1"><c r="A1" t="str"><f>B1</f><v>)" + cell + "</v></c></row>")}};
    }
}
const char* const kCellKinds[] = {"shared string", "inline string", "formula result"};

// A cell is cut at its breaks before any length is judged: a list pasted into one cell gives
// its lines however long the cell is, and only a line too long to be a hotword is left out.
TEST_F(HotwordImportTest, ACellOfManyLinesGivesEachOfItsLines) {
    const Rows five{"深度学习", "语音输入", "澜湾塔", "利奥集团", "Quillon"};
    std::string list;
    for (int i = 0; i < 100; ++i) list += five[static_cast<std::size_t>(i) % 5] + "\n";
    ASSERT_GT(list.size(), ImportedRows::kMaxLineBytes);
    std::string longList;
    for (int i = 0; i < 10'000; ++i) longList += "词" + std::to_string(i % 7) + "\r\n";
    const std::string sixtyFive = characters(65);
    struct Case {
        const char* why;
        std::string text;
        Rows expected;
        std::size_t tooLong;
    };
    const Case cases[] = {
        {"100 lines of five words", list, five, 0},
        {"10,000 lines", longList, hotwords(7), 0},
        {"lines too long among short ones",
         "短词\n" + std::string(ImportedRows::kMaxLineBytes + 1, 'x') + "\n" + sixtyFive + "\n另一行",
         {"短词", "另一行"},
         2},
    };
    for (const auto& c : cases) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::string(c.why) + " in a " + kCellKinds[kind]);
            const auto read = HotwordImport::importHotwords(workbook("list.xlsx", cellAs(kind, c.text)));
            ASSERT_TRUE(read.ok());
            EXPECT_EQ(read->terms, c.expected);
            EXPECT_EQ(read->leftOut.tooLong, c.tooLong);
        }
    }
}

// A shared string is cut and cleaned once, however many cells use it; what each use adds stays
// what it was: its hotwords once, and its over-long lines counted at every use.
TEST_F(HotwordImportTest, AStringUsedByManyCellsGivesItsHotwordsOnceAndCountsEveryUse) {
    const std::string sixtyFive = characters(65);
    const std::string lines = "甲\n" + std::string(2000, 'x') + "\n" + sixtyFive + "\ne\u0301\n乙";
    const auto read =
        HotwordImport::importHotwords(workbook("uses.xlsx", sharedHeavyWorkbook(lines, 300, {"丙", "\u00E9", "甲"})));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->terms, (Rows{"甲", "e\u0301", "乙", "丙"}));
    EXPECT_EQ(read->leftOut.tooLong, 600u);
}

// Excel writes a character XML cannot hold as "_xHHHH_" (and an underscore that would start one
// as "_x005F_"): in a workbook the character is what the cell holds, and then the usual rules
// apply. Text that only looks like an escape is left as it is, and a text file has no escapes.
TEST_F(HotwordImportTest, ExcelEscapesAreDecodedInWorkbooksOnly) {
    struct Case {
        const char* why;
        std::string cell;
        Rows expected;
    };
    const Case cases[] = {
        {"a carriage return pasted from Windows", "多行四_x000D_\n多行五", {"多行四", "多行五"}},
        {"a line feed, in either case of hex", "深度_x000A_学习_x000a_强化", {"深度", "学习", "强化"}},
        {"a tab, a bell and a NUL are dropped", "人工_x0009_智能_x0007__x0000_", {"人工智能"}},
        {"a printable character", "_x0041_BC", {"ABC"}},
        {"an escaped underscore", "A_x005F_x000D_B", {"A_x000D_B"}},
        {"a surrogate pair", "表情_xD83D__xDE00_", {"表情😀"}},
        {"a lone surrogate", "孤_xD800_字_xDC00_", {"孤字"}},
        {"look-alikes", "a_x12_b c_xZZZZ_d e_x0041f _x_", {"a_x12_b c_xZZZZ_d e_x0041f _x_"}},
    };
    for (const auto& c : cases) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::string(c.why) + " in a " + kCellKinds[kind]);
            EXPECT_EQ(imported(workbook("escapes.xlsx", cellAs(kind, c.cell))), c.expected);
        }
    }
    EXPECT_EQ(imported(textFile("escapes.csv", "多行四_x000D_\n多行五\n")), (Rows{"多行四_x000D_", "多行五"}));
}

// The text of a part as the parser hands it over: all its pieces in one, and where each but the
// last one ends.
struct TextPieces final : XmlPartParser::Handler {
    std::string joined;
    std::vector<std::size_t> cuts;

    void start(const XmlPartParser::Element&) override {}
    void end(std::string_view, int) override {}
    void text(std::string_view piece) override {
        if (!joined.empty()) cuts.push_back(joined.size());
        joined += piece;
    }
    bool done() const override { return false; }
};

// Whether the parser hands `xml` over with an escape ("_x000D_" and the like) cut between two
// pieces of its text.
bool cutsAnEscape(const std::string& xml) {
    TextPieces pieces;
    EXPECT_EQ(XmlPartParser::parse(xml, pieces), XmlPartParser::Outcome::read);
    const std::string_view text = pieces.joined;
    const auto escapeAt = [text](std::size_t at) {
        return at + 7 <= text.size() && text.substr(at, 2) == "_x" && text[at + 6] == '_';
    };
    return std::any_of(pieces.cuts.begin(), pieces.cuts.end(), [&](std::size_t cut) {
        for (std::size_t at = cut < 6 ? 0 : cut - 6; at < cut; ++at)
            if (escapeAt(at)) return true;
        return false;
    });
}

// The parser hands a long text over in pieces, of some hundred bytes and at every 4 KiB of the
// part, and an escape may be cut between two of them: it is still the character it stands for,
// and each line of the cell is one hotword. Blank lines before the cell's words shift them by
// up to an escape's length, so that in some shift an escape is cut wherever the pieces end.
TEST_F(HotwordImportTest, AnEscapeCutBetweenThePiecesOfALongCellIsStillDecoded) {
    struct Case {
        const char* why;
        std::string stem;
        std::size_t lines;
        std::string written;  // after each line's number, its break included
        std::string shown;
    };
    const Case cases[] = {
        {"60 names joined by CR LF, as XlsxWriter writes them", "客户名称", 60, "_x000D_\n", ""},
        {"an emoji written as a surrogate pair of escapes", "表情", 60, "_xD83D__xDE00_\n", "😀"},
        {"an ASCII cell past 4 KiB", "term", 600, "_x000D_\n", ""},
    };
    for (const auto& c : cases) {
        std::string words;
        Rows expected;
        for (std::size_t i = 0; i < c.lines; ++i) {
            words += c.stem + std::to_string(i) + c.written;
            expected.push_back(c.stem + std::to_string(i) + c.shown);
        }
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::string(c.why) + " in a " + kCellKinds[kind]);
            bool cut = false;
            for (std::size_t shift = 0; shift < 7; ++shift) {
                SCOPED_TRACE("after " + std::to_string(shift) + " blank lines");
                const Members book = cellAs(kind, std::string(shift, '\n') + words);
                for (const auto& [name, xml] : book) cut = cut || cutsAnEscape(xml);
                EXPECT_EQ(imported(workbook("pieces.xlsx", book)), expected);
            }
            EXPECT_TRUE(cut) << "no escape was cut between two pieces";
        }
    }
}

// Joined exports each keep their byte-order mark: one inside a file is dropped as the first is,
// so the second header is still the header and no hotword carries an invisible character.
TEST_F(HotwordImportTest, AByteOrderMarkInsideAFileReachesNoHotword) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string first = "热词,说明(可选)\n王五\n";
    const std::string second = "热词,说明(可选)\n赵六\n王五\n";
    const std::pair<const char*, std::string> files[] = {
        {"two UTF-8 exports", mark + first + mark + second},
        {"two Unicode text exports",
         kUtf16LittleMark + encoded(first, "UTF-16LE") + kUtf16LittleMark + encoded(second, "UTF-16LE")},
        {"a mark inside a word", "王\uFEFF五\n" + second},
    };
    for (const auto& [why, bytes] : files) {
        SCOPED_TRACE(why);
        EXPECT_EQ(imported(textFile("joined.csv", bytes)), (Rows{"王五", "赵六"}));
    }
    EXPECT_EQ(imported(workbook("marks.xlsx", columnA({"\uFEFF热词", "王\uFEFF五", "\uFEFF赵六"}))),
              (Rows{"王五", "赵六"}));
}

// Latin-1 is the reading only of bytes that are Latin-1 text. Windows-1252 and UTF-8 with a
// stray byte decode as Latin-1 too, into garbage or with characters lost: they are refused, the
// UTF-8 with the line of its stray byte.
TEST_F(HotwordImportTest, OnlyLatin1TextIsReadAsLatin1) {
    const std::string chinese = "语音输入\n深度学习\nCaf\xE9\n入门\n";
    struct Refused {
        const char* why;
        std::string bytes;
        std::optional<std::size_t> damagedLine;
    };
    const Refused refused[] = {
        {"Windows-1252 quotes, dash and euro sign", "\x93Quillon\x94\nna\xEFve \x96 caf\xE9\n\x80 price\n", {}},
        {"UTF-8 Chinese with one Latin-1 word", chinese, 3},
        {"the same behind a UTF-8 mark", "\xEF\xBB\xBF" + chinese, 3},
        {"UTF-8 with no byte from 0x80 to 0x9F and a stray byte", "深度学习\nCaf\xE9\n", 2},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        ASSERT_FALSE(text::isValidUtf8(r.bytes));
        expectRefused(textFile("cp1252.csv", r.bytes),
                      r.damagedLine ? HotwordImportError::damagedUtf8 : HotwordImportError::unsupportedEncoding,
                      r.damagedLine ? "import_text=FAIL reason=damaged_utf8 line=" + std::to_string(*r.damagedLine)
                                    : "import_text=FAIL reason=unsupported_encoding",
                      r.damagedLine);
    }
    struct Read {
        const char* why;
        std::string bytes;
        Rows expected;
    };
    const Read read[] = {
        {"letters", "caf\xE9,x\nna\xEFve\n\xC0 la carte\n", {"café", "naïve", "À la carte"}},
        {"symbols from NBSP to the inverted question mark",
         "\xBFQu\xE9?\n50\xB0\n\xA9 2026\n",
         {"¿Qué?", "50°", "© 2026"}},
        {"a trailing Ctrl-Z", "Stra\xDF\n\x1A", {"Straß"}},
    };
    for (const auto& r : read) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(imported(textFile("latin1.csv", r.bytes)), r.expected);
    }
}

// A workbook of hotwords is a few dozen members: an archive larger than any workbook is, or one
// whose end records claim more entries or a larger directory, is refused before libzip reads its
// directory, however the claim is written.
TEST_F(HotwordImportTest, AnArchiveLargerThanAnyWorkbookIsRefusedBeforeItsDirectoryIsRead) {
    const auto archive = [&](const std::string& name, std::size_t entries, bool zip64, std::size_t nameBytes = 0) {
        const std::string path = file(name);
        EXPECT_TRUE(test::writeEmptyEntriesArchive(path, entries, {.zip64 = zip64}, nameBytes));
        return path;
    };
    // Sparse: nothing of it is read but its end, where there is no archive.
    const std::string huge = file("huge.xlsx");
    { std::ofstream(huge) << "PK"; }
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(XlsxColumnReader::kMaxArchiveBytes + 1)), 0);
    const std::size_t overEntries = XlsxColumnReader::kMaxArchiveEntries + 1;
    constexpr auto kTooManyParts = HotwordImportError::workbookTooManyParts;
    struct Refusal {
        const char* why;
        std::string path;
        HotwordImportError error;
        const char* logged;
    };
    const Refusal refused[] = {
        {"one entry past the bound", archive("entries.xlsx", overEntries, false), kTooManyParts,
         "archive_too_many_entries"},
        {"the same in the ZIP64 form", archive("entries64.xlsx", overEntries, true), kTooManyParts,
         "archive_too_many_entries"},
        // 70,000 entries written as 70,000 - 65,536 = 4,464 (InfoZIP's way to avoid ZIP64): libzip
        // reads on while the directory has bytes, and only the directory's size tells.
        {"a count written modulo 65,536", archive("wrapped.xlsx", 70'000, false), kTooManyParts,
         "archive_directory_too_large"},
        {"few entries with long names", archive("names.xlsx", 100, false, XlsxColumnReader::kMaxDirectoryBytes / 100),
         kTooManyParts, "archive_directory_too_large"},
        {"a file larger than any workbook", huge, HotwordImportError::workbookTooLarge, "archive_too_large"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        expectRefused(r.path, r.error, std::string("import_xlsx=FAIL reason=") + r.logged);
    }

    // Within the bounds, in either form, an archive is read as before.
    EXPECT_TRUE(HotwordImport::importHotwords(archive("few64.xlsx", 3, true)).ok());
    Members many = columnA({"澜湾塔"});
    for (std::size_t i = 1; i < XlsxColumnReader::kMaxArchiveEntries; ++i)
        many.emplace_back("e/" + std::to_string(i), "");
    EXPECT_EQ(imported(workbook("many.xlsx", many, false)), Rows{"澜湾塔"});
}

// libzip looks for end records in the last 65,578 bytes of a file (the longest comment it allows
// for, the record and a ZIP64 locator), from the 21st of them on, and reads a record in the ZIP64
// form when the 20 bytes before it hold a locator. The claim reads the same bytes. Around the
// first place libzip looks, in both forms, with the classic record naming another disk or not,
// libzip opens no more entries from the same file than the claim saw, and whatever libzip makes
// of it, the archive of 12,000 entries is never imported. Where the record stands one byte
// further out, libzip finds no archive at all.
TEST_F(HotwordImportTest, TheClaimReadsTheEndRecordsLibzipReads) {
    constexpr std::size_t kEntries = 12'000;  // past the bound, in a directory within it
    static_assert(kEntries > XlsxColumnReader::kMaxArchiveEntries && 0xFFFF > kEntries);
    constexpr std::size_t kFirstPlace = 65'558;  // from the first record libzip reads to the end of the file
    for (const bool zip64 : {false, true}) {
        for (const bool otherDisk : {false, true}) {
            for (const std::size_t fromEnd : {kFirstPlace - 1, kFirstPlace, kFirstPlace + 1}) {
                SCOPED_TRACE(std::string(zip64 ? "ZIP64" : "classic") + (otherDisk ? ", another disk" : "") +
                             ", the record " + std::to_string(fromEnd) + " bytes from the end");
                const std::string path = file("edge.xlsx");
                ASSERT_TRUE(test::writeEmptyEntriesArchive(path, kEntries,
                                                           {.zip64 = zip64,
                                                            .classicClaimsOneEntry = true,
                                                            .otherDisk = otherDisk,
                                                            .trailingBytes = fromEnd - 22}));
                int error = 0;
                zip_t* opened = zip_open(path.c_str(), ZIP_RDONLY, &error);
                const zip_int64_t libzipEntries = opened ? zip_get_num_entries(opened, 0) : -1;
                if (opened) zip_discard(opened);
                const bool libzipReadsIt = fromEnd <= kFirstPlace && (zip64 || !otherDisk);
                EXPECT_EQ(libzipEntries, libzipReadsIt ? static_cast<zip_int64_t>(kEntries) : -1);

                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                const auto claim = ZipDirectoryClaim::of(fd);
                ::close(fd);
                ASSERT_TRUE(claim.has_value());
                EXPECT_GE(static_cast<zip_int64_t>(claim->entries), libzipEntries);
                if (libzipReadsIt)
                    expectRefused(path, HotwordImportError::workbookTooManyParts,
                                  "import_xlsx=FAIL reason=archive_too_many_entries entries=12000 limit=10000");
                else
                    EXPECT_FALSE(HotwordImport::importHotwords(path).ok());
            }
        }
    }
}

// libzip can check every entry of the directory against its local header, and a header is read
// whole, extra fields and all, each time an entry points at it: 1,000 entries pointing at one
// header of 64 KiB of empty extra fields took seconds and half a gigabyte. The archive is taken
// as its directory says, its end record must be the only one (with two or more libzip checks
// them all to choose), and only the members read have their headers read.
TEST_F(HotwordImportTest, AnArchiveIsTakenAsItsDirectorySaysWithoutCheckingEachEntry) {
    const std::string sheet = sheetXml("<row r=\"1\">" + inlineCell("A1", "澜湾塔") + "</row>");
    const std::string shared = file("shared.xlsx");
    ASSERT_TRUE(test::writeSharedHeaderWorkbook(shared, sheet, 50, 0xFFFC, false));
    EXPECT_EQ(imported(shared), Rows{"澜湾塔"});
    const std::string twoEnds = file("two-ends.xlsx");
    ASSERT_TRUE(test::writeSharedHeaderWorkbook(twoEnds, sheet, 1, 0, true));
    expectRefused(twoEnds, HotwordImportError::damaged, "import_xlsx=FAIL reason=archive_end_records count=2");
}

// No writing puts more than a few combining marks on a letter, and Unicode's stream-safe text
// format allows 30 in a row: a line with a longer run is no hotword, however few characters it
// has, and is counted apart from the lines that are too long, so the user is told which is
// which. Marks are counted as NFKD has them; a line past the bytes any term has is judged by
// what its first bytes show.
TEST_F(HotwordImportTest, ALineWithALongRunOfCombiningMarksIsNoHotword) {
    const auto marks = [](std::size_t count, const std::string& mark = "\u0301") {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += mark;
        return out;
    };
    enum class Verdict { kept, tooLong, tooManyMarks };
    struct Case {
        const char* why;
        std::string line;
        Verdict verdict;
    };
    const Case cases[] = {
        {"30 marks on a letter", "a" + marks(30), Verdict::kept},
        {"31 marks on a letter", "a" + marks(31), Verdict::tooManyMarks},
        {"31 marks of two classes out of order", "a" + marks(15, "\u0301\u0316") + "\u0301", Verdict::tooManyMarks},
        {"16 marks that are two each", "a" + marks(16, "\u0344"), Verdict::tooManyMarks},
        {"a precomposed letter and 30 marks", "\u00E9" + marks(30), Verdict::tooManyMarks},
        {"two letters of 20 marks each", "a" + marks(20) + "b" + marks(20), Verdict::kept},
        {"31 marks alone", marks(31), Verdict::tooManyMarks},
        {"a letter under 600 marks, past the bytes of any term", "e" + marks(600), Verdict::tooManyMarks},
        {"70 letters", std::string(70, 'x'), Verdict::tooLong},
        {"700 letters, past the bytes of any term", std::string(700, 'x') + "\u00E9" + std::string(700, 'x'),
         Verdict::tooLong},
    };
    std::string text;
    std::string cells;
    Rows kept;
    ImportedRows::LeftOut leftOut;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string line = std::to_string(i) + cases[i].line;
        text += line + "\n";
        cells += "<row r=\"" + std::to_string(i + 1) + "\">" + inlineCell("A" + std::to_string(i + 1), line) + "</row>";
        switch (cases[i].verdict) {
            case Verdict::kept: kept.push_back(text::nfc(line)); break;
            case Verdict::tooLong: ++leftOut.tooLong; break;
            case Verdict::tooManyMarks: ++leftOut.tooManyMarks; break;
        }
    }
    const std::string paths[] = {textFile("marks.txt", text),
                                 workbook("marks.xlsx", {{"xl/worksheets/sheet1.xml", sheetXml(cells)}})};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const auto read = HotwordImport::importHotwords(path);
        ASSERT_TRUE(read.ok());
        Rows terms;
        for (const auto& t : read->terms) terms.push_back(text::nfc(t));
        EXPECT_EQ(terms, kept);
        EXPECT_EQ(read->leftOut, leftOut);
    }
}

// The memo of line forms is keyed by the file's text: lines made to share one std::hash value,
// which a memo on the standard hash kept in one bucket (every later line compared with all of
// them), spread over its buckets as any lines do.
TEST(ImportedRowsMemo, LinesCraftedAgainstTheStandardHashDoNotShareABucket) {
    const auto lines = test::stdHashCollidingLines(4096, 17);  // each too long by its characters
    ASSERT_EQ(std::hash<std::string_view>()(lines.front()), std::hash<std::string_view>()(lines.back()));
    ImportedRows rows;
    for (const auto& line : lines) ASSERT_TRUE(rows.addLine(line));
    EXPECT_EQ(rows.leftOut().tooLong, lines.size());
    EXPECT_LE(rows.longestMemoBucket(), 16u);
}

TEST(HotwordImportCleanRowsTest, Table) {
    const Rows raw{" 热词 ", "澜湾塔", "\t澜湾塔\n", "↑ 说明",    "说明(可选)",
                   "",       "  ",     "Cafe\u0301", "Caf\u00E9", "利奥集团"};
    EXPECT_EQ(HotwordImport::cleanRows(raw), (Rows{"澜湾塔", "Cafe\u0301", "利奥集团"}));
}

}  // namespace
}  // namespace quillon
