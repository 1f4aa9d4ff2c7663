// A sealed store whose data key cannot be read at start-up (keyring locked, no Secret
// Service) must lose nothing: three starts (key found, key locked with a change, key found
// again) end with the changes of both runs in the sealed file.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <map>

#include "StoreTestSupport.h"
#include "storage/AppLog.h"
#include "storage/DigestStore.h"
#include "storage/EditCompatStore.h"
#include "storage/HistoryStore.h"
#include "storage/KnowledgeStore.h"
#include "storage/LearningEventStore.h"
#include "storage/MemoryCardsStore.h"
#include "storage/MetricsStore.h"
#include "storage/PendingEditStore.h"
#include "storage/SealedFile.h"
#include "support/ForkedChild.h"

namespace quillon {
namespace {

using test::keptAside;
using test::readStoreJson;
using test::readText;

HistoryStore::RetentionDays keepAll() {
    return [] { return std::optional<std::int64_t>(); };
}

DictionaryLearningResult learned(const std::string& wrong) {
    DictionaryLearningResult r;
    r.id = Uuid::random();
    r.wrong = wrong;
    r.correct = "Quillon";
    r.source = DictionaryLearningSource::externalEdit;
    r.createdTerm = true;
    r.date = Date::now();
    return r;
}

DailyDigest digest(const std::string& line) {
    DailyDigest d;
    d.date = "2027-01-15";
    d.line = line;
    return d;
}

MemoProject card(const std::string& name) {
    MemoProject p;
    p.id = Uuid::random();
    p.name = name;
    p.status = "进行中";
    p.next = "下一步";
    return p;
}

// One store class: a change for each run and the check that both survived. Each step
// opens the store afresh, as a start of the program does.
struct StoreCase {
    const char* file;
    std::function<void(const std::string& path, int run)> change;
    std::function<void(const std::string& path)> expectBothRuns;
};

std::vector<StoreCase> storeCases(ManualMainLoop& loop) {
    return {
        {"history.json",
         [](const std::string& path, int run) {
             HistoryStore(path, keepAll()).addDictation("raw", "run " + std::to_string(run), "Notes", 1.0);
         },
         [](const std::string& path) {
             HistoryStore store(path, keepAll());
             ASSERT_EQ(store.entries->size(), 2u);
             EXPECT_EQ(store.entries.get()[0].text, "run 2");  // newest first
             EXPECT_EQ(store.entries.get()[1].text, "run 1");
         }},
        {"knowledge.json",
         [](const std::string& path, int run) {
             KnowledgeStore store(path);
             store.ingest({{"Alpha", "项目", ""}, {run == 1 ? "Beta" : "Gamma", "人", "note " + std::to_string(run)}});
         },
         [](const std::string& path) {
             KnowledgeStore store(path);
             ASSERT_EQ(store.entities->size(), 3u);
             EXPECT_EQ(store.entities.get()[0].name, "Alpha");
             EXPECT_EQ(store.entities.get()[0].freq, 2);  // found in both runs
         }},
        {"metrics.json", [](const std::string& path, int) { MetricsStore(path).recordShortLocal(); },
         [](const std::string& path) { EXPECT_EQ(MetricsStore(path).m->shortLocal, 2); }},
        {"digest.json",
         [&loop](const std::string& path, int run) {
             auto store = std::make_shared<DigestStore>(path);
             loop.manualClock().advance(std::chrono::seconds(60));
             store->save(digest("run " + std::to_string(run)));
             loop.runUntilIdle();
         },
         [](const std::string& path) {
             DigestStore store(path);
             ASSERT_TRUE(store.latest.get());
             EXPECT_EQ(store.latest.get()->line, "run 2");
         }},
        {"memcards.json",
         [&loop](const std::string& path, int run) {
             loop.manualClock().advance(std::chrono::seconds(60));
             MemoryCardsStore(path).replaceProjects({card("项目" + std::to_string(run))});
         },
         [](const std::string& path) {
             MemoryCardsStore store(path);
             ASSERT_EQ(store.projects->size(), 1u);
             EXPECT_EQ(store.projects.get()[0].name, "项目2");
         }},
        {"learning_events.json",
         [](const std::string& path, int run) { LearningEventStore(path).record(learned("w" + std::to_string(run))); },
         [](const std::string& path) {
             const auto events = LearningEventStore(path).events();
             ASSERT_EQ(events.size(), 2u);
             EXPECT_EQ(events[0].wrong, "w2");
             EXPECT_EQ(events[1].wrong, "w1");
         }},
        {"editcompat.json",
         [](const std::string& path, int run) {
             static_cast<void>(EditCompatStore(path).recordCapability(run == 1 ? "Mail" : "Notes", run == 2));
         },
         [](const std::string& path) {
             EditCompatStore store(path);
             EXPECT_EQ(store.apps.get(), (std::map<std::string, bool>{{"Mail", false}, {"Notes", true}}));
         }},
    };
}

class LockedKeyringTest : public test::TempHomeTest {
protected:
    // A new start of the program: the data key is read from the Keychain again.
    void start(bool keyringLocked) {
        home.loop().manualClock().advance(std::chrono::minutes(5));
        home.keychain().setLocked(keyringLocked);
        DataCrypto::resetDataKeyForTesting();
        DataCrypto::loadOrCreateDataKey();
    }
};

TEST_F(LockedKeyringTest, EveryStoreKeepsBothRunsAcrossThreeStarts) {
    for (const auto& c : storeCases(home.loop())) {
        SCOPED_TRACE(c.file);
        const std::string path = home.dataFile(c.file);
        const std::string sidePath = path + ".locked-run.json";

        start(false);
        c.change(path, 1);
        const std::string sealedBefore = readText(path);
        ASSERT_TRUE(DataCrypto::isEncrypted(sealedBefore));

        start(true);
        c.change(path, 2);
        EXPECT_EQ(readText(path), sealedBefore) << "a locked file is never overwritten";
        EXPECT_FALSE(DataCrypto::isEncrypted(readText(sidePath)));
        EXPECT_EQ(test::fileMode(sidePath), 0600);

        start(false);
        c.expectBothRuns(path);
        EXPECT_FALSE(files::exists(sidePath));
        EXPECT_TRUE(keptAside(path).empty());
        EXPECT_TRUE(DataCrypto::isEncrypted(readText(path)));
        c.expectBothRuns(path);  // what the merge wrote reads back the same
    }
}

// The start after a locked run writes the merged state and then removes the side file: the
// program killed (SIGKILL) at any step of that save still counts the locked run once.
TEST_F(LockedKeyringTest, KilledWhileMergingALockedRunCountsItOnce) {
    using Step = SealedFile::MergeStep;
    const std::pair<const char*, Step> killPoints[] = {
        {"after the note", Step::noted},
        {"after the sealed file, before the side file goes", Step::fileWritten},
        {"after the side file went, before the note goes", Step::lockedRunRemoved},
    };
    for (const auto& c : storeCases(home.loop())) {
        for (const auto& [when, step] : killPoints) {
            SCOPED_TRACE(std::string(c.file) + ", killed " + when);
            const std::string path = home.dataFile(c.file);
            std::filesystem::remove_all(home.dataDirectory());
            start(false);
            c.change(path, 1);
            start(true);
            c.change(path, 2);

            start(false);
            const int status = test::runForked([&, killAt = step] {
                SealedFile::setMergeStepHookForTesting([killAt](Step reached) {
                    if (reached == killAt) ::raise(SIGKILL);
                });
                c.expectBothRuns(path);  // opening the store merges and saves
                home.loop().runUntilIdle();
            });
            ASSERT_TRUE(test::killedBySigkill(status)) << "the merge never reached the step, status " << status;

            start(false);
            c.expectBothRuns(path);
            EXPECT_FALSE(files::exists(path + ".locked-run.json"));
            EXPECT_FALSE(files::exists(path + ".locked-run.merged.json"));
            c.expectBothRuns(path);  // and again after that start's own save
        }
    }
}

TEST_F(LockedKeyringTest, PendingEditsTakenWhileLockedStayQueued) {
    const std::string path = home.dataFile("pending_edits.json");
    start(false);
    test::writeText(path, DataCrypto::encrypt(test::fixtureText("pending-edits-three.json")).value());
    start(true);
    EXPECT_TRUE(PendingEditStore(path).takeAll().empty());
    start(false);
    EXPECT_EQ(PendingEditStore(path).items().size(), 3u);
    EXPECT_FALSE(files::exists(path + ".locked-run.json"));
}

TEST_F(LockedKeyringTest, TwoLockedStartsInARowKeepBothLockedRuns) {
    const std::string path = home.dataFile("history.json");
    start(false);
    HistoryStore(path, keepAll()).addDictation("", "sealed", "", 0);
    start(true);
    HistoryStore(path, keepAll()).addDictation("", "locked 1", "", 0);
    start(true);
    {
        HistoryStore store(path, keepAll());
        ASSERT_EQ(store.entries->size(), 1u) << "the earlier locked run is shown";
        store.addDictation("", "locked 2", "", 0);
    }
    start(false);
    HistoryStore store(path, keepAll());
    EXPECT_EQ(store.entries->size(), 3u);
}

TEST_F(LockedKeyringTest, DamagedFileIsStillKeptAsideAndTheLockedRunMergedIntoTheFreshFile) {
    const std::string path = home.dataFile("metrics.json");
    start(true);
    MetricsStore(path).recordOfflineScan();  // no sealed file: written plain, no side file
    EXPECT_FALSE(files::exists(path + ".locked-run.json"));

    start(false);
    test::writeText(path, std::string(DataCrypto::fileMagic) + std::string(40, 'x'));  // a damaged box
    test::writeText(path + ".locked-run.json", R"({"calls":0,"promptTokens":0,"cachedTokens":0,"completionTokens":0,
        "shortLocal":4,"shortTimeout":0,"offlineScans":0,"latSamples":0,"asrMsSum":0,"prepMsSum":0,
        "firstMsSum":0,"llmMsSum":0,"totalMsSum":0,"unfaithful":0})");
    {
        MetricsStore store(path);
        EXPECT_EQ(store.m->shortLocal, 4);
    }
    EXPECT_EQ(keptAside(path).size(), 1u);
    EXPECT_EQ(MetricsStore(path).m->shortLocal, 4);
    EXPECT_FALSE(files::exists(path + ".locked-run.json"));
}

TEST_F(LockedKeyringTest, UndecodableSideFileIsKeptAside) {
    const std::string path = home.dataFile("history.json");
    start(false);
    test::writeText(path + ".locked-run.json", "not json");
    HistoryStore store(path, keepAll());
    EXPECT_TRUE(store.entries->empty());
    EXPECT_FALSE(files::exists(path + ".locked-run.json"));
    EXPECT_EQ(keptAside(path + ".locked-run.json").size(), 1u);
}

// --- a merge written plain ------------------------------------------------------------------
// A start with no usable data key that is not locked (the item is gone and a new one cannot be
// stored, or the item has an odd size) keeps the sealed file aside and writes the merged locked
// run plain; the next start with a key seals that file before any store opens it.

// One store with counts that a second merge of its locked run would double: its history texts,
// metrics or knowledge frequencies, summed over the file and every copy kept aside beside it.
struct CountedStore {
    const char* file;
    std::function<void(const std::string& path, int run)> change;
    std::function<std::map<std::string, std::int64_t>(const std::string& path)> counts;
    std::map<std::string, std::int64_t> bothRunsOnce;
};

std::vector<CountedStore> countedStores() {
    return {
        {"history.json",
         [](const std::string& path, int run) {
             HistoryStore(path, keepAll()).addDictation("raw", "run " + std::to_string(run), "Notes", 1.0);
         },
         [](const std::string& path) {
             std::map<std::string, std::int64_t> out;
             HistoryStore store(path, keepAll());
             for (const auto& e : store.entries.get()) ++out[e.text];
             return out;
         },
         {{"run 1", 1}, {"run 2", 1}}},
        {"metrics.json",
         [](const std::string& path, int) { MetricsStore(path).recordShortLocal(); },
         [](const std::string& path) {
             return std::map<std::string, std::int64_t>{{"shortLocal", MetricsStore(path).m->shortLocal}};
         },
         {{"shortLocal", 2}}},
        {"knowledge.json",
         [](const std::string& path, int run) {
             KnowledgeStore(path).ingest({{"Alpha", "项目", ""}, {run == 1 ? "Beta" : "Gamma", "人", ""}});
         },
         [](const std::string& path) {
             std::map<std::string, std::int64_t> out;
             KnowledgeStore store(path);
             for (const auto& e : store.entities.get()) out[e.name] += e.freq;
             return out;
         },
         {{"Alpha", 2}, {"Beta", 1}, {"Gamma", 1}}},
    };
}

// How a start finds the data key.
enum class Key { working, locked, missingAndNotStored, ofOddSize };

class PlainMergeTest : public test::TempHomeTest {
protected:
    // A new start of the program: the data key is read again, then start-up sealing runs on
    // the store's file as the program's launch does, before any store opens.
    void start(Key key, const std::string& path) {
        home.loop().manualClock().advance(std::chrono::minutes(5));
        auto& keychain = home.keychain();
        const std::string service(DataCrypto::keychainService), account(DataCrypto::keychainAccount);
        keychain.setLocked(key == Key::locked);
        keychain.setStoreFails(key == Key::missingAndNotStored);
        if (key == Key::working && key_) keychain.put(service, account, *key_);
        if (key == Key::missingAndNotStored) static_cast<void>(keychain.remove(service, account));
        if (key == Key::ofOddSize) keychain.put(service, account, std::string(31, 'k'));
        DataCrypto::resetDataKeyForTesting();
        DataCrypto::loadOrCreateDataKey();
        if (key == Key::working && !key_) key_ = keychain.item(service, account);
        SealedFile::sealPlainFiles({path});
    }

