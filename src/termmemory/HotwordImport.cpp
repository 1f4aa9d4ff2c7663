#include "termmemory/HotwordImport.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/RegularFile.h"
#include "base/Text.h"
#include "storage/AppLog.h"
#include "termmemory/ImportEncoding.h"
#include "termmemory/XlsxColumnReader.h"

namespace quillon::HotwordImport {

namespace {

// The message for tooLarge names one size for both kinds of file.
static_assert(kMaxTextFileBytes == XlsxColumnReader::kMaxMemberBytes);

void logTextFailure(std::string_view reason) {
    AppLog::write("[hotwords] import_text=FAIL reason=" + std::string(reason));
}

// The lower-cased extension of the path's last component ("" when it has none).
std::string extensionOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ext;
}

// The next non-empty piece of `s` between separator characters, from `start` on (moved past
// it); nothing when none is left. One at a time: a file of millions of breaks or commas must
// not become a list of millions of pieces.
std::optional<std::string_view> nextPiece(std::string_view s, std::string_view separators, std::size_t& start) {
    while (start <= s.size()) {
        const std::size_t end = std::min(s.find_first_of(separators, start), s.size());
        const std::size_t from = start;
        start = end + 1;
        if (end > from) return s.substr(from, end - from);
    }
    return std::nullopt;
}

}  // namespace

Result<Imported, HotwordImportFailure> importHotwords(const std::string& path) {
    const std::string ext = extensionOf(path);
    Result<ImportedRows, HotwordImportFailure> rows = ImportedRows();
    if (ext == "xlsx") {
        auto book = readXLSXColumnA(path);
        if (!book) return HotwordImportFailure{book.error()};
        rows = std::move(book).value();
    } else if (ext == "csv" || ext == "txt") {
        rows = readDelimitedText(path);
    }
    if (!rows) return rows.error();
    ImportedRows& read = rows.value();
    return Imported{read.take(), read.leftOut(), read.limitReached()};
}

Result<ImportedRows, HotwordImportError> readXLSXColumnA(const std::string& path) {
    return XlsxColumnReader::readColumnA(path);
}

Result<ImportedRows, HotwordImportFailure> readDelimitedText(const std::string& path) {
    auto file = files::openRegularFile(path);
    if (!file) {
        switch (file.error()) {
            case files::OpenRegularError::missing:
                logTextFailure("missing");
                return HotwordImportFailure{HotwordImportError::unreadable};
            case files::OpenRegularError::unreadable:
                logTextFailure("unreadable");
                return HotwordImportFailure{HotwordImportError::unreadable};
            case files::OpenRegularError::notRegular:
                logTextFailure("not_a_regular_file");
                return HotwordImportFailure{HotwordImportError::notRegularFile};
        }
    }
    // Bounded by what is read, not by the size the file claims: the whole file is held while
    // it is decoded.
    const auto bytes = files::readAtMost(file->get(), kMaxTextFileBytes);
    if (!bytes) {
        logTextFailure("unreadable");
        return HotwordImportFailure{HotwordImportError::unreadable};
    }
    if (bytes->size() > kMaxTextFileBytes) {
        logTextFailure("too_large limit=" + std::to_string(kMaxTextFileBytes));
        return HotwordImportFailure{HotwordImportError::tooLarge};
    }
    const auto text = ImportEncoding::decodeTextFile(*bytes);
    if (!text) {
        // The line number only: the file's text is the user's own and never goes to the log.
        const auto line = text.error().damagedUtf8Line;
        logTextFailure(line ? "damaged_utf8 line=" + std::to_string(*line) : "unsupported_encoding");
        return text.error();
    }
    ImportedRows rows;
    std::size_t at = 0;
    while (const auto line = ImportedRows::nextLine(*text, at)) {
        std::size_t fieldAt = 0;
        // A tab ends the field too: spreadsheet programs export "Unicode text" with tabs
        // between the columns, and the second column is never part of the term.
        if (!rows.addLine(nextPiece(*line, ",\t", fieldAt).value_or(std::string_view()))) break;
    }
    return rows;
}

std::vector<std::string> cleanRows(const std::vector<std::string>& rows) {
    ImportedRows kept;
    for (const auto& row : rows)
        if (!kept.add(row)) break;
    return kept.take();
}

}  // namespace quillon::HotwordImport
