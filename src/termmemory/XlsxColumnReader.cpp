#include "termmemory/XlsxColumnReader.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <unicode/utf16.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/RegularFile.h"
#include "base/Text.h"
#include "base/UniqueHandle.h"
#include "storage/AppLog.h"
#include "termmemory/ImportEncoding.h"
#include "termmemory/RowLines.h"
#include "termmemory/ZipDirectoryClaim.h"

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

enum class MemberStatus { ok, missing, corrupt, tooLarge };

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
        return {MemberStatus::corrupt, {}};
    }
    Member member{MemberStatus::ok, {}};
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
        if (n < 0) {
            logFailure("member_corrupt zip_error=" + std::string(zip_file_strerror(file.get())));
            return {MemberStatus::corrupt, {}};
        }
        if (n == 0) return member;
        if (member.bytes.size() + static_cast<std::size_t>(n) > kMaxMemberBytes) {
            logFailure("member_too_large limit=" + std::to_string(kMaxMemberBytes));
            return {MemberStatus::tooLarge, {}};
        }
        member.bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

// A forward-only XML reader over one member, given as UTF-8 without a declaration
// (ImportEncoding), so that every byte the parser reads passes through the bound below. It
// never acts on an encoding the document names, so no declaration can put a converter between
// the bound and the parser (naming UTF-8 to it does that too: the converter reads ahead). It
// never touches the network or the disk, expands no entities beyond the predefined ones and
// character references, and refuses any document type declaration, so a workbook cannot
// declare entities of its own.
//
// Its work is bounded as well as its input: libxml2 parses a whole start tag before any node
// comes out, in time that grows with the square of its attribute count (a single element with
// 50,000 attributes took 35 s). So the member is handed to the parser in pieces, and a piece of
// markup still unfinished after kMaxMarkupBytes ends the reading; an element with more than
// kMaxAttributesPerElement attributes, or open elements with more than kMaxOpenAttributes
// together (namespace declarations among them, which every later name is looked up in), end it
// at the element. libxml2 itself refuses nesting deeper than 256.
class XmlStream {
public:
    explicit XmlStream(std::string_view xml) : xml_(xml) {
        static const bool initialised = (xmlInitParser(), true);
        (void)initialised;
        // The parser asks for its first bytes before the reader exists; nothing is pending then.
        reader_.reset(xmlReaderForIO(&XmlStream::supply, nullptr, this, nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        failed_ = !reader_;
    }
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    // Moves to the next node; false at the end of the document or on an error (failed()).
    bool next() {
        if (failed_) return false;
        const int r = xmlTextReaderRead(reader_.get());
        if (r == 1 && type() == XML_READER_TYPE_DOCUMENT_TYPE) failed_ = true;
        if (r == 1 && !withinBounds()) failed_ = tooComplex_ = true;
        if (r < 0) failed_ = true;
        return r == 1 && !failed_;
    }
    bool failed() const { return failed_; }
    // Whether the failure was a bound of the work, not malformed XML.
    bool tooComplex() const { return tooComplex_; }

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

    // The parser's input callback: the next piece of the member, or an error once the parser
    // has held more than kMaxMarkupBytes without finishing what it holds.
    static int supply(void* context, char* buffer, int length) {
        auto* self = static_cast<XmlStream*>(context);
        if (self->reader_) {
            const long consumed = xmlTextReaderByteConsumed(self->reader_.get());
            const auto parsed = static_cast<std::size_t>(std::max(consumed, 0L));
            if (consumed >= 0 && parsed < self->supplied_ && self->supplied_ - parsed > kMaxMarkupBytes) {
                self->tooComplex_ = true;
                return -1;
            }
        }
        const std::size_t n =
            std::min(static_cast<std::size_t>(std::max(length, 0)), self->xml_.size() - self->supplied_);
        std::memcpy(buffer, self->xml_.data() + self->supplied_, n);
        self->supplied_ += n;
        return static_cast<int>(n);
    }

    // Keeps the attribute counts of the open elements; false past a bound.
    bool withinBounds() {
        const int t = type();
        if (t == XML_READER_TYPE_END_ELEMENT && !openAttributes_.empty()) {
            openAttributeTotal_ -= openAttributes_.back();
            openAttributes_.pop_back();
        }
        if (t != XML_READER_TYPE_ELEMENT) return true;
        const int count = xmlTextReaderAttributeCount(reader_.get());
        if (count > kMaxAttributesPerElement) return false;
        if (isEmptyElement()) return openAttributeTotal_ + count <= kMaxOpenAttributes;
        openAttributes_.push_back(count);
        openAttributeTotal_ += count;
        return openAttributeTotal_ <= kMaxOpenAttributes;
    }

    std::string_view xml_;
    std::size_t supplied_ = 0;
    XmlReader reader_;
    std::vector<int> openAttributes_;
    int openAttributeTotal_ = 0;
    bool failed_ = false;
    bool tooComplex_ = false;
};

// Excel writes a character that XML cannot hold (a carriage return pasted from Windows, another
// control character) as "_xHHHH_", its UTF-16 code unit in hex, and escapes an underscore that
// would start such a form as "_x005F_". `text` with those decoded, left to right, each once; the
// result views `text` when it holds none, else `out`. A surrogate escape that is not half of a
// pair stands for no character and is dropped.
std::string_view decodeEscapes(std::string_view text, std::string& out) {
    const auto unitAt = [text](std::size_t at) -> std::optional<char16_t> {
        if (at + 7 > text.size() || text.substr(at, 2) != "_x" || text[at + 6] != '_') return std::nullopt;
        std::uint16_t unit = 0;
        const char* digits = text.data() + at + 2;
        const auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
        if (error != std::errc() || end != digits + 4) return std::nullopt;
        return static_cast<char16_t>(unit);
    };
    std::size_t at = text.find("_x");
    if (at == std::string_view::npos) return text;
    out.clear();
    std::size_t copied = 0;
    for (; at != std::string_view::npos; at = text.find("_x", at)) {
        const auto unit = unitAt(at);
        if (!unit) {
            ++at;
            continue;
        }
        out += text.substr(copied, at - copied);
        std::u16string units(1, *unit);
        at += 7;
        if (const auto low = unitAt(at); U16_IS_LEAD(*unit) && low && U16_IS_TRAIL(*low)) {
            units += *low;
            at += 7;
        }
        if (!U16_IS_SURROGATE(units.front()) || units.size() == 2) out += text::toUtf8(units);
        copied = at;
    }
    out += text.substr(copied);
    return out;
}

// The text of the runs ("t" elements) inside a string item or an inline cell, cut into cleaned
// lines; the phonetic guide ("rPh") is a reading aid shown above the text, not part of it.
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
        } else if (inRun_ && xml.isText()) {
            lines_.append(decodeEscapes(xml.value(), scratch_));
        }
    }
    bool found() const { return found_; }
    // The lines of the runs; call once, after the last node.
    const RowLines& finish() {
        lines_.finish();
        return lines_;
    }

private:
    int phoneticDepth_ = 0;
    bool inRun_ = false;
    bool found_ = false;
    RowLines lines_;
    std::string scratch_;
};

// The shared strings' cleaned lines back to back in one buffer: a workbook may hold a million
// tiny items, and a string per item would cost more than the items themselves. Each item is
// cut and cleaned once, here, however many cells use it.
class SharedStrings {
public:
    struct Item {
        std::string_view terms;  // as RowLines::terms()
        std::size_t tooLong;
    };

    void add(const RowLines& item) {
        spans_.push_back({static_cast<std::uint32_t>(terms_.size()), static_cast<std::uint32_t>(item.terms().size()),
                          static_cast<std::uint32_t>(item.tooLong())});
        terms_ += item.terms();
    }
    std::size_t size() const { return spans_.size(); }
    Item at(std::size_t index) const {
        const Span span = spans_[index];
        return {std::string_view(terms_).substr(span.offset, span.length), span.tooLong};
    }

private:
    // A member of at most kMaxMemberBytes holds fewer bytes and lines than these count.
    struct Span {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t tooLong;
    };
    std::string terms_;
    std::vector<Span> spans_;
};

// Why a member could not be parsed.
HotwordImportError parseFailure(const XmlStream& xml) {
    return xml.tooComplex() ? HotwordImportError::tooComplex : HotwordImportError::damaged;
}

