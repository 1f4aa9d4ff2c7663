// The local work of one dictation after the second press, with a recogniser and a model
// that answer at once: T1 corrections and the sentence ending, the route, the T2 rewrite
// context and request, the observe-only T3 check, and the delivery decision of the commit.
// Each stage runs alone as well, for its share of the whole.
#include <benchmark/benchmark.h>

#include "TermMemoryBenchDocument.h"
#include "app/DeliveryDecision.h"
#include "app/DictationPipeline.h"
#include "base/Text.h"
#include "storage/AppLog.h"
#include "support/ScriptedDelivery.h"
#include "termmemory/MemorySnapshotCompiler.h"

namespace quillon {
namespace {

struct Fixture {
    std::shared_ptr<const MemorySnapshot> snapshot;
    T1CorrectionProjection projection;
    std::string t0;
    std::string t1;
    RewriteContextProjection rewrite;
    PolishInputs inputs{"Editor", PolishConfig{}, {"喜欢简洁"}, {}};
    test::ScriptedDelivery delivery;
    DeliveryActions actions;

    Fixture() {
        AppLog::setFileOutputEnabled(false);
        auto compiled = MemorySnapshotCompiler::compile(bench::largeDocument());
        if (!compiled.ok()) std::abort();
        snapshot = std::make_shared<const MemorySnapshot>(std::move(compiled.value()));
        projection = snapshot->t1CorrectionProjection();
        t0 = bench::utterance(*snapshot);
        t1 = DictationPipeline::applyT1(projection, t0).text;
        rewrite = snapshot->rewriteContextFor(t1, RewriteContextProjection::kMaxTerms,
                                              RewriteContextProjection::kMaxCharacters);
        delivery.ownPID = 7;
        actions = delivery.actions();
    }
    static Fixture& shared() {
        static Fixture f;
        return f;
    }
    DeliveryRequest request(const std::string& text) const {
        return {text, Injector::TargetSnapshot{.appPID = 42, .appName = "Editor"}, true, false};
    }
};

void BM_T1(benchmark::State& state) {
    auto& f = Fixture::shared();
    for (auto _ : state) benchmark::DoNotOptimize(DictationPipeline::applyT1(f.projection, f.t0));
}
BENCHMARK(BM_T1)->Unit(benchmark::kMicrosecond);

void BM_T2(benchmark::State& state) {
    auto& f = Fixture::shared();
    for (auto _ : state) {
        const auto route = DictationPipeline::promptRoute(f.t1);
        const auto rewrite = f.snapshot->rewriteContextFor(f.t1, RewriteContextProjection::kMaxTerms,
                                                           RewriteContextProjection::kMaxCharacters);
        benchmark::DoNotOptimize(DictationPipeline::polishRequest(f.t1, rewrite, *f.snapshot, f.inputs, route));
    }
}
BENCHMARK(BM_T2)->Unit(benchmark::kMicrosecond);

void BM_T3(benchmark::State& state) {
    auto& f = Fixture::shared();
    for (auto _ : state) benchmark::DoNotOptimize(DictationPipeline::shadowCheck(*f.snapshot, f.t1, f.t1));
}
BENCHMARK(BM_T3)->Unit(benchmark::kMicrosecond);

void BM_Commit(benchmark::State& state) {
    auto& f = Fixture::shared();
    const DeliveryRequest request = f.request(f.t1);
    for (auto _ : state) {
        f.delivery.steps.clear();
        benchmark::DoNotOptimize(deliver(request, f.actions));
    }
}
BENCHMARK(BM_Commit)->Unit(benchmark::kMicrosecond);

// Second press to commit: every stage in the worker's order, the model answering with the T1 text.
void BM_WholeDictation(benchmark::State& state) {
    auto& f = Fixture::shared();
    for (auto _ : state) {
        const std::string t1 = DictationPipeline::applyT1(f.projection, f.t0).text;
        const std::string route = DictationPipeline::promptRoute(t1);
        std::string output = t1;
        if (DictationPipeline::textRoute(t1) != "local") {
            const auto rewrite = f.snapshot->rewriteContextFor(t1, RewriteContextProjection::kMaxTerms,
                                                               RewriteContextProjection::kMaxCharacters);
            const auto request = DictationPipeline::polishRequest(t1, rewrite, *f.snapshot, f.inputs, route);
            output = request.text;
        }
        benchmark::DoNotOptimize(DictationPipeline::shadowCheck(*f.snapshot, t1, output));
        const std::string finalText = DictationPipeline::fallbackToT1OnEmptyOutput(output, t1);
        f.delivery.steps.clear();
        benchmark::DoNotOptimize(deliver(f.request(finalText), f.actions));
    }
    state.counters["chars"] = static_cast<double>(text::characterCount(f.t0));
}
BENCHMARK(BM_WholeDictation)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillon

BENCHMARK_MAIN();
