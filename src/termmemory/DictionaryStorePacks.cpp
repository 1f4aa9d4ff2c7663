// Industry packs: the preset packs, the published catalogue and its refresh, and the words
// the selected packs bring.
#include <algorithm>
#include <unordered_set>

#include "base/Clock.h"
#include "base/Dispatch.h"
#include "base/KeyedStringHash.h"
#include "base/Text.h"
#include "platform/Preferences.h"
#include "storage/AppLog.h"
#include "storage/DataCrypto.h"
#include "termmemory/DictionaryStore.h"

namespace quillon {

namespace {

// Every word's pack, in canonical order without repeats.
CanonicalTextSet packsOf(const std::vector<Hotword>& words) {
    CanonicalTextSet packs;
    for (const auto& w : words)
        if (w.pack) packs.insert(*w.pack);
    return packs;
}

std::vector<std::string> toVector(const CanonicalTextSet& set) {
    return {set.begin(), set.end()};
}

// The NFC forms of the words' terms, for exact-text lookups that ignore only encoding. Keyed:
// the words may come from a file the user imported.
using TermKeys = std::unordered_set<std::string, KeyedStringHash>;

TermKeys termKeys(const std::vector<Hotword>& words) {
    TermKeys keys;
    keys.reserve(words.size() * 2);
    for (const auto& w : words) keys.insert(text::nfc(w.term));
    return keys;
}

Hotword packWord(const std::string& term, const std::string& packID) {
    Hotword h;
    h.id = Uuid::random();
    h.term = term;
    h.autoLearned = false;
    h.pack = packID;
    h.memoryKind = TermMemoryKind::industryTerm;
    h.memoryStatus = TermMemoryStatus::active;
    h.memorySource = TermMemorySource::presetPack;
    h.memoryScopeKind = TermMemoryScopeKind::industry;
    h.memoryScopeID = packID;
    h.memoryUserOverride = TermMemoryUserOverride::inherit;
    return h;
}

// Adds each usable term of a pack that no word has yet (`keys`), trimmed, as a word of
// `packID`. Trimmed whichever way the pack arrives, so that " 诉讼时效 " is one word.
void appendPackTerms(std::vector<Hotword>& words, TermKeys& keys, const std::vector<std::string>& terms,
                     const std::string& packID) {
    for (const auto& term : terms) {
        if (!IndustryPacks::isUsablePackTerm(term)) continue;
        std::string trimmed = text::trim(term);
        if (!keys.insert(text::nfc(trimmed)).second) continue;
        words.push_back(packWord(trimmed, packID));
    }
}

std::string bracketedList(const CanonicalTextSet& names) {
    std::string out = "[";
    bool first = true;
    for (const auto& n : names) {
        if (!first) out += ", ";
        out += "\"" + n + "\"";
        first = false;
    }
    return out + "]";
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Industry packs

std::vector<std::string> DictionaryStore::availableIndustryPacks() const {
    if (const auto& catalog = publishedCatalog.get()) {
        std::vector<std::string> ids;
        for (const auto& p : catalog->packs) ids.push_back(p.id);
        return ids;
    }
    return IndustryPacks::presetPackNames();
}

std::string DictionaryStore::industryPackName(std::string_view id) const {
    if (const auto& catalog = publishedCatalog.get())
        for (const auto& p : catalog->packs)
            if (text::canonicallyEqual(p.id, id)) return p.name;
    return std::string(id);
}

std::optional<std::vector<std::string>> DictionaryStore::industryPack(std::string_view id) const {
    if (const auto& catalog = publishedCatalog.get()) {
        for (const auto& p : catalog->packs)
            if (text::canonicallyEqual(p.id, id)) return p.terms;
        return std::nullopt;
    }
    return IndustryPacks::presetPack(id);
}

CanonicalTextSet DictionaryStore::selectedIndustryPackIDs() const {
    if (document_.selectedIndustryPackIDs)
        return CanonicalTextSet(document_.selectedIndustryPackIDs->begin(), document_.selectedIndustryPackIDs->end());
    return packsOf(words.get());
}

bool DictionaryStore::writeSelection(std::vector<Hotword> newWords, const CanonicalTextSet& selection) {
    if (selection.size() > IndustryPacks::kMaxSelectedPacks) {
        // A selection the document cannot hold. When none was ever stored, the selection is
        // inferred from the words' packs, so write the words alone and let it stay inferred;
        // otherwise the change cannot be represented and is refused.
        if (document_.selectedIndustryPackIDs) return false;
        return persist(std::move(newWords), std::nullopt, std::nullopt, WriteOrigin::userEdit);
    }
    return persist(std::move(newWords), std::nullopt, toVector(selection), WriteOrigin::userEdit);
}

void DictionaryStore::toggleIndustryPack(std::string_view idIn) {
    assertMainThread();
    const std::string id = std::string(idIn);
    const auto terms = industryPack(id);
    if (!terms) return;
    auto selected = selectedIndustryPackIDs();
    if (!selected.count(id)) {
        const auto available = availableIndustryPacks();
        const auto offered = std::count_if(available.begin(), available.end(),
                                           [&](const std::string& p) { return selected.count(p) > 0; });
        if (static_cast<std::size_t>(offered) >= IndustryPacks::kMaxSelectedPacks) return;
    }
    auto next = words.get();
    auto keys = termKeys(next);
    appendPackTerms(next, keys, *terms, id);
    selected.insert(id);
    static_cast<void>(writeSelection(std::move(next), selected));  // not reported; a failure is logged
}

bool DictionaryStore::setIndustryPacks(std::string_view idIn) {
    assertMainThread();
    const std::string id = std::string(idIn);
    auto next = words.get();
    std::erase_if(next, [&](const Hotword& w) { return w.pack && text::canonicallyEqual(*w.pack, id); });
    auto selected = selectedIndustryPackIDs();
    selected.erase(id);
    return writeSelection(std::move(next), selected);
}

void DictionaryStore::migrateVisiblePresetPacks() {
    if (loadFailed_ || writesBlockedForSafety_) return;
    auto& prefs = platform::preferences();
    const std::string key = std::string(kPresetReductionDefaultsKey);
    if (prefs.boolean(key).value_or(false)) return;
    if (!IndustryPacks::presetPacksComplete()) {
        // Not done: the next start tries again with the lists in place.
        AppLog::write("[hotwords] visible_preset_migration=DEFERRED reason=preset_packs_incomplete");
        return;
    }

    const auto visible = IndustryPacks::visiblePresetPackIDs(packsOf(words.get()), IndustryPacks::kMaxSelectedPacks);
    auto next = words.get();
    const auto before = next.size();
    std::erase_if(next, [](const Hotword& w) { return w.pack.has_value(); });
    const std::size_t removed = before - next.size();

    CanonicalTextSet existing;
    for (const auto& w : next) existing.insert(w.term);
    std::size_t added = 0;
    for (auto& [pack, term] : IndustryPacks::presetPackTerms(existing, visible)) {
        Hotword h;
        h.id = Uuid::random();
        h.term = term;
        h.autoLearned = false;
        h.pack = pack;
        next.push_back(std::move(h));
        ++added;
    }

    const bool ok = (removed == 0 && added == 0) || persist(std::move(next));
    if (!ok) {
        AppLog::write("[hotwords] visible_preset_migration=FAIL reason=persist_failed");
        return;
    }
    prefs.setBoolean(key, true);
    AppLog::write("[hotwords] visible_preset_migration=PASS enabled_packs=" + bracketedList(visible) +
                  " removed=" + std::to_string(removed) + " added=" + std::to_string(added));
}

// ---------------------------------------------------------------------------------------
// Published catalogue

void DictionaryStore::setPublishedCatalogSource(PublishedCatalogSource source) {
    assertMainThread();
    catalogSource_ = std::move(source);
}

void DictionaryStore::refreshPublishedCatalogIfNeeded() {
    assertMainThread();
    if (!automaticWritesAllowed() || catalogRefreshInFlight_) return;
    if (!catalogSource_.sessionToken || !catalogSource_.fetch) return;
    const auto token = catalogSource_.sessionToken();
    if (!token) return;
    // The monotonic clock: a wall clock set back would hold refreshes off for as long again.
    const MonoTime now = Clock::shared().now();
    if (catalogRefreshAt_ && now - *catalogRefreshAt_ < kCatalogRefreshInterval) return;

    catalogRefreshInFlight_ = true;
    catalogRefreshAt_ = now;
    std::weak_ptr<int> alive = catalogLifetime_;
    catalogSource_.fetch(*token, [this, alive](std::optional<PublishedIndustryCatalog> result) {
        if (alive.expired()) return;
        applyPublishedCatalog(std::move(result));
    });
}

void DictionaryStore::applyPublishedCatalog(std::optional<PublishedIndustryCatalog> result) {
    assertMainThread();
    // catalogRefreshAt_ stays: a failed fetch is not retried before the interval has passed.
    catalogRefreshInFlight_ = false;
    if (!result) {
        industrySyncMessage.set(std::string(kCatalogFetchFailedMessage));
        return;
    }
    if (!result->isValid()) {
        industrySyncMessage.set(std::string(kCatalogInvalidMessage));
        return;
    }
    const std::string synced = std::string(kCatalogSyncedMessagePrefix) + std::to_string(result->version);
    const auto selected = selectedIndustryPackIDs();
    if (const auto& stored = document_.industryCatalog; stored && stored->checksum == result->checksum) {
        const bool allListed = std::all_of(selected.begin(), selected.end(), [&](const std::string& id) {
            return std::any_of(result->packs.begin(), result->packs.end(),
                               [&](const PublishedIndustryPack& p) { return text::canonicallyEqual(p.id, id); });
        });
        if (allListed) {
            industrySyncMessage.set(synced);
            return;
        }
    }

    auto selection = IndustryPacks::mergePublishedPacks(selected, result->packs);
    auto next = wordsWithPublishedPacks(*result, selection);
    if (!document_.industryCatalog && !backUpBeforeFirstCatalog()) {
        industrySyncMessage.set(std::string(kCatalogBackupFailedMessage));
        return;
    }
    if (!persist(std::move(next), *result, std::move(selection))) {
        industrySyncMessage.set(std::string(kCatalogSaveFailedMessage));
        return;
    }
    publishedCatalog.set(std::move(*result));
    industrySyncMessage.set(synced);
}

// The current words without any pack word, then the terms of the selected packs in catalogue
// order that no word has yet. A blank or overlong term is skipped: it would fail the
// document's validation and so block this and every later update.
std::vector<Hotword> DictionaryStore::wordsWithPublishedPacks(const PublishedIndustryCatalog& catalog,
                                                              const std::vector<std::string>& selection) const {
    std::vector<Hotword> next = words.get();
    std::erase_if(next, [](const Hotword& w) { return w.pack.has_value(); });
    auto keys = termKeys(next);
    for (const auto& pack : catalog.packs) {
        const bool selectedPack = std::any_of(selection.begin(), selection.end(), [&](const std::string& id) {
            return text::canonicallyEqual(id, pack.id);
        });
        if (selectedPack) appendPackTerms(next, keys, pack.terms, pack.id);
    }
    return next;
}

// Before the first catalogue replaces the preset packs, the old file is copied aside once.
// A file that cannot be read or opened now has nothing to keep; only a failed write stops
// the update.
bool DictionaryStore::backUpBeforeFirstCatalog() {
    const std::string directory = files::parentDirectory(env_.dictionaryPath);
    const std::string backupPath = directory + "/" + std::string(kCatalogBackupFileName);
    if (env_.fileOps.exists(backupPath)) return true;
    const auto read = env_.readFile(env_.dictionaryPath);
    if (!read.ok()) return true;
    std::optional<std::string> plain = read.bytes;
    if (DataCrypto::isEncrypted(read.bytes)) plain = env_.open(read.bytes);
    if (!plain) return true;
    env_.fileOps.ensureDirectory(directory);
    const auto sealed = env_.fileOps.seal(*plain);
    std::string error;
    if (env_.fileOps.writeAtomic(backupPath, sealed ? *sealed : *plain, &error)) return true;
    AppLog::write("[hotwords] published_catalog_backup=FAIL file=" + backupPath + " error=" + error);
    return false;
}

}  // namespace quillon