Result<SharedStrings, HotwordImportError> parseSharedStrings(const std::string& bytes) {
    XmlStream xml(bytes);
    SharedStrings strings;
    std::optional<RunText> item;
    while (xml.next()) {
        if (xml.isStart("si")) {
            // An item without runs still takes its index, so later indices stay aligned.
            if (xml.isEmptyElement())
                strings.add(RowLines());
            else
                item.emplace();
        } else if (xml.isEnd("si") && item) {
            strings.add(item->finish());
            item.reset();
        } else if (item) {
            item->feed(xml);
        }
    }
    if (xml.failed()) return parseFailure(xml);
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

// No valid shared-string index is longer than this; a longer value is copied no further.
constexpr std::size_t kMaxIndexBytes = 32;

// One column-A cell: its type, the first value element (a shared-string index as written, or
// the value's cleaned lines) and the inline text runs.
struct Cell {
    explicit Cell(std::optional<std::string> t) : type(std::move(t)) {}
    bool isShared() const { return type == "s"; }

    std::optional<std::string> type;
    bool hasValue = false;
    std::string index;
    RowLines value;
    RunText inlineText;
    std::string scratch;
};

// Reads the children of the current (non-empty) cell element up to its end.
void readCell(XmlStream& xml, Cell& cell) {
    const int depth = xml.depth();
    bool inValue = false;
    while (xml.next()) {
        if (xml.isEnd("c") && xml.depth() == depth) break;
        if (xml.isStart("v") && !cell.hasValue) {
            cell.hasValue = true;
            inValue = !xml.isEmptyElement();
        } else if (xml.isEnd("v")) {
            inValue = false;
        } else if (inValue && xml.isText()) {
            if (!cell.isShared())
                cell.value.append(decodeEscapes(xml.value(), cell.scratch));
            else if (cell.index.size() <= kMaxIndexBytes)
                cell.index += xml.value().substr(0, kMaxIndexBytes + 1);
        }
        cell.inlineText.feed(xml);
    }
}

// Adds what a cell shows to `rows`: a shared string (cut and cleaned when it was read), the
// inline runs, else the value as written. `sharedTooLong` keeps, for each shared string already
// added, the lines it left out for their length: its hotwords are all known by then, so a cell
// using it again only adds that count, in constant time however many lines it holds.
void addCell(Cell& cell, const SharedStrings& shared, std::vector<std::uint32_t>& sharedTooLong, ImportedRows& rows) {
    constexpr std::uint32_t kNotAdded = UINT32_MAX;
    if (cell.isShared()) {
        const auto index = sharedIndex(cell.index, shared.size());
        if (!index) return;
        if (sharedTooLong.empty()) sharedTooLong.assign(shared.size(), kNotAdded);
        std::uint32_t& known = sharedTooLong[*index];
        if (known != kNotAdded) {
            rows.addCleaned({}, known);
            return;
        }
        const std::size_t before = rows.tooLong();
        const SharedStrings::Item item = shared.at(*index);
        if (rows.addCleaned(item.terms, item.tooLong)) known = static_cast<std::uint32_t>(rows.tooLong() - before);
        return;
    }
    if (cell.inlineText.found()) {
        const RowLines& lines = cell.inlineText.finish();
        rows.addCleaned(lines.terms(), lines.tooLong());
    } else if (cell.hasValue) {
        cell.value.finish();
        rows.addCleaned(cell.value.terms(), cell.value.tooLong());
    }
}

Result<ImportedRows, HotwordImportError> parseColumnA(const std::string& bytes, const SharedStrings& shared) {
    XmlStream xml(bytes);
    ImportedRows rows;
    std::vector<std::uint32_t> sharedTooLong;
    while (!rows.full() && xml.next()) {
        if (!xml.isStart("c") || xml.isEmptyElement()) continue;
        if (!isColumnA(xml.attribute("r"))) continue;
        Cell cell(xml.attribute("t"));
        readCell(xml, cell);
        if (xml.failed()) break;
        addCell(cell, shared, sharedTooLong, rows);
    }
    if (xml.failed()) return parseFailure(xml);
    return rows;
}

// Why an archive is larger than a workbook of hotwords can be, as the log says it; nothing when
// it is not.
std::optional<std::string> archiveExcess(const ZipDirectoryClaim& claim) {
    const auto over = [](std::string_view what, std::uint64_t value, std::uint64_t limit) {
        return std::string(what) + "=" + std::to_string(value) + " limit=" + std::to_string(limit);
    };
    if (claim.fileBytes > kMaxArchiveBytes)
        return "archive_too_large " + over("bytes", claim.fileBytes, kMaxArchiveBytes);
    if (claim.entries > kMaxArchiveEntries)
        return "archive_too_many_entries " + over("entries", claim.entries, kMaxArchiveEntries);
    if (claim.directoryBytes > kMaxDirectoryBytes)
        return "archive_directory_too_large " + over("bytes", claim.directoryBytes, kMaxDirectoryBytes);
    return std::nullopt;
}

// The workbook as an archive, opened from a descriptor that is known to be a regular file, once
// its end record has shown that its directory is no larger than a workbook's.
Result<ZipArchive, HotwordImportError> openWorkbook(const std::string& path) {
    auto file = files::openRegularFile(path);
    if (!file) {
        const bool irregular = file.error() == files::OpenRegularError::notRegular;
        logFailure(irregular ? "not_a_regular_file" : "unreadable");
        return irregular ? HotwordImportError::notRegularFile : HotwordImportError::unreadable;
    }
    const auto claim = ZipDirectoryClaim::of(file->get());
    if (!claim) {
        logFailure("unreadable");
        return HotwordImportError::unreadable;
    }
    if (const auto excess = archiveExcess(*claim)) {
        logFailure(*excess);
        return HotwordImportError::tooLarge;
    }
    if (claim->endRecords > 1) {
        logFailure("archive_end_records count=" + std::to_string(claim->endRecords));
        return HotwordImportError::damaged;
    }
    // Taken as its one directory says, without ZIP_CHECKCONS: that check reads every entry's
    // local header whole, and entries may all point at one header of 64 KiB of extra fields, a
    // thousand of them costing seconds and half a gigabyte. The members read have their headers
    // read, and a member that does not unpack is still refused.
    int error = 0;
    ZipArchive archive(zip_fdopen(file->get(), 0, &error));
    if (!archive) {
        zip_error_t description;
        zip_error_init_with_code(&description, error);
        logFailure("not_a_workbook zip_error=" + std::string(zip_error_strerror(&description)));
        zip_error_fini(&description);
        return HotwordImportError::damaged;
    }
    (void)file.value().release();  // the archive owns the descriptor now
    return archive;
}

// Logs why the part named `part` ("sheet", "shared_strings") could not be read.
void logParseFailure(std::string_view part, HotwordImportError error) {
    const char* reason = error == HotwordImportError::tooComplex            ? "_too_complex"
                         : error == HotwordImportError::unsupportedEncoding ? "_unsupported_encoding"
                                                                            : "_malformed";
    logFailure(std::string(part) + reason);
}

// What `parse` makes of the part named `part`, handed to it in UTF-8 whatever encoding it was
// written in: libxml2's own conversion reads its input in pieces of its choosing, past the bound
// on unfinished markup, and took minutes over an element with many attributes. Failures are
// logged.
template <typename Parse>
auto parsePart(std::string bytes, std::string_view part, Parse parse) -> decltype(parse(std::string())) {
    const auto xml = ImportEncoding::xmlPartAsUtf8(std::move(bytes));
    if (!xml) {
        logParseFailure(part, xml.error());
        return xml.error();
    }
    auto parsed = parse(*xml);
    if (!parsed) logParseFailure(part, parsed.error());
    return parsed;
}

HotwordImportError memberFailure(MemberStatus status) {
    return status == MemberStatus::tooLarge ? HotwordImportError::tooLarge : HotwordImportError::damaged;
}

}  // namespace

