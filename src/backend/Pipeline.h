#pragma once
// The language-model tasks beside the dictation polish: quick answer, quick rewrite and the
// three memory tasks. Each is one blocking call that never throws: a result, or none.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "backend/PolishTransport.h"
#include "storage/Config.h"

namespace quillon {

struct EntityTriple {
    std::string name, type, note;
    bool operator==(const EntityTriple&) const = default;
};
struct ProjectTriple {
    std::string name, status, next;
    bool operator==(const ProjectTriple&) const = default;
};
struct DigestResult {
    std::string line;
    std::vector<std::string> judgments;
    std::vector<std::string> todos;
    std::string reusable;
    bool operator==(const DigestResult&) const = default;
};

struct Pipeline {
    Config cfg;
    std::shared_ptr<PolishTransport> transport;
    // Hears every error the transport throws.
    std::function<void(std::exception_ptr)> onTransportError;

    std::optional<std::string> quickAnswer(const std::string& question, double timeoutSeconds) const;
    std::optional<std::string> quickRewrite(const std::string& text, const std::string& instruction,
                                            double timeoutSeconds) const;
    std::vector<EntityTriple> extractEntities(const std::string& text) const;
    std::vector<ProjectTriple> summarizeProjects(const std::string& text) const;
    std::optional<DigestResult> dailyDigest(const std::string& text) const;

    // Trimmed, non-empty, at most 64 characters, no repeats; at most 300 terms and 8192 characters.
    static std::vector<std::string> sanitizedTerms(const std::vector<std::string>& terms);
    static std::string trimmedLine(std::string_view line);
    static bool isNonEmptyLine(std::string_view line);
    static std::string cappedLine(std::string_view line);

    // The answer parsers of the memory tasks (code fences removed first).
    static std::vector<EntityTriple> parseEntities(const std::string& answer);
    static std::vector<ProjectTriple> parseProjects(const std::string& answer);
    static std::optional<DigestResult> parseDigest(const std::string& answer);

private:
    std::optional<std::string> viaTransport(PolishTransportRequest request, double timeoutSeconds) const;
    std::optional<std::string> quickDirect(const std::string& systemPrompt, const std::string& userMessage,
                                           double timeoutSeconds) const;
    std::optional<std::string> memoryTask(PolishTransportMode mode, const std::string& systemPrompt,
                                          const std::string& text, int attempts, double timeoutSeconds) const;
};

}  // namespace quillon
