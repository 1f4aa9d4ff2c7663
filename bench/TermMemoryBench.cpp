// Compiling a large term memory, and applying its T1 corrections to one long utterance
// (the document is described in TermMemoryBenchDocument.h).
#include <benchmark/benchmark.h>

#include "TermMemoryBenchDocument.h"
#include "termmemory/MemorySnapshotCompiler.h"
#include "termmemory/TermMemoryProjections.h"

namespace quillon {
namespace {

using bench::largeDocument;
using bench::utterance;

// Compiles once before timing, so that a document the compiler rejects is reported as a skipped
// benchmark instead of being measured. The early return also keeps the s-> accesses after the loop
// away from a failed result.
void BM_CompileLargeDocument(benchmark::State& state) {
    const TermMemoryDocument d = largeDocument();
    if (!MemorySnapshotCompiler::compile(d).ok()) {
        state.SkipWithError("the generated document does not validate");
        return;
    }
    for (auto _ : state) {
        auto s = MemorySnapshotCompiler::compile(d);
        benchmark::DoNotOptimize(s);
    }
    // Compiled again outside the timed loop, because each result made inside it goes out of scope
    // with its pass; filling the counters here adds nothing to the measured time.
    const auto s = MemorySnapshotCompiler::compile(d);
    state.counters["entries"] = static_cast<double>(d.terms.size());
    state.counters["boost"] = static_cast<double>(s->asrBoostSet.size());
    state.counters["mappings"] = static_cast<double>(s->correctionMap.size());
    state.counters["conflicts"] = static_cast<double>(s->conflictedWrongFormCount);
}
BENCHMARK(BM_CompileLargeDocument)->Unit(benchmark::kMillisecond);

// Only the projection is timed: the snapshot is compiled once, before the loop, and reused by each
// pass.
void BM_MakeT1Projection(benchmark::State& state) {
    const auto s = MemorySnapshotCompiler::compile(largeDocument());
    for (auto _ : state) {
        auto p = s->t1CorrectionProjection();
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_MakeT1Projection)->Unit(benchmark::kMicrosecond);

void BM_ApplyT1ToLongUtterance(benchmark::State& state) {
    const auto s = MemorySnapshotCompiler::compile(largeDocument());
    const auto t1 = s->t1CorrectionProjection();
    const std::string text = utterance(s.value());
    // Overwritten by each pass rather than summed, so the counter tells the mappings applied to
    // one utterance, however many passes run.
    std::size_t applied = 0;
    for (auto _ : state) {
        auto r = applyT1Corrections(t1, text);
        applied = r.appliedMappings;
        benchmark::DoNotOptimize(r);
    }
    state.counters["applied"] = static_cast<double>(applied);
    // UTF-8 bytes, not characters: 2,000 characters of three bytes each come to about 6,000.
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ApplyT1ToLongUtterance)->Unit(benchmark::kMicrosecond);

void BM_HotwordProjection(benchmark::State& state) {
    const auto s = MemorySnapshotCompiler::compile(largeDocument());
    for (auto _ : state) {
        auto p = s->asrHotwordProjection(100);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_HotwordProjection)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillon
