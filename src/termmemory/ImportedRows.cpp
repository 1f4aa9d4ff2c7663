#include "termmemory/ImportedRows.h"

#include <array>

#include "base/Text.h"
#include "termmemory/TermMemoryText.h"

namespace quillon {

namespace {

// The line breaks as UTF-8. VT and FF end a line as LF does; NEL and the two separators are
// what a workbook cell's line break can be written as.
constexpr std::array<std::string_view, 6> kBreaks{"\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// The length of the line break at the start of `s`, 0 when there is none.
std::size_t breakAt(std::string_view s) {
    if (s.starts_with("\r\n")) return 2;
    if (s.starts_with('\r')) return 1;
    for (const std::string_view b : kBreaks)
        if (s.starts_with(b)) return b.size();
    return 0;
}

// `line` without C0 controls, DEL and C1 controls (U+0080 to U+009F, 0xC2 then 0x80 to 0x9F):
// a hotword steers recognition and the model's prompt, where none of them belongs.
std::string withoutControls(std::string_view line) {
    std::string kept;
    kept.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F) continue;
        if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        kept += line[i];
    }
    return kept;
}

// The header and note rows of the import template, which a filled-in copy still holds.
bool isTemplateRow(std::string_view row) {
    return row == "热词" || row == "说明(可选)" || row.starts_with("↑");
}

}  // namespace

std::optional<std::string_view> ImportedRows::nextLine(std::string_view text, std::size_t& at) {
    while (at < text.size()) {
        const std::size_t from = at;
        std::size_t breakLength = 0;
        // Every break starts with a byte below 0x20 or one of the two lead bytes.
        for (; at < text.size(); ++at) {
            const auto c = static_cast<unsigned char>(text[at]);
            if ((c <= '\r' || c == 0xC2 || c == 0xE2) && (breakLength = breakAt(text.substr(at))) > 0) break;
        }
        const std::size_t end = at;
        at += breakLength;
        if (end > from) return text.substr(from, end - from);
    }
    return std::nullopt;
}

bool ImportedRows::add(std::string_view row) {
    if (full()) return false;
    // A row that can be no term is never copied, so it cannot fill the bound either: one huge
    // cell must not end the import of the rows after it.
    if (row.size() > kMaxCellBytes) {
        ++tooLong_;
        return true;
    }
    std::size_t at = 0;
    while (const auto line = nextLine(row, at))
        if (!addLine(*line)) return false;
    return true;
}

bool ImportedRows::addLine(std::string_view line) {
    std::string term = text::trim(withoutControls(line));
    if (term.empty() || isTemplateRow(term)) return true;
    if (text::characterCount(term) > kMaxTermCharacters) {
        ++tooLong_;
        return true;
    }
    std::string key = termtext::nfcKey(term);
    if (seen_.contains(key)) return true;
    if (rows_.size() == kMaxRows) {
        limit_ = Limit::rows;
        return false;
    }
    if (bytes_ + term.size() > kMaxBytes) {
        limit_ = Limit::bytes;
        return false;
    }
    seen_.insert(std::move(key));
    bytes_ += term.size();
    rows_.push_back(std::move(term));
    return true;
}

}  // namespace quillon
