#include "termmemory/HotwordImport.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "base/Files.h"
#include "base/Text.h"
#include "storage/AppLog.h"
#include "termmemory/TermMemoryText.h"
#include "termmemory/XlsxColumnReader.h"

namespace quillon::HotwordImport {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

// UTF-8 first; spreadsheet programs on Chinese systems save CSV as GB18030; Latin-1 takes any byte.
std::string decodeText(const std::string& bytes) {
    std::string text;
    if (text::isValidUtf8(bytes))
        text = bytes;
    else if (auto gb = text::decodeCharset(bytes, "GB18030"))
        text = std::move(*gb);
    else if (auto latin = text::decodeCharset(bytes, "ISO-8859-1"))
        text = std::move(*latin);
    if (std::string_view(text).starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
    return text;
}

// Splits at every separator character, dropping empty pieces.
std::vector<std::string_view> nonEmptyPieces(std::string_view s, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= s.size()) {
        const std::size_t end = std::min(s.find_first_of(separators, start), s.size());
        if (end > start) pieces.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace

std::vector<std::string> importHotwords(const std::string& path) {
    const std::string ext = extensionOf(path);
    if (ext == "xlsx") return cleanRows(readXLSXColumnA(path));
    if (ext == "csv" || ext == "txt") return cleanRows(readDelimitedText(path));
    return {};
}

std::vector<std::string> readXLSXColumnA(const std::string& path) {
    return XlsxColumnReader::readColumnA(path).value_or(std::vector<std::string>{});
}

std::vector<std::string> readDelimitedText(const std::string& path) {
    const files::ReadResult file = files::readFile(path);
    if (!file.ok()) {
        AppLog::write("[hotwords] import_text=FAIL reason=" +
                      std::string(file.status == files::ReadStatus::missing ? "missing" : "unreadable"));
        return {};
    }
    const std::string text = decodeText(file.bytes);
    std::vector<std::string> rows;
    // A CR LF pair splits like a single break: the empty line between them is dropped.
    for (std::string_view line : nonEmptyPieces(text, "\r\n")) {
        const auto fields = nonEmptyPieces(line, ",");
        rows.emplace_back(fields.empty() ? std::string_view() : fields.front());
    }
    return rows;
}

std::vector<std::string> cleanRows(const std::vector<std::string>& rows) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& raw : rows) {
        std::string row = text::trim(raw);
        if (row.empty() || row == "热词" || row == "说明(可选)" || row.starts_with("↑")) continue;
        if (!seen.insert(termtext::nfcKey(row)).second) continue;
        kept.push_back(std::move(row));
    }
    return kept;
}

}  // namespace quillon::HotwordImport
