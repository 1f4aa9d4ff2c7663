/*
 * Cleans model output in two stages. cleanQuickOpOutput trims the text, rejects blank or leaking
 * output and returns an answer at that point. A rewrite goes on to stripRewriteFormatting, which
 * removes inline marks from the whole text, cleans it line by line and joins it again.
 */
#include "app/QuickOpOutput.h"

#include <array>
#include <sstream>
#include <vector>

#include "base/Text.h"

namespace quillon {

namespace {

// One of these anywhere in the text discards the whole output, answers included.
constexpr std::array<std::string_view, 8> modelLeakMarkers = {"无法生成任何", "请您提供需要", "这本身是一个指令",
                                                              "根据规则",     "我是一个AI",   "我是人工智能",
                                                              "系统提示",     "提示词内容"};
constexpr std::array<std::string_view, 8> summaryPrefixes = {
    "总结：", "总结:", "要点：", "要点:", "后续影响：", "后续影响:", "概括：", "概括:"};

// Group 1 is the list number and is kept; the filler and its punctuation go: "1. 首先，打开" becomes
// "1. 打开".
const text::Regex& listMarkerPattern() {
    static const text::Regex pattern(
        "^(\\s*\\d+\\s*[\\.、\\)]\\s*)(第[一二三四五六七八九十百零0-9]+[块点个条步部项]|首先|其次|再次|然后|接着|最后|"
        "另外|"
        "此外)\\s*[，,、：:]?\\s*");
    return pattern;
}

void removeAll(std::string& s, std::string_view what) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

std::string trimSpacesAndTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

std::string cleanRewriteLine(std::string line) {
    line.erase(0, line.find_first_not_of('#') == std::string::npos ? line.size() : line.find_first_not_of('#'));
    // On a blank line the search gives npos; clamping it to the size keeps compare from throwing
    // out_of_range.
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    if (line.compare(indent, 2, "- ") == 0 || line.compare(indent, 2, "* ") == 0) line.erase(indent, 2);
    // One pass in table order: "总结：要点：好" loses both prefixes, while "要点：总结：好" keeps "总结：", whose
    // turn has passed.
    for (std::string_view prefix : summaryPrefixes) {
        if (trimSpacesAndTabs(line).starts_with(prefix)) {
            line = trimSpacesAndTabs(std::string_view(line).substr(line.find(prefix) + prefix.size()));
        }
    }
    const text::Regex& marker = listMarkerPattern();
    if (marker.isValid() && marker.search(line)) line = marker.replaceAll(line, "$1");
    return line;
}

}  // namespace

std::string stripRewriteFormatting(std::string_view input) {
    std::string s(input);
    // Inline marks go before the line rules, which look at line starts: "**总结：**好" must become
    // "总结：好" for its prefix to be found.
    removeAll(s, "**");
    removeAll(s, "__");
    removeAll(s, "`");
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text with n line feeds gives n + 1 lines, so empty lines survive the split.
    while (true) {
        const std::size_t end = s.find('\n', start);
        lines.push_back(cleanRewriteLine(s.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    // Repeats until no run of three is left: four line feeds become three, then two, which is one
    // blank line.
    for (std::size_t at; (at = joined.find("\n\n\n")) != std::string::npos;) joined.replace(at, 3, "\n\n");
    return text::trim(joined);
}

std::optional<std::string> cleanQuickOpOutput(std::string_view output, bool isAnswer) {
    std::string text = text::trim(output);
    if (text.empty()) return std::nullopt;
    for (std::string_view marker : modelLeakMarkers)
        if (text.find(marker) != std::string::npos) return std::nullopt;
    if (isAnswer) return text;
    std::string rewritten = stripRewriteFormatting(text);
    if (rewritten.empty()) return std::nullopt;
    return rewritten;
}

}  // namespace quillon
