/*
 * Turns a model's answer into styled lines. normalize cleans the text, shownPart limits how much
 * of it is laid out, and render styles each line; render must be told through `cut` when shownPart
 * left something out. The text stays UTF-8 throughout: marks are found as byte sequences, while
 * shownPart and isNumberedItem step by whole code points. Lines are passed around as views, so the
 * string they were split from has to outlive them.
 */
#include "feedback/AnswerText.h"

#include <array>
#include <utility>

#include "base/Text.h"

namespace quillon::feedback {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// One pass into a new string: replacing in place moves the rest of the text at every match
// (quadratic on a hostile answer), and GCC 12 flags it as an overlapping copy (-Wrestrict).
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // An empty `from` would match at `copied` without moving it on, and the loop would not end.
    if (from.empty()) return;
    std::string out;
    out.reserve(s.size());
    std::size_t copied = 0;
    for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, copied)) {
        out.append(s, copied, pos - copied).append(to);
        copied = pos + from.size();
    }
    out.append(s, copied, std::string::npos);
    s = std::move(out);
}

std::string_view trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> splitLines(std::string_view s) {
    std::vector<std::string_view> lines;
    // There is one more line than there are line feeds: "a\n" gives "a" and "", and an empty text
    // gives one empty line. So the result is not empty.
    for (;;) {
        const std::size_t nl = s.find('\n');
        lines.push_back(s.substr(0, nl));
        if (nl == std::string_view::npos) break;
        s.remove_prefix(nl + 1);
    }
    return lines;
}

// The next code point of `s` from `pos` as UTF-8 bytes.
std::string_view codePointAt(std::string_view s, std::size_t pos) {
    // The byte at `pos` is taken whatever it is, then the continuation bytes (10xxxxxx) after it.
    // Even malformed text therefore yields at least one byte, and loops that advance by the
    // result's size come to an end. `pos` must lie inside `s`.
    std::size_t len = 1;
    while (pos + len < s.size() && (static_cast<unsigned char>(s[pos + len]) & 0xC0) == 0x80) ++len;
    return s.substr(pos, len);
}

bool hasText(std::string_view line) {
    return !text::isBlank(line);
}

bool isClosingLine(std::string_view t, std::size_t linesWithText) {
    // A lone line has nothing to close. With two or three lines of text only the opening words
    // below make the last one a closing line; from four on, a last line of up to 120 characters
    // qualifies unless it is a numbered item.
    if (linesWithText < 2 || text::characterCount(t) > 120) return false;
    for (std::string_view p : {"重点", "一句话", "记住", "总结"})
        if (startsWith(t, p)) return true;
    return linesWithText > 3 && !AnswerText::isNumberedItem(t);
}

std::vector<std::string> splitAtBoldMarkers(const std::string& s) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t pos = s.find("**"); pos != std::string::npos; pos = s.find("**", start)) {
        pieces.push_back(s.substr(start, pos - start));
        start = pos + 2;
    }
    // The rest is added even when empty, so the result has at least one piece and render may call
    // back() on it. "a**b**c" gives "a", "b", "c": pieces at odd indexes stood after an opening
    // marker.
    pieces.push_back(s.substr(start));
    return pieces;
}

}  // namespace

std::string AnswerLine::plainText() const {
    std::string out;
    for (const auto& r : runs) out += r.text;
    return out;
}

