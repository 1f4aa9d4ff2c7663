#pragma once
// The one owner of the term memory while the program runs: loads "dictionary.json",
// shows the visible terms as Hotword records, holds the compiled MemorySnapshot every
// recording session copies, and writes the whole document back after every change. The file
// always leads: memory changes only after the bytes are on disk.
//
// Main thread only, except currentMemorySnapshot(), which any thread may call.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/Date.h"
#include "base/Files.h"
#include "base/JsonFwd.h"
#include "base/Observable.h"
#include "base/SharedInstance.h"
#include "base/Uuid.h"
#include "storage/DictionaryLearningResult.h"
#include "termmemory/Hotword.h"
#include "termmemory/IndustryPacks.h"
#include "termmemory/MemorySnapshot.h"
#include "termmemory/PublishedIndustryCatalog.h"
#include "termmemory/ReplacementDiffAnalyzer.h"
#include "termmemory/TermMemoryDocument.h"
#include "termmemory/TermMemoryJsonWriter.h"
#include "termmemory/TermMemoryMigration.h"

namespace quillon {

// One prepared write: the new document, its bytes before sealing and its snapshot. The
// snapshot compiles on a thread of its own while the bytes are sealed and written; `snapshot`
// is declared last so that it is destroyed first, waiting for that thread before the document
// it reads goes away. The document sits on the heap so that moving this record never moves it.
struct DictionaryPersistencePrepared {
    std::unique_ptr<TermMemoryDocument> document;
    termjson::EncodedDocument encoded;
    std::future<std::shared_ptr<const MemorySnapshot>> snapshot;
};

class DictionaryStore : public SharedInstance<DictionaryStore> {
public:
    // User messages of the store.
    static constexpr std::string_view kLoadFailedMessage = "词典数据暂时无法读取，已停止自动覆盖。";
    static constexpr std::string_view kUpgradeDeferredMessage =
        "旧词典已载入，但升级备份尚未完成；本次不会覆盖原文件。";
    static constexpr std::string_view kWritesBlockedMessage = "旧词典安全备份尚未完成，本次修改没有保存。";
    static constexpr std::string_view kPrepareFailedMessage = "词典数据校验失败，本次修改没有保存。";
    static constexpr std::string_view kWriteFailedMessage = "词典无法写入本机安全存储，请检查磁盘空间后重试。";
    static constexpr std::string_view kEmptyTermMessage = "热词不能为空。";
    static constexpr std::string_view kDuplicateTermMessage = "这个热词已经存在。";
    static constexpr std::string_view kEmptyCanonicalMessage = "正确写法不能为空。";
    static constexpr std::string_view kStaleTermMessage = "词条已发生变化，请刷新后重试。";
    // The user default that marks the one-time reduction of preset packs as done.
    static constexpr std::string_view kPresetReductionDefaultsKey = "quillon.visiblePresetPacks.migration.v4";

    // Where the store reads and writes, and how; tests replace single pieces (for example a
    // write that fails).
    struct Environment {
        std::string dictionaryPath;    // dataFilePath("dictionary.json")
        std::string legacyBackupPath;  // dataFilePath("dictionary-before-memory-v2.json")
        std::function<files::ReadResult(const std::string& path)> readFile;
        // The plain bytes of sealed bytes; nothing when they cannot be opened.
        std::function<std::optional<std::string>(std::string_view sealed)> open;
        // exists, atomic 0600 write, directory creation and sealing (shared with the upgrade).
        TermMemoryMigration::UpgradeFileOps fileOps;
        // Renames an unreadable file aside; nothing when that failed.
        std::function<std::optional<std::string>(const std::string& path)> keepAside;
        // Receives the hint lines for the language-model prompts (the configuration's
        // `dictionary` list).
        std::function<void(const std::vector<std::string>& lines)> applyHints;

        static Environment system();
    };

    // Who asked for a write. While the file could not be read at load, automatic writes
    // (learning, pruning, pack reduction, catalogue updates) are refused; a user's own edit
    // first keeps the unreadable file aside and writes only when that worked (not while the
    // file is locked, see keyLocked()).
    enum class WriteOrigin { automatic, userEdit };

    // Loads at once (see the load steps in the .cpp).
    explicit DictionaryStore(Environment environment = Environment::system());
    DictionaryStore(const DictionaryStore&) = delete;
    DictionaryStore& operator=(const DictionaryStore&) = delete;

    // The process-wide store, created and loaded on first use.
    static std::shared_ptr<DictionaryStore> makeShared();
    // Tests: drop the shared store (the next use loads again) or install another one.

