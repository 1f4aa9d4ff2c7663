#pragma once
// The clean-up of a quick operation's model output: leaked instructions are dropped, and a
// rewrite loses its Markdown marks, summary prefixes and filler after list numbers.
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Nothing when the output is blank or leaks the instructions; an answer otherwise unchanged
// (trimmed), a rewrite through stripRewriteFormatting (nothing when that leaves it empty).
std::optional<std::string> cleanQuickOpOutput(std::string_view output, bool isAnswer);
std::string stripRewriteFormatting(std::string_view text);

}  // namespace quillon
