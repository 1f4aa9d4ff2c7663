#pragma once
// The stages of a dictation after the recogniser's final text, as pure steps any thread may
// run: T1 corrections and the sentence ending, the route, the model request with its T2
// rewrite context, the observe-only T3 check, and the fallback to T1 on an empty answer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/RecordingSession.h"
#include "backend/PolishTransport.h"
#include "base/Clock.h"
#include "base/Text.h"
#include "storage/Config.h"
#include "termmemory/MemorySnapshot.h"
#include "termmemory/RewriteContextProjection.h"
#include "termmemory/T3ShadowReport.h"
#include "termmemory/TermMemoryProjections.h"

namespace quillon {

struct T1Result {
    std::string text;  // corrected and closed with a sentence ending
    std::size_t mappings = 0;
    std::size_t replacements = 0;
};

// What the request builder reads besides the text.
struct PolishInputs {
    std::string appName;
    std::optional<PolishConfig> polish;
    std::vector<std::string> memoryLines;
    std::vector<std::string> bans;
};

// What a worker takes from the delegate's services, copied on the main thread before it
// starts, so that the worker thread reads nothing the delegate shares.
struct WorkerInputs {
    Config config;
    PolishInputs polish;
    std::shared_ptr<PolishTransport> transport;
    std::function<void(std::exception_ptr error)> onTransportError;
    // The recogniser's failure code after an empty result.
    std::function<std::optional<std::string>(const LiveASREngine& engine)> asrFailureCode;
    const Clock* clock = nullptr;

    MonoTime now() const { return clock->now(); }
    // Whole milliseconds since `from`, never below 0.
    std::int64_t millisSince(MonoTime from) const;
    // Whole microseconds since `from`, never below 0.
    std::int64_t microsSince(MonoTime from) const;
};

namespace DictationPipeline {

// Up to this many characters stay on the machine.
inline constexpr int kMaxLocalCharacters = 25;
inline constexpr double kPolishTimeoutSeconds = 20;

// The version of the stage record a "[pipeline]" line describes (not the term memory's).
inline constexpr int kTextEnvelopeVersion = 1;

// One "[pipeline] stage=tN" line.
void logStage(int stage, const RecordingSession& session, const Uuid& attemptID, bool final, const std::string& text,
              std::int64_t elapsedMs);
T1Result applyT1(const T1CorrectionProjection& projection, std::string_view t0);
// "semantic_llm" or "local".
std::string textRoute(std::string_view t1);
// "task_writing", "mixed", "work", "emotion" or "standard".
std::string promptRoute(std::string_view t1);
PolishTransportContext polishContext(const PolishInputs& inputs, const std::string& promptRoute);
// The dictation request: T2 terms cleaned into the protected and near-phonetic lists.
PolishTransportRequest polishRequest(const std::string& t1, const RewriteContextProjection& context,
                                     const MemorySnapshot& snapshot, const PolishInputs& inputs,
                                     const std::string& promptRoute);
// Where the time of the model step went, in microseconds: the T2 selection, building the
// request, and the call (sending, the service's answer, reading it).
struct ModelStepTimes {
    std::int64_t selectionUs = 0;
    std::int64_t buildUs = 0;
    std::int64_t callUs = 0;
};

// The T1 text is folded once for T2 and T3.
// T2 and the model call of the semantic route (blocking); the empty text when the call
// failed, its error handed to the transport-error handler. `llmMs` gets the time of building
// and sending the request; `times`, when given, the finer split.
std::string askModel(const WorkerInputs& inputs, const MemorySnapshot& snapshot, const text::FoldedText& t1,
                     const std::string& promptRoute, std::int64_t& llmMs, ModelStepTimes* times = nullptr);
// Compares the answer with the source; changes nothing.
T3ShadowReport shadowCheck(const MemorySnapshot& snapshot, const text::FoldedText& t1, const std::string& output);
// The T1 text when the answer is blank, else the answer unchanged.
std::string fallbackToT1OnEmptyOutput(const std::string& output, const std::string& t1);

}  // namespace DictationPipeline
}  // namespace quillon