    // Published on the main thread.
    Published<std::vector<Hotword>, DictionaryStore> words;                       // the visible terms, document order
    Published<std::optional<std::string>, DictionaryStore> loadIssueMessage;      // why the file was not usable at load
    Published<std::optional<std::string>, DictionaryStore> mutationErrorMessage;  // why the last change was not saved
    Published<std::optional<std::string>, DictionaryStore> industrySyncMessage;   // state of the industry catalogue
    Published<std::optional<PublishedIndustryCatalog>, DictionaryStore> publishedCatalog;

    // The file exists but could not be read, opened, decoded or validated at load.
    bool loadFailed() const { return loadFailed_; }
    // The file is sealed and this run has no data key because the Keychain cannot give it
    // now (locked, no Secret Service): every write is refused, the user's edits too, so that
    // the file is neither kept aside nor replaced before its key comes back.
    bool keyLocked() const { return keyLocked_; }
    // An older file's upgrade was not secured; nothing is written until the next start.
    bool writesBlockedForSafety() const { return writesBlockedForSafety_; }
    // Automatic tasks may write (neither state above holds).
    bool automaticWritesAllowed() const { return !loadFailed_ && !writesBlockedForSafety_; }
    // The document last loaded or written.
    const TermMemoryDocument& document() const { return document_; }

    // A copy of the current snapshot, taken under memorySnapshotLock_. Any thread.
    std::shared_ptr<const MemorySnapshot> currentMemorySnapshot() const;

    // Writes the complete new word list (and, when given, the catalogue and the selection;
    // absent keeps the document's own). True when the bytes are on disk; then the document,
    // snapshot and words are replaced. On false nothing in memory changed and
    // mutationErrorMessage says why.
    [[nodiscard]] bool persist(std::vector<Hotword> newWords,
                               std::optional<PublishedIndustryCatalog> catalog = std::nullopt,
                               std::optional<std::vector<std::string>> selection = std::nullopt,
                               WriteOrigin origin = WriteOrigin::automatic);

    // A term the user typed or imported, pinned and explicit; `term` is already trimmed.
    static Hotword manualHotword(const std::string& term);

    // Editing operations of the hotwords page; true when the change was saved.
    [[nodiscard]] bool addHotword(std::string_view term);
    [[nodiscard]] bool updateHotword(const Uuid& id, std::string_view canonical,
                                     std::optional<std::vector<std::string>> wrongForms = std::nullopt);
    [[nodiscard]] bool deleteHotword(const Uuid& id);
    [[nodiscard]] bool pinHotword(const Uuid& id);
    [[nodiscard]] bool setHotwordPaused(const Uuid& id, bool paused);

    // Industry packs: the stored catalogue's packs, or the nine preset packs without one.
    std::vector<std::string> availableIndustryPacks() const;
    std::string industryPackName(std::string_view id) const;
    std::optional<std::vector<std::string>> industryPack(std::string_view id) const;
    // The stored selection, or else the packs of the current words.
    CanonicalTextSet selectedIndustryPackIDs() const;
    // Selects a pack and adds its missing terms (at most three packs); never deselects.
    void toggleIndustryPack(std::string_view id);
    // Deselects a pack and removes its words; the write's success.
    [[nodiscard]] bool setIndustryPacks(std::string_view id);
    // The one-time reduction of preset packs to the visible ones, at load.
    void migrateVisiblePresetPacks();

    // The published catalogue. The backend call lives above this library, so the program
    // hands the store its fetch once at start-up.
    struct PublishedCatalogSource {
        // The session token; nothing while signed out.
        std::function<std::optional<std::string>()> sessionToken;
        // Starts the request and returns at once; `done` runs once, later, on the main thread,
        // with the decoded catalogue or nothing when the request failed.
        std::function<void(const std::string& token, std::function<void(std::optional<PublishedIndustryCatalog>)> done)>
            fetch;
    };
    static constexpr std::chrono::seconds kCatalogRefreshInterval{60};
    static constexpr std::string_view kCatalogBackupFileName = "dictionary-before-published-catalog.json";
    static constexpr std::string_view kCatalogFetchFailedMessage = "行业目录暂未同步，保留上次内容。";
    static constexpr std::string_view kCatalogInvalidMessage = "行业目录校验失败，保留上次内容。";
    static constexpr std::string_view kCatalogBackupFailedMessage = "行业目录升级备份失败，保留原词典。";
    static constexpr std::string_view kCatalogSaveFailedMessage = "行业目录保存失败，请稍后重试。";
    static constexpr std::string_view kCatalogSyncedMessagePrefix = "已同步已发布行业词库 v";

