#pragma once
// The one road of every language-model task: a request of a mode with its context, sent
// and waited for on the calling (worker) thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

enum class PolishTransportMode {
    dictation,
    light,
    quickAnswer,
    quickRewrite,
    recall,
    extractEntities,
    dailyDigest,
    projects,
};
// The wire name ("dictation", "quick_answer", ...).
std::string_view rawValue(PolishTransportMode mode);
// Exactly the eight wire names (case-sensitive); nothing for any other text.
std::optional<PolishTransportMode> polishTransportModeFromString(std::string_view raw);

// Optional extra context; an absent field is left out of the request body.
struct PolishTransportContext {
    std::optional<std::string> app;
    std::optional<std::string> dictationRoute;
    std::optional<bool> keepEmotion;
    std::optional<std::string> customRequirements;
    std::optional<std::vector<std::string>> memoryLines;
    std::optional<std::vector<std::string>> bans;
    std::optional<std::string> knowledge;
    std::optional<bool> transcribeOnly;
    std::optional<std::string> instruction;
    std::optional<std::string> notes;

    // The shared context with every field absent.
    static const PolishTransportContext& empty();
};

struct PolishTransportRequest {
    std::string text;
    PolishTransportMode mode = PolishTransportMode::dictation;
    std::string locale = "zh-CN";
    std::vector<std::string> protectedTerms;
    std::vector<std::string> nearPhoneticTerms;
    std::vector<std::string> hotwordPackIDs;
    PolishTransportContext context;
};

class PolishTransport {
public:
    virtual ~PolishTransport() = default;
    // Blocks until the answer is there; returns the answer text or throws.
    virtual std::string send(const PolishTransportRequest& request, double timeoutSeconds) = 0;
    // Starts whatever makes the next send faster and returns at once.
    virtual void prewarm() = 0;
};

}  // namespace quillon
