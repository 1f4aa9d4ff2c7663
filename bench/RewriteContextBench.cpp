// The term-memory work of one long dictation after T1, over the term-memory benchmark's
// snapshot (TermMemoryBenchDocument.h) and a 2,000-character utterance: the rewrite context
// (T2) and the shadow check's source side (protected terms, facts, semantic anchors), then the
// check of an output. The snapshot's forms are folded before timing starts, as every dictation
// after the first finds them; BM_FoldSnapshotForms measures that one-time fold.
#include <benchmark/benchmark.h>

#include <type_traits>

#include "TermMemoryBenchDocument.h"
#include "base/Text.h"
#include "termmemory/MemorySnapshotCompiler.h"
#include "termmemory/RewriteContextProjection.h"
#include "termmemory/SnapshotTextIndex.h"
#include "termmemory/T3ShadowReport.h"

namespace quillon {
namespace {

struct Fixture {
    std::shared_ptr<const MemorySnapshot> snapshot;
    std::string text;

    explicit Fixture(const TermMemoryDocument& document) {
        snapshot = MemorySnapshotCompiler::compileShared(document).value();
        text = bench::correctedUtterance(*snapshot);
        (void)snapshot->rewriteContextFor(text, 50, 2000);  // folds the forms and warms the key cache
    }
};

const Fixture& fixture() {
    static const Fixture f(bench::largeDocument());
    return f;
}

// The same document with the pack terms kept out of the rewrite context, so that fewer than 50
// literal matches leave room for the near-phonetic search over the 1,000 personal terms.
const Fixture& nearPhoneticFixture() {
    static const Fixture f([] {
        TermMemoryDocument d = bench::largeDocument();
        for (auto& e : d.terms)
            if (e.packID) e.policies.protect = false;
        return d;
    }());
    return f;
}

struct T3Source {
    std::vector<T3ProtectedTermExpectation> protectedTerms;
    std::vector<std::string> facts;
    std::vector<T3SemanticAnchorExpectation> anchors;
};

template <typename Text>
T3Source t3Source(const MemorySnapshot& s, const Text& text) {
    T3Source source;
    source.protectedTerms = T3ShadowReport::protectedTermExpectations(s, text);
    if constexpr (std::is_same_v<Text, text::FoldedText>)
        source.facts = T3ShadowReport::factStrings(text.original());
    else
        source.facts = T3ShadowReport::factStrings(text);
    if (source.facts.size() > T3ShadowReport::kMaxSourceFacts) source.facts.resize(T3ShadowReport::kMaxSourceFacts);
    source.anchors = T3SemanticAnchorCatalog::expectations(text);
    return source;
}

void rewriteContext(benchmark::State& state, const Fixture& f) {
    RewriteContextProjection p;
    for (auto _ : state) {
        p = f.snapshot->rewriteContextFor(f.text, 50, 2000);
        benchmark::DoNotOptimize(p);
    }
    state.counters["literal"] = static_cast<double>(p.literalCount);
    state.counters["nearPhonetic"] = static_cast<double>(p.nearPhoneticCount);
}

void BM_RewriteContextT2(benchmark::State& state) {
    rewriteContext(state, fixture());
}
BENCHMARK(BM_RewriteContextT2)->Unit(benchmark::kMicrosecond);

void BM_RewriteContextT2NearPhonetic(benchmark::State& state) {
    rewriteContext(state, nearPhoneticFixture());
}
BENCHMARK(BM_RewriteContextT2NearPhonetic)->Unit(benchmark::kMicrosecond);

void BM_T3SourceAnchors(benchmark::State& state) {
    const auto& f = fixture();
    T3Source source;
    for (auto _ : state) {
        source = t3Source(*f.snapshot, f.text);
        benchmark::DoNotOptimize(source);
    }
    state.counters["protected"] = static_cast<double>(source.protectedTerms.size());
    state.counters["facts"] = static_cast<double>(source.facts.size());
    state.counters["anchors"] = static_cast<double>(source.anchors.size());
}
BENCHMARK(BM_T3SourceAnchors)->Unit(benchmark::kMicrosecond);

// The figure to report: T2 and the T3 source side of one utterance together, folding the
// utterance once as the pipeline does.
void t2AndT3Anchors(benchmark::State& state, const Fixture& f) {
    for (auto _ : state) {
        const text::FoldedText folded(f.text);
        auto p = f.snapshot->rewriteContextFor(folded, 50, 2000);
        auto source = t3Source(*f.snapshot, folded);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(source);
    }
}

void BM_T2AndT3Anchors(benchmark::State& state) {
    t2AndT3Anchors(state, fixture());
}
BENCHMARK(BM_T2AndT3Anchors)->Unit(benchmark::kMicrosecond);

void BM_T2AndT3AnchorsNearPhonetic(benchmark::State& state) {
    t2AndT3Anchors(state, nearPhoneticFixture());
}
BENCHMARK(BM_T2AndT3AnchorsNearPhonetic)->Unit(benchmark::kMicrosecond);

void BM_T3Evaluate(benchmark::State& state) {
    const auto& f = fixture();
    const T3Source source = t3Source(*f.snapshot, f.text);
    const std::string output = f.text + "。";
    for (auto _ : state) {
        auto r =
            T3ShadowReport::evaluate(f.snapshot->version, source.protectedTerms, source.facts, source.anchors, output);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_T3Evaluate)->Unit(benchmark::kMicrosecond);

void BM_FoldSnapshotForms(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) {
        SnapshotTextIndex index(*f.snapshot);
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_FoldSnapshotForms)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon
