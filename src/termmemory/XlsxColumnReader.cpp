#include "termmemory/XlsxColumnReader.h"

#include <unicode/utf16.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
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
#include "termmemory/XmlPartParser.h"
#include "termmemory/ZipDirectoryClaim.h"

namespace quillon::XlsxColumnReader {

namespace {

using ZipArchive = UniqueCPtr<zip_t, zip_discard>;
using ZipMember = UniqueCPtr<zip_file_t, zip_fclose>;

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

// Excel writes a character that XML cannot hold (a carriage return pasted from Windows, another
// control character) as "_xHHHH_", its UTF-16 code unit in hex, and escapes an underscore that
// would start such a form as "_x005F_". A text's escapes are decoded left to right, each once; a
// surrogate escape that is not half of a pair stands for no character and is dropped.
constexpr std::size_t kEscapeBytes = 7;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of the escape written whole at byte `at` of `text`, if one is.
std::optional<char16_t> escapeAt(std::string_view text, std::size_t at) {
    if (at + kEscapeBytes > text.size() || text.substr(at, 2) != "_x" || text[at + 6] != '_') return std::nullopt;
    std::uint16_t unit = 0;
    const char* digits = text.data() + at + 2;
    const auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
    if (error != std::errc() || end != digits + 4) return std::nullopt;
    return static_cast<char16_t>(unit);
}

// Whether the bytes of `text` from `at` on, which may be none yet, may be the start of an escape
// that bytes still to come finish.
bool mayBeginEscape(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    if (rest.size() >= kEscapeBytes) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const bool fits = i == 0 ? rest[i] == '_' : i == 1 ? rest[i] == 'x' : isHexDigit(rest[i]);
        if (!fits) return false;
    }
    return true;
}

// Decodes the escapes of `text` into `out`, up to the first escape, or pair of escapes, that
// `text` may hold only the start of, unless it is the whole text (`ended`): how many bytes of
// `text` that decoded.
std::size_t decodeEscapes(std::string_view text, bool ended, std::string& out) {
    out.clear();
    std::size_t copied = 0;
    std::size_t at = text.find('_');
    for (; at != std::string_view::npos; at = text.find('_', at)) {
        if (!ended && mayBeginEscape(text, at)) break;
        const auto unit = escapeAt(text, at);
        if (!unit) {
            ++at;
            continue;
        }
        std::u16string units(1, *unit);
        std::size_t end = at + kEscapeBytes;
        if (U16_IS_LEAD(*unit)) {
            if (!ended && mayBeginEscape(text, end)) break;
            if (const auto low = escapeAt(text, end); low && U16_IS_TRAIL(*low)) {
                units += *low;
                end += kEscapeBytes;
            }
        }
        out += text.substr(copied, at - copied);
        if (!U16_IS_SURROGATE(units.front()) || units.size() == 2) out += text::toUtf8(units);
        copied = at = end;
    }
    const std::size_t decoded = std::min(at, text.size());
    out += text.substr(copied, decoded - copied);
    return decoded;
}

// A text's escapes decoded as the parser hands the text over, in pieces (of some hundred bytes,
// and at the end of every piece of its input): an escape, or the two halves of a pair, may be cut
// between two pieces, so the end of a piece that may begin one is held back until the next
// piece, or the end of the text, shows what it is. At most two escapes' bytes are held.
class EscapedText {
public:
    // The next piece decoded as far as it can be; the result views `piece` or a buffer of this
    // object, until the next call.
    std::string_view next(std::string_view piece) {
        if (held_.empty() && piece.find('_') == std::string_view::npos) return piece;
        std::string_view text = piece;
        if (!held_.empty()) {
            joined_.assign(held_);
            joined_ += piece;
            text = joined_;
        }
        held_.assign(text.substr(decodeEscapes(text, false, out_)));
        return out_;
    }
    // What was held back, decoded as it stands: the text has ended.
    std::string_view finish() {
        if (held_.empty()) return {};
        decodeEscapes(held_, true, out_);
        held_.clear();
        return out_;
    }

private:
    std::string held_;
    std::string joined_;
    std::string out_;
};

// The text of the runs ("t" elements) inside a string item or an inline cell, cut into cleaned
// lines; the phonetic guide ("rPh") is a reading aid shown above the text, not part of it.
class RunText {
public:
    void start(std::string_view name) {
        if (name == "rPh") {
            ++phoneticDepth_;
        } else if (name == "t" && phoneticDepth_ == 0) {
            found_ = true;
            inRun_ = true;
        }
    }
    void end(std::string_view name) {
        if (name == "rPh") {
            if (phoneticDepth_ > 0) --phoneticDepth_;
        } else if (name == "t" && phoneticDepth_ == 0) {
            lines_.append(run_.finish());
            inRun_ = false;
        }
    }
    void text(std::string_view piece) {
        if (inRun_ && phoneticDepth_ == 0) lines_.append(run_.next(piece));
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
    EscapedText run_;
    RowLines lines_;
};

// The shared strings' cleaned lines back to back in one buffer: a workbook may hold a million
// tiny items, and a string per item would cost more than the items themselves. Each item is
// cut and cleaned once, here, however many cells use it.
class SharedStrings {
public:
    struct Item {
        std::string_view terms;  // as RowLines::terms()
        ImportedRows::LeftOut leftOut;
    };

    void add(const RowLines& item) {
        const ImportedRows::LeftOut& leftOut = item.leftOut();
        spans_.push_back({static_cast<std::uint32_t>(terms_.size()), static_cast<std::uint32_t>(item.terms().size()),
                          static_cast<std::uint32_t>(leftOut.tooLong),
                          static_cast<std::uint32_t>(leftOut.tooManyMarks)});
        terms_ += item.terms();
    }
    std::size_t size() const { return spans_.size(); }
    Item at(std::size_t index) const {
        const Span span = spans_[index];
        return {std::string_view(terms_).substr(span.offset, span.length), {span.tooLong, span.tooManyMarks}};
    }

private:
    // A member of at most kMaxMemberBytes holds fewer bytes and lines than these count.
    struct Span {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t tooLong;
        std::uint32_t tooManyMarks;
    };
    std::string terms_;
    std::vector<Span> spans_;
};

// Why a part could not be read, when it could not.
std::optional<HotwordImportError> parseFailure(XmlPartParser::Outcome outcome) {
    switch (outcome) {
        case XmlPartParser::Outcome::read: return std::nullopt;
        case XmlPartParser::Outcome::malformed: return HotwordImportError::damaged;
        case XmlPartParser::Outcome::tooComplex: return HotwordImportError::tooComplex;
        case XmlPartParser::Outcome::tooManyNames: return HotwordImportError::tooManyNames;
    }
    return HotwordImportError::damaged;
}

// The string items ("si") of the shared strings, each cut and cleaned as it ends.
class SharedStringsPart final : public XmlPartParser::Handler {
public:
    void start(const XmlPartParser::Element& element) override {
        // An item without runs still takes its index, so later indices stay aligned.
        if (element.localName == "si")
            item_.emplace();
        else if (item_)
            item_->start(element.localName);
    }
    void end(std::string_view name, int) override {
        if (!item_) return;
        if (name == "si") {
            strings_.add(item_->finish());
            item_.reset();
        } else {
            item_->end(name);
        }
    }
    void text(std::string_view piece) override {
        if (item_) item_->text(piece);
    }
    bool done() const override { return false; }

    SharedStrings take() { return std::move(strings_); }

private:
    SharedStrings strings_;
    std::optional<RunText> item_;
};

Result<SharedStrings, HotwordImportError> parseSharedStrings(const std::string& bytes) {
    SharedStringsPart part;
    if (const auto failure = parseFailure(XmlPartParser::parse(bytes, part))) return *failure;
    return part.take();
}

bool isColumnA(std::optional<std::string_view> ref) {
    if (!ref || ref->size() < 2 || (*ref)[0] != 'A') return false;
    return ref->find_first_not_of("0123456789", 1) == std::string_view::npos;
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

// For each shared string already added, the lines it left out: its hotwords are all known by
// then, so a cell using it again only adds those counts, in constant time however many lines it
// holds.
class SharedUses {
public:
    void add(const SharedStrings& shared, std::size_t index, ImportedRows& rows) {
        if (known_.empty()) known_.assign(shared.size(), Known{});
        Known& known = known_[index];
        if (known.added) {
            rows.addCleaned({}, {known.tooLong, known.tooManyMarks});
            return;
        }
        const ImportedRows::LeftOut before = rows.leftOut();
        const SharedStrings::Item item = shared.at(index);
        if (!rows.addCleaned(item.terms, item.leftOut)) return;
        const ImportedRows::LeftOut& after = rows.leftOut();
        known = {true, static_cast<std::uint32_t>(after.tooLong - before.tooLong),
                 static_cast<std::uint32_t>(after.tooManyMarks - before.tooManyMarks)};
    }

private:
    struct Known {
        bool added = false;
        std::uint32_t tooLong = 0;
        std::uint32_t tooManyMarks = 0;
    };
    std::vector<Known> known_;
};

// One column-A cell: its type, the first value element (a shared-string index as written, or
// the value's cleaned lines) and the inline text runs, read from the cell's children.
class Cell {
public:
    explicit Cell(std::optional<std::string_view> type) : shared_(type == "s") {}

    void start(std::string_view name) {
        if (name == "v" && !hasValue_) hasValue_ = inValue_ = true;
        inlineText_.start(name);
    }
    void end(std::string_view name) {
        if (name == "v" && inValue_) {
            if (!shared_) value_.append(valueText_.finish());
            inValue_ = false;
        }
        inlineText_.end(name);
    }
    void text(std::string_view piece) {
        if (inValue_) {
            if (!shared_)
                value_.append(valueText_.next(piece));
            else if (index_.size() <= kMaxIndexBytes)
                index_ += piece.substr(0, kMaxIndexBytes + 1);
        }
        inlineText_.text(piece);
    }

    // Adds what the cell shows to `rows`: a shared string (cut and cleaned when it was read),
    // the inline runs, else the value as written.
    void addTo(const SharedStrings& shared, ImportedRows& rows, SharedUses& uses);

private:
    bool shared_;
    bool hasValue_ = false;
    bool inValue_ = false;
    std::string index_;
    EscapedText valueText_;
    RowLines value_;
    RunText inlineText_;
};

void Cell::addTo(const SharedStrings& shared, ImportedRows& rows, SharedUses& uses) {
    if (shared_) {
        if (const auto index = sharedIndex(index_, shared.size())) uses.add(shared, *index, rows);
        return;
    }
    if (inlineText_.found()) {
        const RowLines& lines = inlineText_.finish();
        rows.addCleaned(lines.terms(), lines.leftOut());
    } else if (hasValue_) {
        value_.finish();
        rows.addCleaned(value_.terms(), value_.leftOut());
    }
}

// The column-A cells of a sheet, each added to the rows as it ends, until the rows are full.
class ColumnAPart final : public XmlPartParser::Handler {
public:
    explicit ColumnAPart(const SharedStrings& shared) : shared_(shared) {}

    void start(const XmlPartParser::Element& element) override {
        if (cell_) {
            cell_->start(element.localName);
        } else if (element.localName == "c" && isColumnA(element.attribute("r"))) {
            cell_.emplace(element.attribute("t"));
            cellDepth_ = element.depth;
        }
    }
    void end(std::string_view name, int depth) override {
        if (!cell_) return;
        if (name == "c" && depth == cellDepth_) {
            cell_->addTo(shared_, rows_, uses_);
            cell_.reset();
        } else {
            cell_->end(name);
        }
    }
    void text(std::string_view piece) override {
        if (cell_) cell_->text(piece);
    }
    bool done() const override { return rows_.full(); }

    ImportedRows take() { return std::move(rows_); }

private:
    const SharedStrings& shared_;
    ImportedRows rows_;
    SharedUses uses_;
    std::optional<Cell> cell_;
    int cellDepth_ = 0;
};

Result<ImportedRows, HotwordImportError> parseColumnA(const std::string& bytes, const SharedStrings& shared) {
    ColumnAPart part(shared);
    if (const auto failure = parseFailure(XmlPartParser::parse(bytes, part))) return *failure;
    return part.take();
}

// Why an archive is larger than a workbook of hotwords can be: the error and the log's reason.
struct ArchiveExcess {
    HotwordImportError error;
    std::string reason;
};

std::string overLimit(std::string_view reason, std::string_view what, std::uint64_t value, std::uint64_t limit) {
    return std::string(reason) + " " + std::string(what) + "=" + std::to_string(value) +
           " limit=" + std::to_string(limit);
}

// An archive that has more entries than a workbook of hotwords, as the log says it.
ArchiveExcess tooManyEntries(std::uint64_t entries) {
    return {HotwordImportError::workbookTooManyParts,
            overLimit("archive_too_many_entries", "entries", entries, kMaxArchiveEntries)};
}

// What is too large about the archive its end records describe; nothing when it is a
// workbook's size.
std::optional<ArchiveExcess> archiveExcess(const ZipDirectoryClaim& claim) {
    if (claim.fileBytes > kMaxArchiveBytes)
        return ArchiveExcess{HotwordImportError::workbookTooLarge,
                             overLimit("archive_too_large", "bytes", claim.fileBytes, kMaxArchiveBytes)};
    if (claim.entries > kMaxArchiveEntries) return tooManyEntries(claim.entries);
    if (claim.directoryBytes > kMaxDirectoryBytes)
        return ArchiveExcess{
            HotwordImportError::workbookTooManyParts,
            overLimit("archive_directory_too_large", "bytes", claim.directoryBytes, kMaxDirectoryBytes)};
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
        logFailure(excess->reason);
        return excess->error;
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
    // The claim reads the end records as libzip does, so libzip cannot have read more entries
    // than it admitted; should a libzip of another day take a record the claim passed over, the
    // archive is still no workbook (its cost is spent, but nothing of it is imported).
    if (const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
        entries < 0 || static_cast<std::uint64_t>(entries) > kMaxArchiveEntries) {
        const ArchiveExcess excess = tooManyEntries(static_cast<std::uint64_t>(std::max<zip_int64_t>(entries, 0)));
        logFailure(excess.reason);
        return excess.error;
    }
    return archive;
}

// Logs why the part named `part` ("sheet", "shared_strings") could not be read.
void logParseFailure(std::string_view part, HotwordImportError error) {
    const char* reason = error == HotwordImportError::tooComplex            ? "_too_complex"
                         : error == HotwordImportError::tooManyNames        ? "_too_many_names"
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
