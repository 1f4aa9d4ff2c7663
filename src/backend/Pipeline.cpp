/*
 * Runs the quick answer, quick rewrite and memory tasks and turns the replies into text or rows.
 * With a transport set, a task goes out as a request carrying its mode; without one, a built-in
 * prompt goes straight to a configured chat endpoint. The two quick tasks then fall back through
 * the backup endpoints, while the memory tasks use a single endpoint and pass the reply to a
 * lenient JSON parser. Failures come out as an empty result. The static helpers for terms and
 * lines stand apart and keep no state.
 */
#include "backend/Pipeline.h"

#include <set>

#include "backend/ChatCompletionClient.h"
#include "backend/PipelinePrompts.h"
#include "base/Json.h"
#include "base/Text.h"

namespace quillon {

namespace {

constexpr int kMaxTokens = 2048;
constexpr std::size_t kMaxTermCharacters = 64;
constexpr std::size_t kMaxTermsTotal = 8192;
constexpr std::size_t kMaxTerms = 300;
constexpr std::size_t kMaxInstructionCharacters = 2000;
constexpr std::size_t kMaxLineCharacters = 500;

// The mark with the json tag goes first: stripping the bare backticks before it would leave the
// word json in front of the data and spoil the parse.
std::string withoutCodeFences(std::string s) {
    for (const std::string fence : {"```json", "```"}) {
        for (auto pos = s.find(fence); pos != std::string::npos; pos = s.find(fence, pos)) s.erase(pos, fence.size());
    }
    return s;
}

std::optional<Json> parseAnswer(const std::string& answer) {
    return json::parse(withoutCodeFences(answer));
}

// A key that is missing, or that holds null or a number, gives the fallback; an empty string that
// is present is kept.
std::string stringOr(const Json& object, const char* key, std::string fallback) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::vector<std::string> stringListOrEmpty(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& v : *it) {
        // One element of another type empties the whole list: ["a", 1] gives no entries, not just
        // "a".
        if (!v.is_string()) return {};
        out.push_back(v.get<std::string>());
    }
    return out;
}

// Rows of an array of objects that carry a non-empty string "name".
template <typename Row, typename Make>
std::vector<Row> namedRows(const std::string& answer, Make make) {
    const auto parsed = parseAnswer(answer);
    if (!parsed || !parsed->is_array()) return {};
    // Checked over the whole array before a row is built, so a stray element, as in [{"name":"A"},
    // 3], voids the answer. An object without a usable name is merely skipped below.
    for (const auto& item : *parsed)
        if (!item.is_object()) return {};
    std::vector<Row> rows;
    for (const auto& item : *parsed) {
        const std::string name = stringOr(item, "name", "");
        if (!name.empty()) rows.push_back(make(item, name));
    }
    return rows;
}

}  // namespace

// Needs a non-null transport, which the callers check. The handler runs inside the catch block,
// where std::current_exception still refers to the error.
std::optional<std::string> Pipeline::viaTransport(PolishTransportRequest request, double timeoutSeconds) const {
    try {
        return transport->send(request, timeoutSeconds);
    } catch (...) {
        if (onTransportError) onTransportError(std::current_exception());
        return std::nullopt;
    }
}

std::optional<std::string> Pipeline::quickDirect(const std::string& systemPrompt, const std::string& userMessage,
                                                 double timeoutSeconds) const {
    std::vector<LLMConfig> endpoints{cfg.llm};
    if (cfg.llmBackups) endpoints.insert(endpoints.end(), cfg.llmBackups->begin(), cfg.llmBackups->end());
    for (const auto& endpoint : endpoints) {
        try {
            // One attempt per endpoint, as the backups take the place of retries. Each gets the
            // full timeoutSeconds, so with two backups 10 seconds can grow to about 30.
            std::string answer = chatCompletion(systemPrompt, userMessage, 1, kMaxTokens, timeoutSeconds, endpoint);
            // A blank answer counts as a failure and moves on as well.
            if (!text::isBlank(answer)) return text::trim(answer);
        } catch (...) {
            // A failed endpoint only moves on to the next one.
        }
    }
    return std::nullopt;
}

// A transport gets the mode in place of systemPrompt and attempts, which matter only for the
// direct call. That call prefers cfg.offlineLLM and does not try cfg.llmBackups.
std::optional<std::string> Pipeline::memoryTask(PolishTransportMode mode, const std::string& systemPrompt,
                                                const std::string& text, int attempts, double timeoutSeconds) const {
    if (transport) {
        PolishTransportRequest request;
        request.text = text;
        request.mode = mode;
        request.context = PolishTransportContext::empty();
        return viaTransport(std::move(request), timeoutSeconds);
    }
    const LLMConfig& endpoint = cfg.offlineLLM ? *cfg.offlineLLM : cfg.llm;
    try {
        return chatCompletion(systemPrompt, text, attempts, kMaxTokens, timeoutSeconds, endpoint);
    } catch (...) {
        return std::nullopt;  // the memory jobs log the empty outcome themselves
    }
}

