/*
 * Lists the quick-answer entries of the history and turns an answer's text into typed lines for
 * drawing. For an answer, answerBody takes the shown part, answerLines splits it,
 * trailingPlainLineIndex picks the closing line, lineOf classes the others and markdownLine cleans
 * the text. A history publication, select and back all end in the same onChange_ callback. Links
 * have to pass isWebLink before they reach the desktop's opener.
 */
#include "ui/QuickQAView.h"

#include <algorithm>

#include "base/Text.h"
#include "feedback/AnswerText.h"
#include "platform/UrlOpener.h"
#include "storage/HistoryStore.h"

namespace quillon {
namespace {

// Built on the first call, so the action can be installed or read at any point of start-up without
// depending on the order of static initialization.
std::function<void()>& installedStartAsking() {
    static std::function<void()> action;
    return action;
}

// substr shortens the length to what is there, so a text shorter than the prefix compares unequal
// instead of reading past its end.
bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The search resumes at the cut, because the following text has moved there: "****" without "**"
// matches twice at 0 and ends empty.
void removeAll(std::string& s, std::string_view what) {
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

std::string_view trimSpacesAndTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    // A blank text has no first character to keep, and substr would throw on npos. Otherwise both
    // ends count: in "\t a b " first is 2 and the last is 4, so 3 characters remain, "a b".
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

QuickQAView::AnswerLine lineOf(const std::string& line) {
    const std::string t = text::trim(line);
    if (t.empty()) return {QuickQAView::LineKind::spacer, {}};
    // Headings are tested before numbered items, so "1. 步骤：" with its 6 characters is a heading
    // and keeps its bold, while a longer numbered line without "#" is body text and loses it.
    const bool heading =
        startsWith(t, "#") || (text::characterCount(t) <= 18 && (endsWith(t, "：") || endsWith(t, ":")));
    if (heading) return {QuickQAView::LineKind::heading, QuickQAView::markdownLine(line, true)};
    return {QuickQAView::LineKind::body, QuickQAView::markdownLine(line, !QuickQAView::isNumberedItem(t))};
}

}  // namespace

QuickQAView::QuickQAView(std::shared_ptr<HistoryStore> history, std::function<void()> startAsking)
    : history_(std::move(history)), startAsking_(std::move(startAsking)) {
    // The callback looks up onChange_ when it runs, so the handler may be set after construction.
    // subscription_ is declared last and therefore destroyed before the onChange_ it uses.
    subscription_ = history_->entries.subscribe([this](const auto&) {
        if (onChange_) onChange_();
    });
}

// The page gets a copy of the installed action, so an action installed later reaches only pages
// made after it.
std::unique_ptr<QuickQAView> QuickQAView::overSharedStores() {
    return std::make_unique<QuickQAView>(HistoryStore::sharedPtr(), installedStartAsking());
}

void QuickQAView::setStartAskingAction(std::function<void()> action) {
    installedStartAsking() = std::move(action);
}

std::vector<HistoryEntry> QuickQAView::entries() const {
    auto out = history_->quickQAEntries();
    std::stable_sort(out.begin(), out.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.date > b.date; });
    return out;
}

// The entry is copied, so the detail stays as it was opened even if the history changes or drops
// the entry.
void QuickQAView::select(const HistoryEntry& entry) {
    selected_ = entry;
    if (onChange_) onChange_();
}

void QuickQAView::back() {
    selected_.reset();
    if (onChange_) onChange_();
}

void QuickQAView::startAsking() const {
    if (startAsking_) startAsking_();
}

bool QuickQAView::isWebLink(std::string_view url) {
    const std::string lower = text::lowercased(text::trim(url));
    return startsWith(lower, "https://") || startsWith(lower, "http://");
}

// Without an installed opener the result is false, as for a refused link; hasUrlOpener is asked
// first so that urlOpener is not called then.
bool QuickQAView::openLink(std::string_view url) {
    if (!isWebLink(url)) return false;
    return platform::hasUrlOpener() && platform::urlOpener().open(text::trim(url));
}

// The separator must follow the number directly: "12. x" matches and "3 x" does not, while "1.5 x"
// does. The pattern is anchored, so callers pass trimmed text.
bool QuickQAView::isNumberedItem(std::string_view line) {
    static const text::Regex numbered("^[0-9一二三四五六七八九十]+[、.．]");
    return numbered.search(line);
}

std::vector<std::string> QuickQAView::answerLines(std::string_view answer) {
    std::string unified(answer);
    // CR LF loses its CR (erased, not replaced: GCC 12 misreads a replace here as an overlapping copy).
    for (auto at = unified.find("\r\n"); at != std::string::npos; at = unified.find("\r\n", at)) unified.erase(at, 1);
    std::vector<std::string> lines;
    std::string_view rest = unified;
    while (true) {
        const auto lf = rest.find('\n');
        // The piece is added before the end is tested, so the result is never empty: "" gives one
        // empty line and "a\n" gives "a" and "".
        lines.emplace_back(trimSpacesAndTabs(rest.substr(0, lf)));
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    return lines;
}

// Blank lines do not count but keep their index: for "A", "B", "", "C", "D" there are four
// non-blank lines and the result is 4. Without "D" there are three and no closing line.
std::optional<std::size_t> QuickQAView::trailingPlainLineIndex(const std::vector<std::string>& lines) {
    std::size_t nonBlank = 0;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!text::isBlank(lines[i])) {
            ++nonBlank;
            last = i;
        }
    if (nonBlank <= 3 || !last) return std::nullopt;
    const std::string t = text::trim(lines[*last]);
    if (text::characterCount(t) > 120 || isNumberedItem(t)) return std::nullopt;
    return last;
}

std::string QuickQAView::markdownLine(std::string_view line, bool keepsBold) {
    std::string s(line);
    for (std::string_view symbol : {"💡", "✅", "⚠️", "📌", "👉"}) removeAll(s, symbol);
    // Trimmed after the symbols are gone, since removing one can leave its space behind: "💡 要点"
    // becomes " 要点" and then "要点".
    s = text::trim(s);
    if (!keepsBold) removeAll(s, "**");
    return s;
}

std::vector<QuickQAView::AnswerLine> QuickQAView::answerBody(std::string_view answer) {
    // Only the shown part is laid out; "复制答案" copies the whole answer. The real last line
    // of a cut answer is not shown, so nothing shown is its closing line.
    const auto shown = feedback::AnswerText::shownPart(answer);
    const auto lines = answerLines(shown.text);
    const auto closing = shown.cut ? std::nullopt : trailingPlainLineIndex(lines);
    std::vector<AnswerLine> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (closing && i == *closing) {
            const std::string& line = lines[i];
            // The prefix is added only where the line does not already open with it, so it is not
            // shown twice.
            out.push_back({LineKind::takeaway, markdownLine(startsWith(line, "记住") ? line : "记住：" + line, true)});
        } else {
            out.push_back(lineOf(lines[i]));
        }
    }
    if (shown.cut) out.push_back({LineKind::body, feedback::AnswerText::cutNote});
    return out;
}

}  // namespace quillon
