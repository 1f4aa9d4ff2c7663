#include "termmemory/XlsxColumnReader.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "base/UniqueHandle.h"
#include "storage/AppLog.h"
#include "termmemory/ImportedRows.h"

namespace quillon::XlsxColumnReader {

namespace {

using ZipArchive = UniqueCPtr<zip_t, zip_discard>;
using ZipMember = UniqueCPtr<zip_file_t, zip_fclose>;
using XmlReader = UniqueCPtr<xmlTextReader, xmlFreeTextReader>;

constexpr const char* kSharedStringsMember = "xl/sharedStrings.xml";
constexpr const char* kSheetMember = "xl/worksheets/sheet1.xml";

void logFailure(std::string_view reason) {
    AppLog::write("[hotwords] import_xlsx=FAIL reason=" + std::string(reason));
}

enum class MemberStatus { ok, missing, refused };

struct Member {
    MemberStatus status = MemberStatus::missing;
    std::string bytes;
};

// Decompresses one member into memory. The cap is checked while reading, since an archive can
// claim a small size in its headers and still inflate to far more.
Member readMember(zip_t* archive, const char* name) {
    if (zip_name_locate(archive, name, 0) < 0) return {};
    ZipMember file(zip_fopen(archive, name, 0));
    if (!file) {
        logFailure("member_unreadable zip_error=" + std::string(zip_strerror(archive)));
        return {MemberStatus::refused, {}};
    }
    Member member{MemberStatus::ok, {}};
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
        if (n < 0) {
            logFailure("member_corrupt zip_error=" + std::string(zip_file_strerror(file.get())));
            return {MemberStatus::refused, {}};
        }
        if (n == 0) return member;
        if (member.bytes.size() + static_cast<std::size_t>(n) > kMaxMemberBytes) {
            logFailure("member_too_large limit=" + std::to_string(kMaxMemberBytes));
            return {MemberStatus::refused, {}};
        }
        member.bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

// A forward-only XML reader over one member. It never touches the network or the disk, expands
// no entities beyond the predefined ones and character references, and refuses any document
// type declaration, so a workbook cannot declare entities of its own.
class XmlStream {
public:
    explicit XmlStream(const std::string& xml) {
        static const bool initialised = (xmlInitParser(), true);
        (void)initialised;
        reader_.reset(xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        failed_ = !reader_;
    }

    // Moves to the next node; false at the end of the document or on an error (failed()).
    bool next() {
        if (failed_) return false;
        const int r = xmlTextReaderRead(reader_.get());
        if (r == 1 && type() == XML_READER_TYPE_DOCUMENT_TYPE) failed_ = true;
        if (r < 0) failed_ = true;
        return r == 1 && !failed_;
    }
    bool failed() const { return failed_; }

    int type() const { return xmlTextReaderNodeType(reader_.get()); }
    int depth() const { return xmlTextReaderDepth(reader_.get()); }
    bool isStart(std::string_view name) const { return type() == XML_READER_TYPE_ELEMENT && localName() == name; }
    bool isEnd(std::string_view name) const { return type() == XML_READER_TYPE_END_ELEMENT && localName() == name; }
    bool isEmptyElement() const { return xmlTextReaderIsEmptyElement(reader_.get()) == 1; }
    bool isText() const {
        const int t = type();
        return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA || t == XML_READER_TYPE_WHITESPACE ||
               t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
    }
    std::string_view localName() const { return view(xmlTextReaderConstLocalName(reader_.get())); }
    std::string_view value() const { return view(xmlTextReaderConstValue(reader_.get())); }

    // The value of the current element's attribute without a namespace prefix.
    std::optional<std::string> attribute(std::string_view name) {
        std::optional<std::string> found;
        while (!found && xmlTextReaderMoveToNextAttribute(reader_.get()) == 1) {
            if (xmlTextReaderConstPrefix(reader_.get()) == nullptr && localName() == name) found = std::string(value());
        }
        xmlTextReaderMoveToElement(reader_.get());
        return found;
    }

private:
    static std::string_view view(const xmlChar* s) {
        return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
    }

    XmlReader reader_;
    bool failed_ = false;
};

// The text of the runs ("t" elements) inside a string item or an inline cell; the phonetic
// guide ("rPh") is a reading aid shown above the text, not part of it.
class RunText {
public:
    void feed(const XmlStream& xml) {
        if (xml.isStart("rPh")) {
            if (!xml.isEmptyElement()) ++phoneticDepth_;
            return;
        }
        if (xml.isEnd("rPh")) {
            if (phoneticDepth_ > 0) --phoneticDepth_;
            return;
        }
        if (phoneticDepth_ > 0) return;
        if (xml.isStart("t")) {
            found_ = true;
            inRun_ = !xml.isEmptyElement();
        } else if (xml.isEnd("t")) {
            inRun_ = false;
        } else if (inRun_ && xml.isText() && !tooLong_) {
            // Past the cap the text can be no term: stop copying it.
            tooLong_ = text_.size() + xml.value().size() > ImportedRows::kMaxCellBytes;
            if (tooLong_)
                text_.clear();
            else
                text_ += xml.value();
        }
    }
    bool found() const { return found_; }
    bool tooLong() const { return tooLong_; }
    const std::string& text() const { return text_; }

private:
    int phoneticDepth_ = 0;
    bool tooLong_ = false;
    bool inRun_ = false;
    bool found_ = false;
    std::string text_;
};

// The shared strings back to back in one buffer: a workbook may hold a million tiny items,
// and a string per item would cost more than the items themselves. One that can be no term is
// kept as a gap, so later indices stay aligned and no cell can copy it.
class SharedStrings {
public:
    void add(const RunText& item) {
        if (item.tooLong() || !ImportedRows::fits(item.text())) {
            spans_.push_back({0, kDropped});
            return;
        }
        spans_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(item.text().size())});
        text_ += item.text();
    }
    std::size_t size() const { return spans_.size(); }
    // Nothing for a dropped item.
    std::optional<std::string_view> at(std::size_t index) const {
        const Span span = spans_[index];
        if (span.length == kDropped) return std::nullopt;
        return std::string_view(text_).substr(span.offset, span.length);
    }

private:
    static constexpr std::uint32_t kDropped = UINT32_MAX;
    struct Span {
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::string text_;
    std::vector<Span> spans_;
};

std::optional<SharedStrings> parseSharedStrings(const std::string& bytes) {
    XmlStream xml(bytes);
    SharedStrings strings;
    std::optional<RunText> item;
    while (xml.next()) {
        if (xml.isStart("si")) {
            // An item without runs still takes its index, so later indices stay aligned.
            if (xml.isEmptyElement())
                strings.add(RunText());
            else
                item.emplace();
        } else if (xml.isEnd("si") && item) {
            strings.add(*item);
            item.reset();
        } else if (item) {
            item->feed(xml);
        }
    }
    if (xml.failed()) return std::nullopt;
    return strings;
}

bool isColumnA(const std::optional<std::string>& ref) {
    if (!ref || ref->size() < 2 || (*ref)[0] != 'A') return false;
    return ref->find_first_not_of("0123456789", 1) == std::string::npos;
}

// A shared-string index as written in the cell (an optional sign allowed), when it is valid.
std::optional<std::size_t> sharedIndex(std::string_view v, std::size_t count) {
    if (v.starts_with('+')) v.remove_prefix(1);
    long long index = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), index);
    if (error != std::errc() || end != v.data() + v.size() || v.empty()) return std::nullopt;
    if (index < 0 || static_cast<unsigned long long>(index) >= count) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// One column-A cell: its type, the first value element and the inline text runs.
struct Cell {
    std::optional<std::string> type;
    std::optional<std::string> value;
    RunText inlineText;
};

// Reads the children of the current (non-empty) cell element up to its end.
Cell readCell(XmlStream& xml, std::optional<std::string> type) {
    Cell cell{std::move(type), std::nullopt, {}};
    const int depth = xml.depth();
    bool inValue = false;
    while (xml.next()) {
        if (xml.isEnd("c") && xml.depth() == depth) break;
        if (xml.isStart("v") && !cell.value) {
            cell.value.emplace();
            inValue = !xml.isEmptyElement();
        } else if (xml.isEnd("v")) {
            inValue = false;
        } else if (inValue && xml.isText()) {
            *cell.value += xml.value();
        }
        cell.inlineText.feed(xml);
    }
    return cell;
}

// The cell's text when it can be a row: shared strings resolved (a dropped one gives nothing),
// inline runs joined, else the value as written.
std::optional<std::string_view> cellText(const Cell& cell, const SharedStrings& shared) {
    if (cell.type == "s") {
        if (!cell.value) return std::nullopt;
        const auto index = sharedIndex(*cell.value, shared.size());
        if (!index) return std::nullopt;
        return shared.at(*index);
    }
    if (cell.inlineText.found()) {
        if (cell.inlineText.tooLong()) return std::nullopt;
        return std::string_view(cell.inlineText.text());
    }
    if (cell.value) return std::string_view(*cell.value);
    return std::nullopt;
}

std::optional<std::vector<std::string>> parseColumnA(const std::string& bytes, const SharedStrings& shared) {
    XmlStream xml(bytes);
    ImportedRows rows;
    while (!rows.full() && xml.next()) {
        if (!xml.isStart("c") || xml.isEmptyElement()) continue;
        if (!isColumnA(xml.attribute("r"))) continue;
        const Cell cell = readCell(xml, xml.attribute("t"));
        if (xml.failed()) break;
        if (const auto text = cellText(cell, shared)) rows.add(*text);
    }
    if (xml.failed()) return std::nullopt;
    return rows.take();
}

}  // namespace

std::optional<std::vector<std::string>> readColumnA(const std::string& path) {
    int error = 0;
    ZipArchive archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_error_t description;
        zip_error_init_with_code(&description, error);
        logFailure("not_a_workbook zip_error=" + std::string(zip_error_strerror(&description)));
        zip_error_fini(&description);
        return std::nullopt;
    }
    // One member in memory at a time: the shared strings are parsed before the sheet is read.
    SharedStrings shared;
    {
        const Member sharedMember = readMember(archive.get(), kSharedStringsMember);
        if (sharedMember.status == MemberStatus::refused) return std::nullopt;
        if (sharedMember.status == MemberStatus::ok) {
            auto parsed = parseSharedStrings(sharedMember.bytes);
            if (!parsed) {
                logFailure("shared_strings_malformed");
                return std::nullopt;
            }
            shared = std::move(*parsed);
        }
    }
    const Member sheetMember = readMember(archive.get(), kSheetMember);
    if (sheetMember.status == MemberStatus::refused) return std::nullopt;
    if (sheetMember.status == MemberStatus::missing) {
        logFailure("sheet_missing");
        return std::vector<std::string>{};
    }
    auto cells = parseColumnA(sheetMember.bytes, shared);
    if (!cells) logFailure("sheet_malformed");
    return cells;
}

}  // namespace quillon::XlsxColumnReader