std::optional<std::string> Pipeline::quickAnswer(const std::string& question, double timeoutSeconds) const {
    if (!transport) return quickDirect(PipelinePrompts::quickAnswer(), question, timeoutSeconds);
    PolishTransportRequest request;
    request.text = question;
    request.mode = PolishTransportMode::quickAnswer;
    request.context = PolishTransportContext::empty();
    const auto answer = viaTransport(std::move(request), timeoutSeconds);
    if (!answer) return std::nullopt;
    return text::trim(*answer);
}

std::optional<std::string> Pipeline::quickRewrite(const std::string& text, const std::string& instruction,
                                                  double timeoutSeconds) const {
    if (!transport)
        return quickDirect(PipelinePrompts::quickRewrite(), "【原文】\n" + text + "\n\n【改写指令】\n" + instruction,
                           timeoutSeconds);
    PolishTransportRequest request;
    request.text = text;
    request.mode = PolishTransportMode::quickRewrite;
    // Copies the shared empty context, so setting the instruction below changes this request
    // alone.
    request.context = PolishTransportContext::empty();
    // A blank instruction leaves the field absent. The 2000-character cap belongs to this path;
    // the direct call above sends the instruction whole.
    if (!text::isBlank(instruction))
        request.context.instruction = text::characterCount(instruction) > kMaxInstructionCharacters
                                          ? text::prefixCharacters(instruction, kMaxInstructionCharacters)
                                          : instruction;
    const auto answer = viaTransport(std::move(request), timeoutSeconds);
    if (!answer) return std::nullopt;
    return text::trim(*answer);
}

// No answer and an unreadable one both come out as an empty list, so callers cannot tell them from
// a text without entities.
std::vector<EntityTriple> Pipeline::extractEntities(const std::string& text) const {
    const auto answer =
        memoryTask(PolishTransportMode::extractEntities, PipelinePrompts::entityExtraction(), text, 3, 90);
    return answer ? parseEntities(*answer) : std::vector<EntityTriple>{};
}

std::vector<ProjectTriple> Pipeline::summarizeProjects(const std::string& text) const {
    const auto answer = memoryTask(PolishTransportMode::projects, PipelinePrompts::projectSummary(), text, 1, 30);
    return answer ? parseProjects(*answer) : std::vector<ProjectTriple>{};
}

std::optional<DigestResult> Pipeline::dailyDigest(const std::string& text) const {
    const auto answer = memoryTask(PolishTransportMode::dailyDigest, PipelinePrompts::dailyDigest(), text, 1, 30);
    return answer ? parseDigest(*answer) : std::nullopt;
}

std::vector<EntityTriple> Pipeline::parseEntities(const std::string& answer) {
    return namedRows<EntityTriple>(answer, [](const Json& item, const std::string& name) {
        return EntityTriple{name, stringOr(item, "type", "术语"), stringOr(item, "note", "")};
    });
}

std::vector<ProjectTriple> Pipeline::parseProjects(const std::string& answer) {
    return namedRows<ProjectTriple>(answer, [](const Json& item, const std::string& name) {
        return ProjectTriple{name, stringOr(item, "status", ""), stringOr(item, "next", "")};
    });
}

std::optional<DigestResult> Pipeline::parseDigest(const std::string& answer) {
    const auto parsed = parseAnswer(answer);
    // Anything but an object gives nothing, yet {} gives a digest whose fields are all empty.
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return DigestResult{stringOr(*parsed, "line", ""), stringListOrEmpty(*parsed, "judgments"),
                        stringListOrEmpty(*parsed, "todos"), stringOr(*parsed, "reusable", "")};
}

std::vector<std::string> Pipeline::sanitizedTerms(const std::vector<std::string>& terms) {
    std::vector<std::string> result;
    std::set<std::string> seen;
    std::size_t total = 0;
    for (const auto& raw : terms) {
        std::string term = text::trim(raw);
        if (term.empty()) continue;
        const std::size_t length = text::characterCount(term);
        if (length > kMaxTermCharacters) continue;
        // Compared after trimming and with case kept, so " Foo" repeats "Foo" but "foo" does not.
        // The set takes a copy, which leaves term free to be moved below.
        if (!seen.insert(term).second) continue;
        // 128 terms of 64 characters reach 8192 exactly and are kept; the next new term ends the
        // loop, even if a shorter one further on would fit.
        if (total + length > kMaxTermsTotal) break;
        result.push_back(std::move(term));
        total += length;
        if (result.size() == kMaxTerms) break;
    }
    return result;
}

std::string Pipeline::trimmedLine(std::string_view line) {
    return text::trim(line);
}

// Tests the length only: a line of spaces passes unless it was trimmed first.
bool Pipeline::isNonEmptyLine(std::string_view line) {
    return !line.empty();
}

std::string Pipeline::cappedLine(std::string_view line) {
    return text::prefixCharacters(line, kMaxLineCharacters);
}

}  // namespace quillon
