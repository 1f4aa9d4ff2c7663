#include "termmemory/ImportedRows.h"

#include <algorithm>
#include <array>

#include "base/Text.h"
#include "termmemory/TermMemoryText.h"

namespace quillon {

namespace {

// The line breaks as UTF-8. VT and FF end a line as LF does; NEL and the two separators are
// what a workbook cell's line break can be written as.
constexpr std::array<std::string_view, 6> kBreaks{"\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

unsigned char byteAt(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// The length of the line break at the start of `s`, 0 when there is none.
std::size_t breakAt(std::string_view s) {
    if (s.starts_with("\r\n")) return 2;
    if (s.starts_with('\r')) return 1;
    for (const std::string_view b : kBreaks)
        if (s.starts_with(b)) return b.size();
    return 0;
}

// The length of the character at byte `i` of `s` when no hotword keeps it, else 0: C0
// controls, DEL and C1 controls (U+0080 to U+009F, 0xC2 then 0x80 to 0x9F) steer recognition
// and the model's prompt where none of them belongs, and a byte-order mark is invisible text
// that joined exports leave inside a file.
std::size_t droppedAt(std::string_view s, std::size_t i) {
    const unsigned char c = byteAt(s, i);
    if (c < 0x20 || c == 0x7F) return 1;
    if (c == 0xC2 && i + 1 < s.size() && byteAt(s, i + 1) <= 0x9F) return 2;
    if (c == 0xEF && s.substr(i).starts_with(kByteOrderMark)) return kByteOrderMark.size();
    return 0;
}

// The header and note rows of the import template, which a filled-in copy still holds.
bool isTemplateRow(std::string_view row) {
    return row == "热词" || row == "说明(可选)" || row.starts_with("↑");
}

std::size_t codePointCount(std::string_view s) {
    std::size_t count = 0;
    for (const char c : s) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Whether `text` holds a longer run of combining marks than a hotword may. The marks are
// counted before the text is normalised: putting hundreds of them in canonical order is what
// makes such a line cost, and a letter under hundreds of them still counts as one character. No
// character decomposes into more marks than it has bytes, so a short text is not looked at.
bool hasLongMarkRun(std::string_view text) {
    return text.size() > ImportedRows::kMaxNonStarterRun &&
           text::longestNonStarterRun(text) > ImportedRows::kMaxNonStarterRun;
}

// Whether `term` has more characters than a hotword may. Counting characters takes ICU's break
// iterator: only a term that may be too long pays for it, since no character is shorter than a
// byte or a code point. A term is never longer than kMaxLineBytes, which bounds the count.
bool hasTooManyCharacters(std::string_view term) {
    if (term.size() <= ImportedRows::kMaxTermCharacters) return false;
    if (codePointCount(term) <= ImportedRows::kMaxTermCharacters) return false;
    return text::characterCount(term) > ImportedRows::kMaxTermCharacters;
}

}  // namespace

std::size_t ImportedRows::findBreak(std::string_view text, std::size_t from, std::size_t& length) {
    for (std::size_t at = from; at < text.size(); ++at) {
        // Every break starts with a byte below 0x20 or one of the two lead bytes.
        const unsigned char c = byteAt(text, at);
        if ((c <= '\r' || c == 0xC2 || c == 0xE2) && (length = breakAt(text.substr(at))) > 0) return at;
    }
    length = 0;
    return text.size();
}

std::optional<std::string_view> ImportedRows::nextLine(std::string_view text, std::size_t& at) {
    while (at < text.size()) {
        std::size_t breakLength = 0;
        const std::size_t from = at;
        const std::size_t end = findBreak(text, from, breakLength);
        at = end + breakLength;
        if (end > from) return text.substr(from, end - from);
    }
    return std::nullopt;
}

std::optional<std::string_view> ImportedRows::cleanLine(std::string_view line, std::string& scratch) {
    std::size_t i = 0;
    while (i < line.size() && droppedAt(line, i) == 0) ++i;
    std::string_view kept = line;
    if (i < line.size()) {
        scratch.assign(line.substr(0, i));
        while (i < line.size()) {
            const std::size_t dropped = droppedAt(line, i);
            if (dropped == 0) scratch += line[i];
            i += dropped == 0 ? 1 : dropped;
        }
        kept = scratch;
    }
    const std::string_view term = text::trimmed(kept);
    if (term.empty() || isTemplateRow(term)) return std::nullopt;
    return term;
}

bool ImportedRows::add(std::string_view row) {
    std::size_t at = 0;
    while (const auto line = nextLine(row, at))
        if (!addLine(*line)) return false;
    return !full();
}

void ImportedRows::countOverLongLine(std::string_view head, LeftOut& leftOut) {
    if (hasLongMarkRun(head.substr(0, kMaxLineBytes)))
        ++leftOut.tooManyMarks;
    else
        ++leftOut.tooLong;
}

bool ImportedRows::addLine(std::string_view line) {
    if (full()) return false;
    // A line that can be no term is never copied, so it cannot fill the bound either: one huge
    // cell must not end the import of the rows after it.
    if (line.size() > kMaxLineBytes) {
        countOverLongLine(line, leftOut_);
        return true;
    }
    const auto term = cleanLine(line, scratch_);
    return !term || addTerm(*term);
}

bool ImportedRows::addCleaned(std::string_view terms, const LeftOut& leftOut) {
    if (full()) return false;
    leftOut_ += leftOut;
    for (std::size_t at = 0; at < terms.size();) {
        const std::size_t end = std::min(terms.find('\n', at), terms.size());
        if (!addTerm(terms.substr(at, end - at))) return false;
        at = end + 1;
    }
    return true;
}

void ImportedRows::countLeftOut(Verdict verdict) {
    if (verdict == Verdict::tooLong) ++leftOut_.tooLong;
    if (verdict == Verdict::tooManyMarks) ++leftOut_.tooManyMarks;
}

bool ImportedRows::addTerm(std::string_view term) {
    if (const auto known = forms_.find(term); known != forms_.end()) {
        countLeftOut(known->second);
        return true;
    }
    // The marks first: a line of a few letters under hundreds of marks has few characters.
    const Verdict misfit = hasLongMarkRun(term)         ? Verdict::tooManyMarks
                           : hasTooManyCharacters(term) ? Verdict::tooLong
                                                        : Verdict::kept;
    if (misfit != Verdict::kept) {
        countLeftOut(misfit);
        note(term, misfit);
        return true;
    }
    // Repeats are judged by the NFC form, which an NFC term (any ASCII one among them) is itself.
    std::string key = termtext::nfcKey(term);
    const bool isNfc = key == term;
    if (!isNfc && forms_.contains(key)) {
        note(term, Verdict::repeat);
        return true;
    }
    if (rows_.size() == kMaxRows) {
        limit_ = Limit::rows;
        return false;
    }
    if (bytes_ + term.size() > kMaxBytes) {
        limit_ = Limit::bytes;
        return false;
    }
    forms_.emplace(std::move(key), Verdict::kept);
    if (!isNfc) note(term, Verdict::repeat);
    bytes_ += term.size();
    rows_.emplace_back(term);
    return true;
}

std::size_t ImportedRows::longestMemoBucket() const {
    std::size_t longest = 0;
    for (std::size_t b = 0; b < forms_.bucket_count(); ++b) longest = std::max(longest, forms_.bucket_size(b));
    return longest;
}

void ImportedRows::note(std::string_view form, Verdict verdict) {
    const std::size_t cost = form.size() + kNoteOverhead;
    if (notedBytes_ + cost > kMaxNotedBytes) return;
    notedBytes_ += cost;
    forms_.emplace(std::string(form), verdict);
}

}  // namespace quillon
