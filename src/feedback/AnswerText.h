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

// CRLF to LF, the decorative marker symbols removed, each line and the whole trimmed.
std::string normalize(std::string_view answer);
// "复制周报" when the normalised answer is a weekly report, else "复制答案".
std::string copyTitleFor(std::string_view normalized);
// One styled line per "\n"-separated line of the normalised answer.
std::vector<AnswerLine> render(std::string_view normalized);

// "1、", "二." and the like at the start.
bool isNumberedItem(std::string_view t);
// "【...】" or "一句话总结" (with an optional colon), at most 32 characters.
bool isHeadingLike(std::string_view t);

}  // namespace AnswerText
}  // namespace quillon::feedback
