/*
 * Carries a dictation from the recogniser's text to the text to deliver, as free functions that
 * keep no session state of their own. What applyT1 returns is the text the later steps take:
 * textRoute and promptRoute classify it, and askModel sends it with terms picked from the memory
 * snapshot. askModel builds its request through polishRequest, which calls polishContext. A failed
 * call comes back as empty text, which fallbackToT1OnEmptyOutput turns into the T1 text again, so
 * a model failure does not lose the dictation.
 */
#include "app/DictationPipeline.h"

#include <algorithm>

#include "app/RouteHeuristics.h"
#include "backend/Pipeline.h"
#include "base/Text.h"
#include "storage/AppLog.h"
#include "termmemory/RewriteContextProjection.h"
#include "termmemory/T3SemanticAnchorCatalog.h"

namespace quillon {

// The cast drops the fraction, so 1.9 ms counts as 1. `clock` starts out null and is not checked
// here, so it must be set before anything is timed.
std::int64_t WorkerInputs::millisSince(MonoTime from) const {
    return std::max<std::int64_t>(std::chrono::duration_cast<Millis>(now() - from).count(), 0);
}

std::int64_t WorkerInputs::microsSince(MonoTime from) const {
    return std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now() - from).count(), 0);
}

}  // namespace quillon

namespace quillon::DictationPipeline {

namespace {

// The limit counts characters as the text helpers count them, not bytes; a text of exactly `count`
// characters comes back whole.
std::string firstCharacters(const std::string& s, std::size_t count) {
    return text::characterCount(s) <= count ? s : text::prefixCharacters(s, count);
}

// Trimmed, blank ones dropped, the first 50 kept, each cut to 500 characters; none left: absent.
std::optional<std::vector<std::string>> promptLines(const std::vector<std::string>& lines) {
    // The limit of 50 applies to kept lines, not to lines read: with 10 blank lines among 60, all
    // the other 50 are kept.
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        std::string t = text::trim(line);
        if (t.empty()) continue;
        kept.push_back(firstCharacters(t, 500));
        if (kept.size() == 50) break;
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace

void logStage(int stage, const RecordingSession& session, const Uuid& attemptID, bool final, const std::string& text,
              std::int64_t elapsedMs) {
    // Only the length of the text goes into the log, never its words.
    AppLog::write("[pipeline] stage=t" + std::to_string(stage) + " session=" + session.sessionID.text() +
                  " attempt=" + attemptID.text() + " final=" + (final ? "true" : "false") + " version=" +
                  std::to_string(kTextEnvelopeVersion) + " chars=" + std::to_string(text::characterCount(text)) +
                  " elapsed=" + std::to_string(elapsedMs) + "ms");
}

T1Result applyT1(const T1CorrectionProjection& projection, std::string_view t0) {
    const T1Application applied = applyT1Corrections(projection, t0);
    // The indices point into the projection's own mapping list, so they hold only for the
    // projection that was just applied.
    for (std::size_t index : applied.appliedIndices) {
        const auto& item = projection.mappings()[index];
        AppLog::write("[T1] deterministic_hotword_correction=true wrongChars=" +
                      std::to_string(text::characterCount(item.wrong)) +
                      " rightChars=" + std::to_string(text::characterCount(item.canonical)));
    }
    AppLog::write("[memory] t1_projection=PASS version=" + projection.snapshotVersion() +
                  " mappings=" + std::to_string(projection.mappings().size()) +
                  " replacements=" + std::to_string(applied.appliedMappings));
    // The ending is added after the corrections, so it is judged on the corrected text. The first
    // count is the number of mappings available, the second how many were applied.
    return {ensureSentenceEnding(applied.text), projection.mappings().size(), applied.appliedMappings};
}

std::string textRoute(std::string_view t1) {
    return isSemanticRoute(t1) ? "semantic_llm" : "local";
}

std::string promptRoute(std::string_view t1) {
    // Asked before the keywords, so a quick request stays "task_writing" even when it also
    // contains work or emotion words.
    if (isQuickAskRequest(t1)) return "task_writing";
    // The keyword sets are folded once, at the first call that gets here; C++ makes that
    // initialisation safe when several workers arrive together. The text is folded below to be
    // compared in the same form.
    static const FoldedKeywords workKeys(workRouteKeywords);
    static const FoldedKeywords emotionKeys(emotionRouteKeywords);
    const std::string folded = text::foldCase(t1);
    // Both sets are searched before a choice is made; stopping at the first hit would never give
    // "mixed".
    const bool work = workKeys.foundIn(folded);
    const bool emotion = emotionKeys.foundIn(folded);
    if (work && emotion) return "mixed";
    if (work) return "work";
    if (emotion) return "emotion";
    return "standard";
}

// Blank values are left unset instead of being sent as empty text. Without a polish configuration,
// emotion is kept and no custom requirements are added.
PolishTransportContext polishContext(const PolishInputs& inputs, const std::string& route) {
    PolishTransportContext context;
    const std::string app = text::trim(inputs.appName);
    if (!app.empty()) context.app = firstCharacters(app, 200);
    context.dictationRoute = route;
    context.keepEmotion = inputs.polish ? inputs.polish->keepEmotion : true;
    if (inputs.polish) {
        const std::string custom = text::trim(inputs.polish->customPrompt);
        if (!custom.empty()) context.customRequirements = firstCharacters(custom, 2000);
    }
    context.memoryLines = promptLines(inputs.memoryLines);
    context.bans = promptLines(inputs.bans);
    // Only "task_writing" lets the model do more than transcribe; the other four routes set this
    // to true.
    context.transcribeOnly = route != "task_writing";
    return context;
}

// The text itself goes in uncut; the length limits apply to the context and the terms around it.
PolishTransportRequest polishRequest(const std::string& t1, const RewriteContextProjection& rewrite,
                                     const MemorySnapshot& snapshot, const PolishInputs& inputs,
                                     const std::string& route) {
    PolishTransportRequest request;
    request.text = t1;
    request.mode = PolishTransportMode::dictation;
    request.locale = "zh-CN";
    request.protectedTerms = Pipeline::sanitizedTerms(rewrite.terms);
    request.nearPhoneticTerms = Pipeline::sanitizedTerms(rewrite.nearPhoneticTerms);
    // The pack identifiers do not depend on the term limit; 0 skips picking the hotwords.
    request.hotwordPackIDs = snapshot.asrHotwordProjection(0).enabledPackIDs;
    request.context = polishContext(inputs, route);
    return request;
}

T3ShadowReport shadowCheck(const MemorySnapshot& snapshot, const text::FoldedText& t1, const std::string& output) {
    // Facts come from the unfolded text. When there are too many, the first ones stay and the rest
    // go unchecked.
    auto facts = T3ShadowReport::factStrings(t1.original());
    if (facts.size() > T3ShadowReport::kMaxSourceFacts) facts.resize(T3ShadowReport::kMaxSourceFacts);
    return T3ShadowReport::evaluate(
        snapshot.version, T3ShadowReport::protectedTermExpectations(snapshot, t1, T3ShadowReport::kMaxProtectedTerms),
        facts, T3SemanticAnchorCatalog::expectations(t1), output);
}

std::string askModel(const WorkerInputs& inputs, const MemorySnapshot& snapshot, const text::FoldedText& folded,
                     const std::string& route, std::int64_t& llmMs, ModelStepTimes* times) {
    const std::string& t1 = folded.original();
    const MonoTime selectionStart = inputs.now();
    const RewriteContextProjection rewrite = snapshot.rewriteContextFor(folded, RewriteContextProjection::kMaxTerms,
                                                                        RewriteContextProjection::kMaxCharacters);
    const std::int64_t selectionUs = inputs.microsSince(selectionStart);
    // Written before the call, so the line appears even when the call then fails. Whole
    // milliseconds: a selection of 900 µs is logged as 0.
    AppLog::write("[memory] t2_projection=PASS version=" + rewrite.snapshotVersion + " terms=" +
                  std::to_string(rewrite.terms.size()) + " literal=" + std::to_string(rewrite.literalCount) +
                  " nearPhonetic=" + std::to_string(rewrite.nearPhoneticCount) +
                  " selectionMs=" + std::to_string(selectionUs / 1000) + " llmCalls=1");
    const MonoTime modelStart = inputs.now();
    const PolishTransportRequest request = polishRequest(t1, rewrite, snapshot, inputs.polish, route);
    const std::int64_t buildUs = inputs.microsSince(modelStart);
    const MonoTime callStart = inputs.now();
    std::string output;
    try {
        output = inputs.transport->send(request, kPolishTimeoutSeconds);
    } catch (...) {
        // Whatever was thrown stops here and goes to the handler, which must be set: calling an
        // empty one would throw out of this function. The timings below are still filled in after
        // a failure.
        inputs.onTransportError(std::current_exception());
        output.clear();
    }
    // Counted from before the request was built, so the selection is left out: 3 ms selecting, 1
    // ms building and 800 ms calling give about 801 here, while `times` holds about 3000, 1000 and
    // 800000.
    llmMs = inputs.millisSince(modelStart);
    if (times) *times = {selectionUs, buildUs, inputs.microsSince(callStart)};
    return output;
}

std::string fallbackToT1OnEmptyOutput(const std::string& output, const std::string& t1) {
    // Trimming only serves the test; an answer with content is returned with its outer spaces
    // intact.
    if (!text::trim(output).empty()) return output;
    AppLog::write("[T3] empty_model_output=true fallback=t1");
    return t1;
}

}  // namespace quillon::DictationPipeline