    // Fresh data, a sealed run with the key and a locked run that leaves its side file.
    void sealedRunThenLockedRun(const CountedStore& store, const std::string& path) {
        std::filesystem::remove_all(home.dataDirectory());
        start(Key::working, path);
        store.change(path, 1);
        start(Key::locked, path);
        store.change(path, 2);
        ASSERT_TRUE(files::exists(path + ".locked-run.json"));
    }

    // The counts of the store and of every copy of it kept aside, opened with the key.
    static std::map<std::string, std::int64_t> countsEverywhere(const CountedStore& store, const std::string& path) {
        auto total = store.counts(path);
        for (const auto& aside : keptAside(path))
            for (const auto& [name, n] : store.counts(aside)) total[name] += n;
        return total;
    }

    // Opens the store in a forked start that ends at `killAt`; false when it never got there.
    bool openKilledAt(const CountedStore& store, const std::string& path, SealedFile::MergeStep killAt) {
        const int status = test::runForked([&] {
            SealedFile::setMergeStepHookForTesting([killAt](SealedFile::MergeStep reached) {
                if (reached == killAt) ::raise(SIGKILL);
            });
            static_cast<void>(store.counts(path));  // opening the store merges and saves
            home.loop().runUntilIdle();
        });
        return test::killedBySigkill(status);
    }

    std::optional<std::string> key_;
};

const std::pair<const char*, Key> noUsableKey[] = {
    {"the key item is gone and a new one cannot be stored", Key::missingAndNotStored},
    {"the key item has 31 bytes", Key::ofOddSize},
};

// Killed at each step of the plain merge; then the starts that follow, whatever they are,
// count the locked run once.
TEST_F(PlainMergeTest, KilledAtEachStepOfAPlainMergeCountsTheLockedRunOnce) {
    using Step = SealedFile::MergeStep;
    const std::pair<const char*, Step> killPoints[] = {
        {"after the note", Step::noted},
        {"after the plain file, before the side file goes", Step::fileWritten},
        {"after the side file went, before the note goes", Step::lockedRunRemoved},
    };
    struct Afterwards {
        const char* name;
        std::function<void(const CountedStore&, const std::string& path, Step killedAt)> run;
    };
    const Afterwards afterwards[] = {
        {"a start with the key", [](const CountedStore&, const std::string&, Step) {}},
        {"a start with the key ended once it moved the note on to the sealed bytes",
         [this](const CountedStore&, const std::string& path, Step killedAt) {
             const int status = test::runForked([&] {
                 SealedFile::setMergeStepHookForTesting([](Step reached) {
                     if (reached == Step::noteCarriedForward) ::raise(SIGKILL);
                 });
                 start(Key::working, path);
             });
             // Only a plain file left by the merge has a note to move on.
             EXPECT_EQ(test::killedBySigkill(status), killedAt != Step::noted) << "status " << status;
         }},
        {"a start with the key that never opened the store, then a locked start that did",
         [this](const CountedStore& store, const std::string& path, Step) {
             start(Key::working, path);
             EXPECT_TRUE(DataCrypto::isEncrypted(test::readText(path)));
             start(Key::locked, path);
             static_cast<void>(store.counts(path));
         }},
    };
    for (const auto& store : countedStores()) {
        const std::string path = home.dataFile(store.file);
        for (const auto& [why, key] : noUsableKey) {
            for (const auto& [when, step] : killPoints) {
                for (const auto& then : afterwards) {
                    SCOPED_TRACE(std::string(store.file) + ": " + why + ", killed " + when + ", then " + then.name);
                    sealedRunThenLockedRun(store, path);
                    start(key, path);
                    ASSERT_TRUE(openKilledAt(store, path, step)) << "the merge never reached the step";
                    if (step != Step::noted) {
                        EXPECT_FALSE(DataCrypto::isEncrypted(test::readText(path)));
                    }

                    then.run(store, path, step);
                    start(Key::working, path);
                    EXPECT_EQ(countsEverywhere(store, path), store.bothRunsOnce);
                    EXPECT_FALSE(files::exists(path + ".locked-run.json"));
                    EXPECT_FALSE(files::exists(path + ".locked-run.merged.json"));
                    EXPECT_EQ(countsEverywhere(store, path), store.bothRunsOnce) << "and after that start's save";
                }
            }
        }
    }
}

// A merge whose note cannot be written is not saved: the file and the side file stay as they
// were, and a later start that can write the note merges the locked run once.
TEST_F(PlainMergeTest, AMergeWhoseNoteCannotBeWrittenWaitsWithNothingLost) {
    const std::pair<const char*, Key> merging[] = {
        {"the key works", Key::working},
        noUsableKey[0],
        noUsableKey[1],
    };
    for (const auto& store : countedStores()) {
        const std::string path = home.dataFile(store.file);
        const std::string notePath = path + ".locked-run.merged.json";
        for (const auto& [why, key] : merging) {
            SCOPED_TRACE(std::string(store.file) + ": " + why);
            sealedRunThenLockedRun(store, path);
            const std::string fileBefore = test::readText(path);
            const std::string sideBefore = test::readText(path + ".locked-run.json");
            // A folder in the note's place: no file can be written there.
            std::filesystem::create_directory(notePath);

            start(key, path);
            const std::string logBefore = test::readText(home.root() + "/quillon.log");
            const int status = test::runForked([&] {
                // Any step of the merge would mean the file was written without its note.
                SealedFile::setMergeStepHookForTesting([](SealedFile::MergeStep) { ::raise(SIGKILL); });
                static_cast<void>(store.counts(path));
                home.loop().runUntilIdle();
            });
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            EXPECT_EQ(test::readText(path), fileBefore);
            EXPECT_EQ(test::readText(path + ".locked-run.json"), sideBefore);
            EXPECT_TRUE(keptAside(path).empty());
            const std::string logged = test::readText(home.root() + "/quillon.log").substr(logBefore.size());
            EXPECT_NE(logged.find("[storage] store_write=FAIL file=" + path + " error=cannot note the merge"),
                      std::string::npos)
                << logged;

            std::filesystem::remove(notePath);
            start(Key::working, path);
            EXPECT_EQ(countsEverywhere(store, path), store.bothRunsOnce);
            EXPECT_FALSE(files::exists(path + ".locked-run.json"));
            EXPECT_FALSE(files::exists(notePath));
            EXPECT_TRUE(keptAside(path).empty());
            EXPECT_EQ(countsEverywhere(store, path), store.bothRunsOnce) << "and after that start's save";
        }
    }
}

// --- interrupted and failed writes ---------------------------------------------------------

class StoreWritesTest : public test::SealedHomeTest {
protected:
    std::string log() const { return readText(home.root() + "/quillon.log"); }
};

TEST_F(StoreWritesTest, StaleTemporaryFilesAreRemovedWhenTheStoreOpens) {
    const std::string path = home.dataFile("history.json");
    {
        HistoryStore store(path, keepAll());
        store.addDictation("", "kept", "", 0);
    }
    const std::vector<std::string> stale{path + ".tmp-0A1B2C3D", path + ".tmp-DEADBEEF",
                                         path + ".locked-run.json.tmp-12345678"};
    const std::vector<std::string> unrelated{path + ".tmp-notours", home.dataFile("metrics.json.tmp-0A1B2C3D")};
    for (const auto& p : stale) test::writeText(p, "partial");
    for (const auto& p : unrelated) test::writeText(p, "other");

    HistoryStore store(path, keepAll());
    ASSERT_EQ(store.entries->size(), 1u);
    for (const auto& p : stale) EXPECT_FALSE(files::exists(p)) << p;
    for (const auto& p : unrelated) EXPECT_TRUE(files::exists(p)) << p;
}

TEST_F(StoreWritesTest, EveryFailedStoreWriteLeavesOneLogLine) {
    struct Case {
        const char* file;
        std::function<void(const std::string& path)> write;
    };
    auto& loop = home.loop();
    const std::vector<Case> cases{
        {"history.json", [](const std::string& p) { HistoryStore(p, keepAll()).addDictation("", "t", "", 0); }},
        {"knowledge.json", [](const std::string& p) { KnowledgeStore(p).markScanned(); }},
        {"metrics.json", [](const std::string& p) { MetricsStore(p).recordShortLocal(); }},
        {"memcards.json", [](const std::string& p) { MemoryCardsStore(p).replaceProjects({card("x")}); }},
        {"digest.json",
         [&loop](const std::string& p) {
             auto store = std::make_shared<DigestStore>(p);
             store->save(digest("x"));
             loop.runUntilIdle();
         }},
        {"learning_events.json", [](const std::string& p) { LearningEventStore(p).record(learned("w")); }},
        {"pending_edits.json", [](const std::string& p) { static_cast<void>(PendingEditStore(p).takeAll()); }},
        {"editcompat.json",
         [](const std::string& p) { static_cast<void>(EditCompatStore(p).recordCapability("Mail", true)); }},
    };
    test::makeDataDirectoryUnwritable(home.dataDirectory());
    for (const auto& c : cases) {
        const std::string path = home.dataFile(c.file);
        const auto before = log();
        c.write(path);
        const std::string added = log().substr(before.size());
        EXPECT_NE(added.find("[storage] store_write=FAIL file=" + path + " error="), std::string::npos)
            << c.file << ": " << added;
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << c.file << ": " << added;
    }
}

TEST_F(StoreWritesTest, UpdateTextPublishesExactlyWhatItWrote) {
    const std::string path = home.dataFile("history.json");
    HistoryStore store(path, keepAll());
    store.addDictation("raw\xC3", "before", "App\xFF", 1);
    ASSERT_TRUE(store.updateText(store.entries.get()[0].id, "ab\xFF\xC3(c"));
    const auto& shown = store.entries.get()[0];
    EXPECT_EQ(shown.text, "ab\uFFFD\uFFFD(c");
    EXPECT_EQ(shown.raw, "raw\uFFFD");
    EXPECT_EQ(shown.app, "App\uFFFD");
    EXPECT_EQ(HistoryStore(path, keepAll()).entries.get(), store.entries.get());
}

}  // namespace
}  // namespace quillon