    // Without a source the refresh does nothing (as when signed out).
    void setPublishedCatalogSource(PublishedCatalogSource source);
    // Fetches the catalogue when the dictionary is loaded and writable, the user is signed in,
    // no fetch is running and the last one started at least a minute ago.
    void refreshPublishedCatalogIfNeeded();
    // A catalogue request has started and not yet answered.
    bool catalogRefreshInFlight() const { return catalogRefreshInFlight_; }
    // The fetch's outcome: checked, and when new stored with the selected packs' terms as
    // words (the first time after a backup of the old file). industrySyncMessage says how it went.
    void applyPublishedCatalog(std::optional<PublishedIndustryCatalog> result);

    // Learns an accepted correction; the result, or nothing when it was not taken or not saved.
    std::optional<DictionaryLearningResult> learnCorrection(const ReplacementAnalysis& analysis,
                                                            DictionaryLearningSource source);
    // Start-up clean-up of automatically learned terms that do not look like terms.
    void pruneIneligibleAutoTerms();

    // The hint lines of the words for the language-model prompts: each word that is not
    // paused, with its wrong forms ("术语（误识别：a、b）").
    static std::vector<std::string> hintLines(const std::vector<Hotword>& words);

    // The document a word list stands for: entries rebuilt from the words, every other entry
    // kept as a tombstone, all stamped at `now`; revision + 1; no catalogue or selection.
    static TermMemoryDocument rebuildDocument(const TermMemoryDocument& current, const std::vector<Hotword>& words,
                                              Date now);

    // rebuildDocument(), and which terms repeat a current term but for the stamp time
    // (`current` is valid: no id twice). `currentWords`, when given, is the word list the
    // current document was rebuilt from: a word equal to its entry there keeps that entry as
    // it is, restamped (the same entry a rebuild would make, without making it again).
    struct Rebuilt {
        TermMemoryDocument document;
        std::vector<std::size_t> sameAsCurrent;  // per term: the current term's index, or TermReuse::kNew
    };
    static Rebuilt rebuildReusing(const TermMemoryDocument& current, const std::vector<Hotword>* currentWords,
                                  const std::vector<Hotword>& words, Date now);

private:
    void load();
    void compileSnapshotAtLoad();
    // Hands the hint lines of the words to the configuration; `previousWords` are the words
    // the lines were last made of, when known.
    void syncHotwordHintsToConfig(const std::vector<Hotword>* previousWords = nullptr);
    // Returns the previous snapshot.
    std::shared_ptr<const MemorySnapshot> replaceSnapshot(std::shared_ptr<const MemorySnapshot> snapshot);
    std::optional<DictionaryPersistencePrepared> prepare(const std::vector<Hotword>& newWords,
                                                         std::optional<PublishedIndustryCatalog> catalog,
                                                         std::optional<std::vector<std::string>> selection) const;
    [[nodiscard]] bool writeSelection(std::vector<Hotword> newWords, const CanonicalTextSet& selection);
    void setMutationError(std::string_view message);
    // Applies `edit` to the hotword `id` of `next` and saves the list as the user's edit; false
    // with the stale-term message when `id` is no longer there.
    [[nodiscard]] bool saveEditedHotword(std::vector<Hotword> next, const Uuid& id,
                                         const std::function<void(Hotword&)>& edit);

    Environment env_;
    bool loadFailed_ = false;
    bool keyLocked_ = false;
    bool writesBlockedForSafety_ = false;
    TermMemoryDocument document_;
    // After a write of this run: document_'s visible terms were rebuilt from words, and
    // written_ holds its text as written. Both let the next write reuse unchanged terms.
    bool documentFromWords_ = false;
    termjson::EncodedDocument written_;
    std::uint64_t writeCount_ = 0;        // successful writes, to notice one made by a subscriber
    std::vector<std::string> hintLines_;  // of the words at the last hint sync
    // What a write replaced, until a worker frees it.
    struct Replaced {
        TermMemoryDocument document;
        termjson::EncodedDocument written;
        std::shared_ptr<const MemorySnapshot> snapshot;
        std::vector<Hotword> words;
    };
    mutable std::mutex memorySnapshotLock_;
    std::shared_ptr<const MemorySnapshot> compiledMemorySnapshot_;

    bool backUpBeforeFirstCatalog();
    std::vector<Hotword> wordsWithPublishedPacks(const PublishedIndustryCatalog& catalog,
                                                 const std::vector<std::string>& selection) const;

    PublishedCatalogSource catalogSource_;
    // When the last catalogue request started (monotonic); nothing before the first.
    std::optional<MonoTime> catalogRefreshAt_;
    bool catalogRefreshInFlight_ = false;
    // Catalogue completions hold this weakly: a store dropped meanwhile hears nothing.
    std::shared_ptr<int> catalogLifetime_ = std::make_shared<int>(0);
};

}  // namespace quillon
