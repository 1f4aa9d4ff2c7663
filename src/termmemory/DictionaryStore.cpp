#include "termmemory/DictionaryStore.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/Clock.h"
#include "base/Dispatch.h"
#include "base/Saturating.h"
#include "base/Text.h"
#include "storage/AppLog.h"
#include "storage/ConfigStore.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"
#include "termmemory/MemorySnapshotCompiler.h"
#include "termmemory/TermMemoryJsonWriter.h"

namespace quillon {

namespace {

std::string str(std::string_view s) {
    return std::string(s);
}

}  // namespace

DictionaryStore::Environment DictionaryStore::Environment::system() {
    Environment env;
    env.dictionaryPath = dataFilePath(str(TermMemoryMigration::kDictionaryFileName));
    env.legacyBackupPath = dataFilePath(str(TermMemoryMigration::kLegacyBackupFileName));
    env.readFile = [](const std::string& path) { return files::readFile(path); };
    env.open = [](std::string_view sealed) { return DataCrypto::decrypt(sealed); };
    env.fileOps = TermMemoryMigration::UpgradeFileOps::system();
    env.keepAside = [](const std::string& path) { return files::keepAside(path, Clock::shared().wallNow()); };
    env.applyHints = [](const std::vector<std::string>& lines) {
        auto& config = ConfigStore::shared();
        // Most writes leave the hint lines as they were: no copy, publication or save then.
        if (config.cfg().dictionary == lines) return;
        Config cfg = config.cfg();
        cfg.dictionary = lines;
        config.setCfg(std::move(cfg));
    };
    return env;
}

std::shared_ptr<DictionaryStore> DictionaryStore::makeShared() {
    return std::make_shared<DictionaryStore>();
}

DictionaryStore::DictionaryStore(Environment environment)
    : env_(std::move(environment)), compiledMemorySnapshot_(MemorySnapshot::empty()) {
    load();
}

std::shared_ptr<const MemorySnapshot> DictionaryStore::currentMemorySnapshot() const {
    std::lock_guard lock(memorySnapshotLock_);
    return compiledMemorySnapshot_;
}

std::shared_ptr<const MemorySnapshot> DictionaryStore::replaceSnapshot(std::shared_ptr<const MemorySnapshot> snapshot) {
    {
        std::lock_guard lock(memorySnapshotLock_);
        compiledMemorySnapshot_.swap(snapshot);
    }
    // `snapshot` holds the previous one now: a large one takes milliseconds to free, which
    // must not happen while readers wait for the lock.
    return snapshot;
}

void DictionaryStore::setMutationError(std::string_view message) {
    mutationErrorMessage.set(str(message));
}

// ---------------------------------------------------------------------------------------
// Loading

void DictionaryStore::load() {
    // What an interrupted write left behind is never the file itself.
    files::removeStaleTemporaries(env_.dictionaryPath);
    files::removeStaleTemporaries(env_.legacyBackupPath);
    const bool existed = env_.fileOps.exists(env_.dictionaryPath);
    bool usable = false;
    const auto read = env_.readFile(env_.dictionaryPath);
    if (read.ok()) {
        std::optional<std::string> plain = read.bytes;
        if (DataCrypto::isEncrypted(read.bytes)) {
            plain = env_.open(read.bytes);
            // Sealed under a key the Keychain cannot give now: not damaged, only locked.
            keyLocked_ = !plain && DataCrypto::isKeyLocked();
        }
        if (plain) {
            auto migrated = TermMemoryMigration::migrate(*plain, Date::now());
            if (migrated.ok()) {
                usable = true;
                document_ = migrated.value().document;
                words.set(visibleHotwords(document_));
                if (migrated.value().migratedFromLegacyArray) {
                    const auto outcome = TermMemoryMigration::upgradeLegacyFile(document_, *plain, env_.dictionaryPath,
                                                                                env_.legacyBackupPath, env_.fileOps);
                    if (outcome == TermMemoryMigration::LegacyUpgradeOutcome::deferred) {
                        writesBlockedForSafety_ = true;
                        loadIssueMessage.set(str(kUpgradeDeferredMessage));
                    }
                }
            }
        }
    }
    if (!usable && (existed || read.status != files::ReadStatus::missing)) {
        // Keep the file exactly as it is: it may be sealed under a key that comes back, or be
        // repaired by hand. Nothing writes over it automatically.
        loadFailed_ = true;
        loadIssueMessage.set(str(kLoadFailedMessage));
        AppLog::write(keyLocked_ ? "[hotwords] 词典文件已加密而数据密钥暂时无法读取，保留原文件并等待解锁"
                                 : "[hotwords] 词典文件存在但读取/解码失败，保留原文件并等待恢复");
    }

    publishedCatalog.set(document_.industryCatalog);
    if (!document_.industryCatalog) migrateVisiblePresetPacks();
    compileSnapshotAtLoad();
    syncHotwordHintsToConfig();
}

void DictionaryStore::compileSnapshotAtLoad() {
    if (loadFailed_) {
        AppLog::write("[memory] snapshot_compile=FAIL retained_previous=true");
        return;
    }
    auto compiled = MemorySnapshotCompiler::compileShared(document_);
    if (!compiled.ok()) {
        AppLog::write("[memory] snapshot_compile=FAIL retained_previous=true");
        return;
    }
    auto snapshot = compiled.value();
    replaceSnapshot(snapshot);
    AppLog::write("[memory] snapshot_compile=PASS version=" + snapshot->version +
                  " terms=" + std::to_string(snapshot->asrBoostSet.size()));
}

namespace {

// The two lists give the same hint lines.
bool sameHints(const std::vector<Hotword>& a, const std::vector<Hotword>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Hotword& x, const Hotword& y) {
        return x.isPaused() == y.isPaused() && x.term == y.term && x.wrongForms == y.wrongForms;
    });
}

}  // namespace

