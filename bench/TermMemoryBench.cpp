// Compiling a large term memory, and applying its T1 corrections to one long utterance.
//
// The document: 1,000 personal terms with 3,000 wrong forms in all, and three selected
// catalogue packs of 5,000 terms each (their terms as industry-scoped entries).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "termmemory/MemorySnapshotCompiler.h"
#include "termmemory/TermMemoryProjections.h"

namespace quillon {
namespace {

// Common Chinese characters to build distinct, realistic-looking terms from.
const std::vector<std::string>& syllables() {
    static const std::vector<std::string> s = [] {
        const std::string pool =
            "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后"
            "小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长"
            "知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最"
            "间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信北少关并内加化由却代军产入先山五太水万市"
            "眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件安表原车白应路期叫死常提感金何更反合放做系计";
        std::vector<std::string> out;
        for (std::size_t i = 0; i + 3 <= pool.size(); i += 3) out.push_back(pool.substr(i, 3));
        return out;
    }();
    return s;
}

std::string makeWord(std::mt19937& random, int characters) {
    const auto& s = syllables();
    std::string w;
    for (int i = 0; i < characters; ++i) w += s[random() % s.size()];
    return w;
}

Uuid idOf(std::uint32_t n) {
    Uuid u;
    u.bytes[12] = static_cast<std::uint8_t>(n >> 24);
    u.bytes[13] = static_cast<std::uint8_t>(n >> 16);
    u.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    u.bytes[15] = static_cast<std::uint8_t>(n);
    return u;
}

TermMemoryDocument largeDocument() {
    std::mt19937 random(2024);
    TermMemoryDocument d;
    d.revision = 42;
    std::uint32_t n = 0;
    for (int i = 0; i < 1000; ++i) {
        TermMemoryEntry e;
        e.id = idOf(++n);
        e.canonical = makeWord(random, 3 + i % 3);
        for (int k = 0; k < 3; ++k) e.wrongForms.push_back(makeWord(random, 2 + (i + k) % 3));
        e.policies.normalize = true;
        e.evidenceCount = i % 5;
        d.terms.push_back(std::move(e));
    }
    const std::vector<std::string> packs = {"ai", "finance", "legal"};
    for (const auto& pack : packs) {
        for (int i = 0; i < 5000; ++i) {
            TermMemoryEntry e;
            e.id = idOf(++n);
            e.kind = TermMemoryKind::industryTerm;
            e.canonical = makeWord(random, 2 + i % 4);
            e.scope = {TermMemoryScopeKind::industry, pack};
            e.status = TermMemoryStatus::active;
            e.source = TermMemorySource::presetPack;
            e.packID = pack;
            e.userOverride = TermMemoryUserOverride::inherit;
            e.policies.normalize = false;
            d.terms.push_back(std::move(e));
        }
    }
    d.selectedIndustryPackIDs = packs;
    return d;
}

// 2,000 characters of filler with some of the snapshot's wrong forms spread through it.
std::string utterance(const MemorySnapshot& s) {
    std::mt19937 random(99);
    std::string text;
    std::size_t characters = 0;
    while (characters < 2000) {
        if (random() % 40 == 0 && !s.correctionMap.empty()) {
            const auto& m = s.correctionMap[random() % s.correctionMap.size()];
            text += m.wrong;
            characters += m.wrong.size() / 3;
        } else {
            text += makeWord(random, 1);
            ++characters;
        }
        if (random() % 30 == 0) {
            text += "，";
            ++characters;
        }
    }
    return text;
}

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
    const auto s = MemorySnapshotCompiler::compile(d);
    state.counters["entries"] = static_cast<double>(d.terms.size());
    state.counters["boost"] = static_cast<double>(s->asrBoostSet.size());
    state.counters["mappings"] = static_cast<double>(s->correctionMap.size());
    state.counters["conflicts"] = static_cast<double>(s->conflictedWrongFormCount);
}
BENCHMARK(BM_CompileLargeDocument)->Unit(benchmark::kMillisecond);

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
    std::size_t applied = 0;
    for (auto _ : state) {
        auto r = applyT1Corrections(t1, text);
        applied = r.appliedMappings;
        benchmark::DoNotOptimize(r);
    }
    state.counters["applied"] = static_cast<double>(applied);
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

BENCHMARK_MAIN();