Result<ImportedRows, HotwordImportError> readColumnA(const std::string& path) {
    auto opened = openWorkbook(path);
    if (!opened) return opened.error();
    ZipArchive archive = std::move(opened).value();
    // One member in memory at a time: the shared strings are parsed before the sheet is read.
    SharedStrings shared;
    {
        Member sharedMember = readMember(archive.get(), kSharedStringsMember);
        if (sharedMember.status == MemberStatus::corrupt || sharedMember.status == MemberStatus::tooLarge)
            return memberFailure(sharedMember.status);
        if (sharedMember.status == MemberStatus::ok) {
            auto strings = parsePart(std::move(sharedMember).bytes, "shared_strings", parseSharedStrings);
            if (!strings) return strings.error();
            shared = std::move(strings).value();
        }
    }
    Member sheetMember = readMember(archive.get(), kSheetMember);
    if (sheetMember.status == MemberStatus::corrupt || sheetMember.status == MemberStatus::tooLarge)
        return memberFailure(sheetMember.status);
    if (sheetMember.status == MemberStatus::missing) {
        logFailure("sheet_missing");
        return ImportedRows();
    }
    return parsePart(std::move(sheetMember).bytes, "sheet",
                     [&shared](const std::string& xml) { return parseColumnA(xml, shared); });
}

}  // namespace quillon::XlsxColumnReader
