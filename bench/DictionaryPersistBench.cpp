// DictionaryStore::persist of a large dictionary: 1,000 personal terms with 3,000 wrong
// forms plus three selected catalogue packs of 5,000 terms each (encode, validate,
// compile, seal, atomic write, hint sync).
#include <benchmark/benchmark.h>

#include <string>

#include "BenchHome.h"
#include "base/Files.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"
#include "termmemory/DictionaryStore.h"
#include "termmemory/MemorySnapshotCompiler.h"
#include "termmemory/TermMemoryJsonWriter.h"

namespace {

using namespace quillon;

// A bench home where the visible-pack migration has already run, so loading the store
// leaves the generated dictionary alone.
struct DictionaryHome : bench::BenchHome {
    DictionaryHome() { preferences->setBoolean(std::string(DictionaryStore::kPresetReductionDefaultsKey), true); }
};

Hotword personalWord(int i) {
    Hotword h;
    h.id = Uuid::random();
    h.term = "客户名称" + std::to_string(i);
    h.source = "manual";
    h.wrongForms = std::vector<std::string>{"客服名称" + std::to_string(i), "客户明称" + std::to_string(i),
                                            "课户名称" + std::to_string(i)};
    h.memoryStatus = TermMemoryStatus::pinned;
    h.memoryUserOverride = TermMemoryUserOverride::enabled;
    return h;
}

Hotword packWord(const std::string& term, const std::string& pack) {
    Hotword h;
    h.id = Uuid::random();
    h.term = term;
    h.pack = pack;
    h.memoryKind = TermMemoryKind::industryTerm;
    h.memoryStatus = TermMemoryStatus::active;
    h.memorySource = TermMemorySource::presetPack;
    h.memoryScopeKind = TermMemoryScopeKind::industry;
    h.memoryScopeID = pack;
    h.memoryUserOverride = TermMemoryUserOverride::inherit;
    return h;
}

// The dictionary of the figure: 1,000 personal terms with three wrong forms each and three
// catalogue packs of 5,000 terms, all selected.
struct LargeDictionary {
    PublishedIndustryCatalog catalog;
    std::vector<Hotword> words;
    std::vector<std::string> selection{"finance", "legal", "medical"};

    LargeDictionary() {
        catalog.version = 7;
        catalog.checksum = "bench";
        for (int i = 0; i < 1000; ++i) words.push_back(personalWord(i));
        for (const auto& id : selection) {
            PublishedIndustryPack pack{id, id, {}};
            for (int t = 0; t < 5000; ++t) {
                pack.terms.push_back(id + "术语" + std::to_string(t));
                words.push_back(packWord(pack.terms.back(), id));
            }
            catalog.packs.push_back(std::move(pack));
        }
    }
};

void BM_DictionaryPersist(benchmark::State& state) {
    DictionaryHome home;
    DictionaryStore store;
    LargeDictionary large;
    if (!store.persist(large.words, large.catalog, large.selection)) std::abort();

    for (auto _ : state) {
        // The caller's copy of the word list is part of every change.
        if (!store.persist(store.words.get())) state.SkipWithError("persist failed");
        state.PauseTiming();
        home.loop->runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["words"] = static_cast<double>(store.words.get().size());
    state.counters["bytes"] = static_cast<double>(store.document().encodedForStorage().value().size());
}
BENCHMARK(BM_DictionaryPersist)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The steps of one persist, to show what bounds the figure. `encode` and `compile` are the
// public calls, each validating first; persist validates once and then runs `write JSON` and
// `compile validated`. `rebuild`, `validate` and `write JSON` are as persist runs them when the words are
// those of the previous write: unchanged entries and their text are reused; the last two
// steps show them done from scratch, as the first write after loading does.
// Four happen around those steps: the caller's copy of the word list, the hint lines of
// every word, handing changed lines to the configuration, freeing the previous document
// (done by a worker).
enum class Step {
    rebuild,
    encode,
    compile,
    seal,
    write,
    validate,
    writeJson,
    compileValidated,
    copyWords,
    hintLines,
    applyChangedHints,
    freeDocument,
    rebuildFromScratch,
    writeJsonFromScratch
};

void BM_DictionaryPersistStep(benchmark::State& state) {
    DictionaryHome home;
    DictionaryStore store;
    LargeDictionary large;
    if (!store.persist(large.words, large.catalog, large.selection)) std::abort();
    const auto& current = store.document();
    const auto words = store.words.get();
    const Date now = Date::now();
    const auto reusing = DictionaryStore::rebuildReusing(current, &words, words, now);
    const TermMemoryDocument& rebuilt = reusing.document;
    const termjson::EncodedDocument previous = termjson::encodeWithSpans(current);
    termjson::TermReuse reuse;
    reuse.previous = &previous;
    reuse.from = reusing.sameAsCurrent;
    std::vector<bool> kept(rebuilt.terms.size());
    for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = reusing.sameAsCurrent[i] != termjson::TermReuse::kNew;
    const std::string bytes = current.encodedForStorage().value();
    const std::string sealed = DataCrypto::encrypt(bytes).value();
    const std::string path = dataFilePath("bench-write.json");

    for (auto _ : state) {
        switch (static_cast<Step>(state.range(0))) {
            case Step::rebuild:
                benchmark::DoNotOptimize(DictionaryStore::rebuildReusing(current, &words, words, now));
                break;
            case Step::encode: benchmark::DoNotOptimize(rebuilt.encodedForStorage()); break;
            case Step::compile: benchmark::DoNotOptimize(MemorySnapshotCompiler::compileShared(rebuilt)); break;
            case Step::seal: benchmark::DoNotOptimize(DataCrypto::encrypt(bytes)); break;
            case Step::write:
                if (!files::writeFileAtomic(path, sealed)) state.SkipWithError("write failed");
                break;
            case Step::validate: benchmark::DoNotOptimize(rebuilt.validate(&kept)); break;
            case Step::writeJson: benchmark::DoNotOptimize(termjson::encodeWithSpans(rebuilt, reuse)); break;
            case Step::compileValidated:
                benchmark::DoNotOptimize(MemorySnapshotCompiler::compileValidatedShared(rebuilt));
                break;
            case Step::copyWords: benchmark::DoNotOptimize(std::vector<Hotword>(store.words.get())); break;
            case Step::hintLines: benchmark::DoNotOptimize(DictionaryStore::hintLines(words)); break;
            case Step::applyChangedHints: {
                state.PauseTiming();
                auto lines = DictionaryStore::hintLines(words);
                lines[0] += std::to_string(state.iterations());
                state.ResumeTiming();
                DictionaryStore::Environment::system().applyHints(std::move(lines));
                break;
            }
            case Step::freeDocument: {
                state.PauseTiming();
                auto copy = std::make_unique<TermMemoryDocument>(rebuilt);
                state.ResumeTiming();
                copy.reset();
                break;
            }
            case Step::rebuildFromScratch:
                benchmark::DoNotOptimize(DictionaryStore::rebuildDocument(current, words, now));
                break;
            case Step::writeJsonFromScratch: benchmark::DoNotOptimize(termjson::encode(rebuilt)); break;
        }
    }
}
BENCHMARK(BM_DictionaryPersistStep)
    ->ArgName("step")
    ->Arg(static_cast<int>(Step::rebuild))
    ->Arg(static_cast<int>(Step::encode))
    ->Arg(static_cast<int>(Step::compile))
    ->Arg(static_cast<int>(Step::seal))
    ->Arg(static_cast<int>(Step::write))
    ->Arg(static_cast<int>(Step::validate))
    ->Arg(static_cast<int>(Step::writeJson))
    ->Arg(static_cast<int>(Step::compileValidated))
    ->Arg(static_cast<int>(Step::copyWords))
    ->Arg(static_cast<int>(Step::hintLines))
    ->Arg(static_cast<int>(Step::applyChangedHints))
    ->Arg(static_cast<int>(Step::freeDocument))
    ->Arg(static_cast<int>(Step::rebuildFromScratch))
    ->Arg(static_cast<int>(Step::writeJsonFromScratch))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