namespace AnswerText {

std::string normalize(std::string_view answer) {
    std::string s(answer);
    replaceAll(s, "\r\n", "\n");
    static constexpr std::array<std::string_view, 9> kMarkers{"✅", "⚠️", "📌", "👉", "🔥", "✨", "🚀", "🌟", "💡"};
    // The symbols go before the lines are trimmed, so that the space left by "✅ Done" goes too.
    for (auto m : kMarkers) replaceAll(s, m, "");
    std::string joined;
    bool first = true;
    for (auto line : splitLines(s)) {
        if (!first) joined += '\n';
        joined += trimSpacesAndTabs(line);
        first = false;
    }
    return text::trim(joined);
}

std::string copyTitleFor(std::string_view normalized) {
    return normalized.find("周报") != std::string_view::npos ? copyReportTitle : copyAnswerTitle;
}

bool isNumberedItem(std::string_view t) {
    static constexpr std::string_view kDigits[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};
    std::size_t pos = 0, count = 0;
    while (pos < t.size()) {
        const std::string_view cp = codePointAt(t, pos);
        bool digit = cp.size() == 1 && cp[0] >= '0' && cp[0] <= '9';
        for (auto d : kDigits) digit = digit || cp == d;
        if (!digit) break;
        pos += cp.size();
        ++count;
    }
    // Digits alone are not enough: "12" is no item, while "12." and "十、" are, because a separator
    // must follow directly.
    if (count == 0 || pos >= t.size()) return false;
    const std::string_view next = codePointAt(t, pos);
    return next == "、" || next == "." || next == "．";
}

bool isHeadingLike(std::string_view t) {
    if (t.empty() || text::characterCount(t) > 32) return false;
    // The size test refuses an empty pair of brackets.
    if (startsWith(t, "【") && endsWith(t, "】") && t.size() > std::string_view("【】").size()) return true;
    if (!startsWith(t, "一句话总结")) return false;
    // Only a bare label counts as a heading; with words after the colon the line is ordinary text.
    const std::string_view rest = t.substr(std::string_view("一句话总结").size());
    return rest.empty() || rest == "：" || rest == ":";
}

ShownAnswer shownPart(std::string_view answer) {
    ShownAnswer shown;
    std::size_t lines = 1, total = 0, inLine = 0;
    bool droppingRestOfLine = false;
    for (std::size_t pos = 0; pos < answer.size();) {
        const std::string_view cp = codePointAt(answer, pos);
        pos += cp.size();
        if (cp == "\n") {
            // Limits are tested before anything is added, so text that just fits is not marked as
            // cut. The 100th line feed ends the text, and is itself left out.
            if (lines == maxShownLines) return {std::move(shown.text), true};
            ++lines;
            inLine = 0;
            droppingRestOfLine = false;
        } else if (droppingRestOfLine) {
            continue;
        } else if (inLine == maxShownLineCharacters) {
            // Reached at the 2001st code point of a line; a line of exactly 2000 stays whole. The
            // ellipsis and the dropped code points do not count towards `total`, but line feeds
            // do.
            shown.text += "…";
            shown.cut = true;
            droppingRestOfLine = true;
            continue;
        } else {
            ++inLine;
        }
        if (total == maxShownCharacters) return {std::move(shown.text), true};
        shown.text += cp;
        ++total;
    }
    return shown;
}

std::vector<AnswerLine> render(std::string_view normalized, bool cut) {
    const auto lines = splitLines(normalized);
    std::size_t linesWithText = 0;
    std::size_t lastWithText = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (hasText(lines[i])) {
            ++linesWithText;
            lastWithText = i;
        }
    // One past the last index stands for no closing line, as `i` in the loop below does not reach
    // it.
    std::size_t closingIndex = lines.size();
    if (!cut && lastWithText < lines.size() && isClosingLine(trimSpacesAndTabs(lines[lastWithText]), linesWithText))
        closingIndex = lastWithText;

    std::vector<AnswerLine> out;
    bool seenText = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string t(trimSpacesAndTabs(lines[i]));
        AnswerLine line;
        if (startsWith(t, "#")) {
            // "## Title" becomes "Title". A line of nothing but "#" has no other character to
            // start from, so it becomes empty instead of passing npos to substr, which would
            // throw.
            t = text::trim(std::string_view(t).substr(
                t.find_first_not_of('#') == std::string::npos ? t.size() : t.find_first_not_of('#')));
            line.strong = true;
        } else if (!seenText && hasText(t)) {
            // The first line with text serves as a title if it is short and more text follows; a
            // single-line answer is strong only when it looks like a heading.
            line.strong = (linesWithText >= 2 && text::characterCount(t) <= 48) || isHeadingLike(t);
        } else {
            line.strong = isHeadingLike(t);
        }
        // The unstripped line is tested, so a "#" line also takes the first line's place and the
        // line after it is not made a title.
        if (hasText(lines[i])) seenText = true;
        line.closing = i == closingIndex;
        line.spacingAfter = line.closing ? 14 : (t.empty() ? 5 : 9);
        line.fontSize = line.strong ? 16.2 : 15.3;
        if (line.closing) {
            // The label is added only where it is lacking. Bold markers are dropped because the
            // whole line is one bold run.
            std::string body = startsWith(t, "重点") ? t : "重点：" + t;
            replaceAll(body, "**", "");
            line.runs.push_back({body, true});
        } else {
            if (!line.strong && isNumberedItem(t)) replaceAll(t, "**", "");
            auto pieces = splitAtBoldMarkers(t);
            std::erase(pieces.back(), '`');
            for (std::size_t p = 0; p < pieces.size(); ++p)
                if (!pieces[p].empty()) line.runs.push_back({pieces[p], p % 2 == 1});
        }
        out.push_back(std::move(line));
    }
    if (cut) {
        AnswerLine note;
        note.runs.push_back({cutNote, false});
        // Added after the loop, so the note stands last and keeps the default style.
        out.push_back(std::move(note));
    }
    return out;
}

}  // namespace AnswerText
}  // namespace quillon::feedback
