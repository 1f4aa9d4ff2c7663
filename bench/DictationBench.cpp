// The local work of one dictation after the second press, with a recogniser and a model
// that answer at once: T1 corrections and the sentence ending, the route, the T2 rewrite
// context and request, the observe-only T3 check, and the commit (emoji rule and delivery
// decision). Each stage runs alone as well, for its share of the whole.
#include <benchmark/benchmark.h>

#include "TermMemoryBenchDocument.h"
#include "app/DeliveryDecision.h"
#include "app/DictationPipeline.h"
#include "app/ShortTextEmoji.h"
#include "base/Text.h"
#include "storage/AppLog.h"
#include "support/ScriptedDelivery.h"
#include "termmemory/MemorySnapshotCompiler.h"

namespace quillon {
namespace {

// Answers with the request's own text, at once.
class EchoTransport final : public PolishTransport {
public:
    std::string send(const PolishTransportRequest& request, double) override { return request.text; }
    void prewarm() override {}
};

struct Fixture {
    std::shared_ptr<const MemorySnapshot> snapshot;
    T1CorrectionProjection projection;
    std::string t0;
    std::string t1;
    WorkerInputs inputs;
    test::ScriptedDelivery delivery;
    DeliveryActions actions;
    ShortTextEmojiRule emoji;

    Fixture() {
        AppLog::setFileOutputEnabled(false);
        auto compiled = MemorySnapshotCompiler::compile(bench::largeDocument());
        if (!compiled.ok()) std::abort();
        snapshot = std::make_shared<const MemorySnapshot>(std::move(compiled.value()));
        projection = snapshot->t1CorrectionProjection();
        t0 = bench::utterance(*snapshot);
        t1 = DictationPipeline::applyT1(projection, t0).text;
        inputs.config.polish = PolishConfig{};
        inputs.polish = PolishInputs{"Editor", PolishConfig{}, {"喜欢简洁"}, {"不说套话"}};
        inputs.transport = std::make_shared<EchoTransport>();
        inputs.onTransportError = [](std::exception_ptr) {};
        inputs.clock = &Clock::shared();
        delivery.ownPID = 7;
        actions = delivery.actions();
    }
    static Fixture& shared() {
        static Fixture f;
        return f;
    }
    DeliveryMode commit(const std::string& text) {
        const EmojiOutcome outcome = emoji.apply(text::trim(text), t0, "Editor", false, inputs.config.polish);
        delivery.steps.clear();
        // Every scripted route ends before deliver() returns: nothing waits for a target here.
        DeliveryMode told = DeliveryMode::failed;
        const auto pending =
            deliver({outcome.text, Injector::TargetSnapshot{.appPID = 42, .appName = "Editor"}, true, false}, actions,
                    [&told](DeliveryMode mode, CopyReason) { told = mode; });
        return told;
    }
};

void BM_T1(benchmark::State& state) {
    auto& f = Fixture::shared();
    for (auto _ : state) benchmark::DoNotOptimize(DictationPipeline::applyT1(f.projection, f.t0));
}
BENCHMARK(BM_T1)->Unit(benchmark::kMicrosecond);

// The route, the rewrite context and the request to a model that answers at once.
void BM_T2(benchmark::State& state) {
    auto& f = Fixture::shared();
    for (auto _ : state) {
        const text::FoldedText folded(f.t1);
        std::int64_t llmMs = 0;
        const auto route = DictationPipeline::promptRoute(f.t1);
        benchmark::DoNotOptimize(DictationPipeline::askModel(f.inputs, *f.snapshot, folded, route, llmMs));
    }
}
BENCHMARK(BM_T2)->Unit(benchmark::kMicrosecond);

void BM_T3(benchmark::State& state) {
    auto& f = Fixture::shared();
    const text::FoldedText folded(f.t1);
    for (auto _ : state) benchmark::DoNotOptimize(DictationPipeline::shadowCheck(*f.snapshot, folded, f.t1));
}
BENCHMARK(BM_T3)->Unit(benchmark::kMicrosecond);

void BM_Commit(benchmark::State& state) {
    auto& f = Fixture::shared();
    for (auto _ : state) benchmark::DoNotOptimize(f.commit(f.t1));
}
BENCHMARK(BM_Commit)->Unit(benchmark::kMicrosecond);

// Second press to commit: every stage in the worker's order.
void BM_WholeDictation(benchmark::State& state) {
    auto& f = Fixture::shared();
    for (auto _ : state) {
        const std::string t1 = DictationPipeline::applyT1(f.projection, f.t0).text;
        const std::string route = DictationPipeline::promptRoute(t1);
        const text::FoldedText folded(t1);
        std::string output = t1;
        std::int64_t llmMs = 0;
        if (DictationPipeline::textRoute(t1) != "local") {
            output = DictationPipeline::askModel(f.inputs, *f.snapshot, folded, route, llmMs);
        }
        benchmark::DoNotOptimize(DictationPipeline::shadowCheck(*f.snapshot, folded, output));
        benchmark::DoNotOptimize(f.commit(DictationPipeline::fallbackToT1OnEmptyOutput(output, t1)));
    }
    state.counters["chars"] = static_cast<double>(text::characterCount(f.t0));
}
BENCHMARK(BM_WholeDictation)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillon
