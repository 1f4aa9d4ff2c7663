#pragma once
// An answer as a model writes one at length, for the views that show answers.
#include <cstddef>
#include <string>

namespace quillon::test {

// At least `bytes` bytes: a heading with emphasis and an emoji first (its text starts with
// "开头"), then numbered items with bold spans and long lines, then a closing line.
inline std::string longModelAnswer(std::size_t bytes) {
    std::string answer = "## 开头：**先说结论** 🚀\n";
    for (int i = 1; answer.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        answer += n + ". **要点 " + n +
                  "**：把这一段写清楚，先交代背景，再给出做法和理由 ✨，最后说明它和上一条的关系，" +
                  "必要时举一个具体的例子（例如 `step " + n + "`），让读的人不用回头翻也能看懂。\n";
    }
    return answer + "记住：先写结论，再写细节";
}

}  // namespace quillon::test
