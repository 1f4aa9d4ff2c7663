// The hotwords page's edits of the word list, and corrections learned from the user's edits.
#include <algorithm>

#include "base/Dispatch.h"
#include "base/Text.h"
#include "storage/AppLog.h"
#include "storage/LearningEventStore.h"
#include "termmemory/DictionaryStore.h"
#include "termmemory/LearningMerge.h"

namespace quillon {

// ---------------------------------------------------------------------------------------
// Editing

Hotword DictionaryStore::manualHotword(const std::string& term) {
    Hotword h;
    h.id = Uuid::random();
    h.term = term;
    h.autoLearned = false;
    h.added = Date::now();
    h.source = "manual";
    h.memoryKind = TermMemoryKind::unclassified;
    h.memoryStatus = TermMemoryStatus::pinned;
    h.memorySource = TermMemorySource::explicitUser;
    h.memoryScopeKind = TermMemoryScopeKind::global;
    h.memoryUserOverride = TermMemoryUserOverride::enabled;
    return h;
}

bool DictionaryStore::addHotword(std::string_view termIn) {
    assertMainThread();
    const std::string term = text::trim(termIn);
    if (term.empty()) {
        setMutationError(kEmptyTermMessage);
        return false;
    }
    const auto& current = words.get();
    if (std::any_of(current.begin(), current.end(),
                    [&](const Hotword& w) { return text::canonicallyEqual(w.term, term); })) {
        setMutationError(kDuplicateTermMessage);
        return false;
    }
    auto next = current;
    next.insert(next.begin(), manualHotword(term));
    return persist(std::move(next), std::nullopt, std::nullopt, WriteOrigin::userEdit);
}

bool DictionaryStore::updateHotword(const Uuid& id, std::string_view canonicalIn,
                                    std::optional<std::vector<std::string>> wrongForms) {
    assertMainThread();
    const std::string canonical = text::trim(canonicalIn);
    if (canonical.empty()) {
        setMutationError(kEmptyCanonicalMessage);
        return false;
    }
    auto next = words.get();
    if (std::any_of(next.begin(), next.end(),
                    [&](const Hotword& w) { return w.id != id && text::canonicallyEqual(w.term, canonical); })) {
        setMutationError("“" + canonical + "”已经存在，请直接编辑已有词条。");
        return false;
    }
    return saveEditedHotword(std::move(next), id, [&](Hotword& w) {
        w.term = canonical;
        if (wrongForms) w.wrongForms = Hotword::cleanedWrongForms(*wrongForms, canonical);
        w.memoryUserOverride = TermMemoryUserOverride::enabled;
    });
}

bool DictionaryStore::deleteHotword(const Uuid& id) {
    assertMainThread();
    auto next = words.get();
    std::erase_if(next, [&](const Hotword& w) { return w.id == id; });
    return persist(std::move(next), std::nullopt, std::nullopt, WriteOrigin::userEdit);
}

bool DictionaryStore::pinHotword(const Uuid& id) {
    assertMainThread();
    return saveEditedHotword(words.get(), id, [](Hotword& w) {
        w.memoryStatus = TermMemoryStatus::pinned;
        w.memoryUserOverride = TermMemoryUserOverride::enabled;
    });
}

bool DictionaryStore::setHotwordPaused(const Uuid& id, bool paused) {
    assertMainThread();
    return saveEditedHotword(words.get(), id, [paused](Hotword& w) {
        if (paused) {
            w.memoryUserOverride = TermMemoryUserOverride::disabled;
            return;
        }
        w.memoryUserOverride = TermMemoryUserOverride::enabled;
        if (w.memoryStatus == TermMemoryStatus::paused)
            w.memoryStatus = w.autoLearned ? TermMemoryStatus::provisional : TermMemoryStatus::pinned;
    });
}

bool DictionaryStore::saveEditedHotword(std::vector<Hotword> next, const Uuid& id,
                                        const std::function<void(Hotword&)>& edit) {
    auto it = std::find_if(next.begin(), next.end(), [&](const Hotword& w) { return w.id == id; });
    if (it == next.end()) {
        setMutationError(kStaleTermMessage);
        return false;
    }
    edit(*it);
    return persist(std::move(next), std::nullopt, std::nullopt, WriteOrigin::userEdit);
}

// ---------------------------------------------------------------------------------------
// Learning

std::optional<DictionaryLearningResult> DictionaryStore::learnCorrection(const ReplacementAnalysis& analysis,
                                                                         DictionaryLearningSource source) {
    assertMainThread();
    if (analysis.skippedReason || !analysis.candidate) return std::nullopt;
    const std::string wrong = ReplacementDiffAnalyzer::trimmedAtEdges(analysis.candidate->wrong);
    const std::string correct = ReplacementDiffAnalyzer::trimmedAtEdges(analysis.candidate->correct);
    if (!ReplacementDiffAnalyzer::isLearnableTerm(wrong, correct)) return std::nullopt;
    if (LearningEventStore::shared().isSuppressed(wrong, correct)) return std::nullopt;

    auto next = words.get();
    auto result = LearningMerge::mergeLearnedCorrection(next, wrong, correct, source, Date::now());
    if (!result) return std::nullopt;
    if (!persist(std::move(next))) {
        AppLog::write("[hotwords] learning_persist=FAIL source=" + std::string(dictionaryLearningSourceName(source)) +
                      " wrongChars=" + std::to_string(text::characterCount(wrong)) +
                      " correctChars=" + std::to_string(text::characterCount(correct)));
        return std::nullopt;
    }
    LearningEventStore::shared().record(*result);
    return result;
}

void DictionaryStore::pruneIneligibleAutoTerms() {
    assertMainThread();
    if (loadFailed_) {
        AppLog::write("[hotwords] 词典读取失败，跳过自动清理，避免空词典覆盖旧数据");
        return;
    }
    auto next = words.get();
    const auto before = next.size();
    std::erase_if(next,
                  [](const Hotword& w) { return w.autoLearned && !LearningMerge::isEligibleLearnedTerm(w.term); });
    if (next.size() != before) static_cast<void>(persist(std::move(next)));  // a failure is logged there
}

}  // namespace quillon