void DictionaryStore::syncHotwordHintsToConfig(const std::vector<Hotword>* previousWords) {
    if (loadFailed_) return;
    // Most writes leave every line as it was; then the lines of the previous words stand.
    if (!previousWords || !sameHints(*previousWords, words.get())) hintLines_ = hintLines(words.get());
    if (env_.applyHints) env_.applyHints(hintLines_);
}

std::vector<std::string> DictionaryStore::hintLines(const std::vector<Hotword>& words) {
    std::vector<std::string> lines;
    lines.reserve(words.size());
    for (const auto& w : words) {
        if (w.isPaused()) continue;
        std::string line = w.term;
        if (w.wrongForms && !w.wrongForms->empty()) {
            line += "（误识别：";
            for (std::size_t i = 0; i < w.wrongForms->size(); ++i) {
                if (i > 0) line += "、";
                line += (*w.wrongForms)[i];
            }
            line += "）";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// ---------------------------------------------------------------------------------------
// Writing

TermMemoryDocument DictionaryStore::rebuildDocument(const TermMemoryDocument& current,
                                                    const std::vector<Hotword>& newWords, Date now) {
    return rebuildReusing(current, nullptr, newWords, now).document;
}

namespace {

// A current tombstone that the rebuild would stamp again unchanged.
bool isRestampedTombstone(const TermMemoryEntry& e) {
    return e.status == TermMemoryStatus::revoked && e.userOverride == TermMemoryUserOverride::disabled && e.sync &&
           e.sync->deleted;
}

TermMemoryEntry tombstone(const TermMemoryEntry& e, Date now) {
    TermMemoryEntry t = e;
    t.status = TermMemoryStatus::revoked;
    t.userOverride = TermMemoryUserOverride::disabled;
    TermMemorySyncMetadata stamp;
    stamp.platform = e.sync ? e.sync->platform : termMemoryStampPlatform();
    stamp.schemaVersion = e.sync ? e.sync->schemaVersion : TermMemoryDocument::kSchemaVersion;
    stamp.deviceID = e.sync ? e.sync->deviceID : deviceIdentifier();
    stamp.updatedAt = now;
    stamp.deleted = true;
    t.sync = stamp;
    return t;
}

}  // namespace

DictionaryStore::Rebuilt DictionaryStore::rebuildReusing(const TermMemoryDocument& current,
                                                         const std::vector<Hotword>* currentWords,
                                                         const std::vector<Hotword>& newWords, Date now) {
    constexpr std::size_t kNew = termjson::TermReuse::kNew;
    // The index of the current entry of an id. Words mostly keep their order between writes,
    // so the entry after the previous word's is tried first; the map is made only when that
    // misses.
    std::unordered_map<Uuid, std::size_t, UuidHash> previous;
    std::size_t guess = 0;
    const auto currentIndex = [&](const Uuid& id) {
        std::size_t index = kNew;
        if (guess < current.terms.size() && current.terms[guess].id == id) {
            index = guess;
        } else {
            if (previous.empty()) {
                previous.reserve(current.terms.size());
                for (std::size_t i = 0; i < current.terms.size(); ++i) previous.emplace(current.terms[i].id, i);
            }
            const auto it = previous.find(id);
            if (it != previous.end()) index = it->second;
        }
        if (index != kNew) guess = index + 1;
        return index;
    };

    Rebuilt out;
    TermMemoryDocument& doc = out.document;
    doc.schemaVersion = TermMemoryDocument::kSchemaVersion;
    doc.revision = saturatingAdd(std::max<std::int64_t>(current.revision, 0), 1);
    doc.updatedAt = now;
    doc.terms.reserve(current.terms.size() + newWords.size());
    out.sameAsCurrent.reserve(current.terms.size() + newWords.size());

    // The words' entries first, in word order. A rebuilt entry depends only on its word, the
    // entry it replaces and the time; rebuilding an entry from the word it was made of gives
    // it back with a new stamp time.
    std::vector<char> kept(current.terms.size(), 0);
    for (const auto& w : newWords) {
        const std::size_t index = currentIndex(w.id);
        const TermMemoryEntry* prev = index == kNew ? nullptr : &current.terms[index];
        if (prev) kept[index] = 1;
        const bool unchanged =
            prev && prev->sync && currentWords && index < currentWords->size() && (*currentWords)[index] == w;
        if (unchanged) {
            doc.terms.push_back(*prev);
            doc.terms.back().sync->updatedAt = now;
        } else {
            doc.terms.push_back(w.toEntry(prev, now));
        }
        out.sameAsCurrent.push_back(unchanged ? index : kNew);
    }
    // Deleted terms stay as tombstones so that a synchronising peer learns of the deletion;
    // old tombstones are stamped again with this write.
    for (std::size_t i = 0; i < current.terms.size(); ++i) {
        if (kept[i]) continue;
        doc.terms.push_back(tombstone(current.terms[i], now));
        out.sameAsCurrent.push_back(isRestampedTombstone(current.terms[i]) ? i : kNew);
    }
    return out;
}

std::optional<DictionaryPersistencePrepared> DictionaryStore::prepare(
    const std::vector<Hotword>& newWords, std::optional<PublishedIndustryCatalog> catalog,
    std::optional<std::vector<std::string>> selection) const {
    DictionaryPersistencePrepared prepared;
    auto rebuilt = rebuildReusing(document_, documentFromWords_ ? &words.get() : nullptr, newWords, Date::now());
    prepared.document = std::make_unique<TermMemoryDocument>(std::move(rebuilt.document));
    TermMemoryDocument& document = *prepared.document;
    document.industryCatalog = catalog ? std::move(catalog) : document_.industryCatalog;
    document.selectedIndustryPackIDs = selection ? std::move(selection) : document_.selectedIndustryPackIDs;

    // encodedForStorage() and compileShared() in one: validated once, as both would. Both only
    // read the finished document, so the compile runs beside the encoding and the write.
    // Entries kept from the current document, which was valid, need only their ids checked.
    std::vector<bool> kept(document.terms.size());
    for (std::size_t i = 0; i < kept.size() && i < rebuilt.sameAsCurrent.size(); ++i)
        kept[i] = rebuilt.sameAsCurrent[i] != termjson::TermReuse::kNew;
    if (document.validate(&kept)) return std::nullopt;
    prepared.snapshot = std::async(std::launch::async,
                                   [&document] { return MemorySnapshotCompiler::compileValidatedShared(document); });
    termjson::TermReuse reuse;
    if (written_.terms.size() == document_.terms.size()) {
        reuse.previous = &written_;
        reuse.from = std::move(rebuilt.sameAsCurrent);
    }
    prepared.encoded = termjson::encodeWithSpans(document, reuse);
    return prepared;
}

bool DictionaryStore::persist(std::vector<Hotword> newWords, std::optional<PublishedIndustryCatalog> catalog,
                              std::optional<std::vector<std::string>> selection, WriteOrigin origin) {
    assertMainThread();
    if (writesBlockedForSafety_) {
        setMutationError(kWritesBlockedMessage);
        AppLog::write("[hotwords] dictionary_write=BLOCKED reason=legacy_backup_not_ready");
        return false;
    }
    if (keyLocked_) {
        // The file is fine and its key comes back with the keyring: neither keep it aside nor
        // replace it by a dictionary that holds only this change.
        setMutationError(kLoadFailedMessage);
        AppLog::write("[hotwords] dictionary_write=BLOCKED reason=data_key_locked");
        return false;
    }
    if (loadFailed_ && origin == WriteOrigin::automatic) {
        // The unreadable file may still hold the user's terms; only the user may replace it.
        AppLog::write("[hotwords] dictionary_write=BLOCKED reason=load_failed");
        return false;
    }

    auto prepared = prepare(newWords, std::move(catalog), std::move(selection));
    if (!prepared) {
        setMutationError(kPrepareFailedMessage);
        AppLog::write("[memory] dictionary_prepare=FAIL retained_previous=true");
        return false;
    }

    if (loadFailed_ && env_.fileOps.exists(env_.dictionaryPath)) {
        const auto aside = env_.keepAside(env_.dictionaryPath);
        if (!aside) {
            setMutationError(kWriteFailedMessage);
            AppLog::write("[hotwords] dictionary_write=FAIL reason=keep_aside_failed");
            return false;
        }
        AppLog::write("[hotwords] unreadable_dictionary_kept_aside path=" + *aside);
    }

    env_.fileOps.ensureDirectory(files::parentDirectory(env_.dictionaryPath));
    const std::string& data = prepared->encoded.text;
    const auto sealed = env_.fileOps.seal(data);
    std::string error;
    if (!env_.fileOps.writeAtomic(env_.dictionaryPath, sealed ? *sealed : data, &error)) {
        setMutationError(kWriteFailedMessage);
        AppLog::write("[hotwords] dictionary_write=FAIL file=" + env_.dictionaryPath + " error=" + error);
        return false;
    }

    const auto snapshot = prepared->snapshot.get();
    // What this write replaces is freed by a worker: for a large dictionary that takes
    // milliseconds, and nothing else refers to it.
    auto replaced = std::make_shared<Replaced>();
    const std::uint64_t write = ++writeCount_;
    documentFromWords_ = false;
    replaced->document = std::exchange(document_, std::move(*prepared->document));
    replaced->written = std::exchange(written_, std::move(prepared->encoded));
    replaced->snapshot = replaceSnapshot(snapshot);
    loadFailed_ = false;
    loadIssueMessage.set(std::nullopt);
    mutationErrorMessage.set(std::nullopt);
    const std::size_t visible = newWords.size();
    replaced->words = words.exchange(std::move(newWords));
    // Unless a subscriber wrote again meanwhile, the document is now the one of the words.
    documentFromWords_ = write == writeCount_;
    syncHotwordHintsToConfig(&replaced->words);
    GlobalQueue::async([replaced = std::move(replaced)]() mutable { replaced.reset(); });

    const auto tombstones = std::count_if(document_.terms.begin(), document_.terms.end(),
                                          [](const TermMemoryEntry& e) { return e.isTombstone(); });
    AppLog::write("[memory] snapshot_compile=PASS version=" + snapshot->version +
                  " terms=" + std::to_string(snapshot->asrBoostSet.size()));
    AppLog::write("[memory] dictionary_persist=PASS revision=" + std::to_string(document_.revision) +
                  " visible=" + std::to_string(visible) + " tombstones=" + std::to_string(tombstones));
    return true;
}

}  // namespace quillon
