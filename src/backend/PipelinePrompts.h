#pragma once
// The built-in system prompts of the task modes when they ask a chat-completions endpoint directly.
#include <string>

namespace quillon::PipelinePrompts {

const std::string& quickAnswer();
const std::string& quickRewrite();
const std::string& entityExtraction();
const std::string& projectSummary();
const std::string& dailyDigest();

}  // namespace quillon::PipelinePrompts
