#pragma once
// The answer panel's text: normalisation of the model's answer and its rendering into styled
// lines (strong lines, bold spans, a closing takeaway line). The result is plain text runs;
// nothing in them is ever read as markup.
#include <string>
#include <string_view>
#include <vector>

namespace quillon::feedback {

struct TextRun {
    std::string text;
    bool bold = false;
    bool operator==(const TextRun&) const = default;
};

struct AnswerLine {
    std::vector<TextRun> runs;
    bool strong = false;
    bool closing = false;    // the dark takeaway line: white bold text on a dark background
    double fontSize = 15.3;  // 16.2 for a strong line
    double lineSpacing = 7;
    double spacingAfter = 9;  // 14 after the closing line, 5 after an empty line
    std::string plainText() const;
};

namespace AnswerText {

inline constexpr const char* copyAnswerTitle = "复制答案";
inline constexpr const char* copyReportTitle = "复制周报";

// What an answer view lays out at most. Laying out one unbroken line costs far more than its
// length (a 512 KiB line took minutes), so a view shows the start of a long answer and the
// copy buttons still copy all of it.
inline constexpr std::size_t maxShownLines = 100;
inline constexpr std::size_t maxShownLineCharacters = 2000;
inline constexpr std::size_t maxShownCharacters = 20000;
// The line under an answer that was cut.
inline constexpr const char* cutNote = "……（答案较长，这里只显示前一部分；完整内容请用复制按钮复制）";

struct ShownAnswer {
    std::string text;
    bool cut = false;  // something of the answer is not in `text`
};
// The part of `answer` a view lays out: at most maxShownLines lines and maxShownCharacters
// characters in all; a line longer than maxShownLineCharacters ends in "…" there.
ShownAnswer shownPart(std::string_view answer);

// CRLF to LF, the decorative marker symbols removed, each line and the whole trimmed.
std::string normalize(std::string_view answer);
// "复制周报" when the normalised answer is a weekly report, else "复制答案".
std::string copyTitleFor(std::string_view normalized);
// One styled line per "\n"-separated line of the normalised answer. The shown part of a cut
// answer has no closing line (its real last line is not shown) and ends with cutNote.
std::vector<AnswerLine> render(std::string_view normalized, bool cut = false);

// "1、", "二." and the like at the start.
bool isNumberedItem(std::string_view t);
// "【...】" or "一句话总结" (with an optional colon), at most 32 characters.
bool isHeadingLike(std::string_view t);

}  // namespace AnswerText
}  // namespace quillon::feedback
