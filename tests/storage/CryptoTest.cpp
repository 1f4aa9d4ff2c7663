// Sealing of store files, the data key's life cycle and the sealed-store load/save pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Files.h"
#include "platform/sim/SimKeychain.h"
#include "storage/DataCrypto.h"
#include "storage/SealedFile.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

using platform::Keychain;
using platform::sim::SimKeychain;

// The loop reads each byte as unsigned char because a plain char above 0x7f could be negative and
// index before the digits. Byte 0xab gives "ab", in the lower case that the expected strings use.
std::string toHex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Makes test keys and nonces whose bytes rise by one, so that a swapped or shifted byte shows.
// rangeBytes(100, 12) is 0x64 to 0x6f, the "6465…6f" that opens the sealed hex of the JSON row.
std::string rangeBytes(int from, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>(from + i));
    return s;
}

// Taken from DataCrypto's own constants, so the tests plant and look up the key under the same
// item that the code uses.
const std::string kService(DataCrypto::keychainService);
const std::string kAccount(DataCrypto::keychainAccount);

// The error_code form makes a missing folder give an empty list instead of an exception. Directory
// order is unspecified, so callers first require exactly one match and then use element 0.
std::vector<std::string> filesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().string());
    return out;
}

// Splits the log at newlines and keeps the lines that carry the crypto tag. Tests count them to
// see how often the data key was loaded.
std::vector<std::string> cryptoLines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        auto end = log.find('\n', start);
        // A last line without a newline ends at the end of the text; start then becomes size + 1
        // and the loop stops.
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        if (line.find("[crypto]") != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Gives each test a simulated Keychain of its own and a data key that has not been loaded yet, so
// the first use of DataCrypto in a test decides which key the test runs with.
class CryptoTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        keychain = std::make_shared<SimKeychain>();
        platform::setKeychain(keychain);
        // The key is loaded once and then kept for the run. Without this reset a key left by an
        // earlier test would be used and the new Keychain would never be asked.
        DataCrypto::resetDataKeyForTesting();
    }
    // Keeps a key set or loaded here from reaching the tests that follow.
    void TearDown() override { DataCrypto::resetDataKeyForTesting(); }

    std::string logText() const { return test::readText(home.root() + "/quillon.log"); }

    // The same object that SetUp installs for the platform; tests use it to plant items and to
    // read the recorded calls.
    std::shared_ptr<SimKeychain> keychain;
};

// Exact bytes from an independent AES-GCM implementation: a tag written before the
// ciphertext, a wrong nonce position or a key-size mix-up would all pass a round trip.
TEST(DataCryptoGolden, SealsToExactBytes) {
    // The key length picks the cipher: 16, 24 or 32 bytes for AES-128, AES-192 or AES-256. The hex
    // holds the 12-byte nonce, the ciphertext and the 16-byte tag, in that order.
    struct Row {
        const char* name;
        std::string key, nonce, plain;
        const char* sealedHex;  // everything after the marker
    };
    const std::vector<Row> rows = {
        {"AES-128, empty", std::string(16, '\0'), std::string(12, '\0'), "",
         "000000000000000000000000"
         "58e2fccefa7e3061367f1d57a4e7455a"},
        {"AES-128, one block", std::string(16, '\0'), std::string(12, '\0'), std::string(16, '\0'),
         "000000000000000000000000"
         "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf"},
        {"AES-192, one block", std::string(24, '\0'), std::string(12, '\0'), std::string(16, '\0'),
         "000000000000000000000000"
         "98e7247c07f0fe411c267e4384b0f6002ff58d80033927ab8ef4d4587514f0fb"},
        {"AES-256, one block", std::string(32, '\0'), std::string(12, '\0'), std::string(16, '\0'),
         "000000000000000000000000"
         "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {"AES-256, JSON document", rangeBytes(0, 32), rangeBytes(100, 12), R"([{"app":"微信","text":"hi"}])",
         "6465666768696a6b6c6d6e6f1360fc07099974a41c87e1463edacbdf6ee0726ff318d14885b9c56a86fe753f9a2c9b064426493413843"
         "1ce580b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto sealed = DataCrypto::sealWithKey(row.key, row.nonce, row.plain);
        // The lines below dereference the result, so a failed sealing has to end the test here.
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->substr(0, 6), "QNENC1");
        EXPECT_EQ(toHex(sealed->substr(6)), row.sealedHex);
        // The fixed cost is 6 marker bytes, 12 nonce bytes and 16 tag bytes, 34 in all. GCM adds
        // no padding, so the empty document seals to 34 bytes and one block of 16 to 50.
        EXPECT_EQ(sealed->size(), 34 + row.plain.size());
        EXPECT_EQ(DataCrypto::openWithKey(row.key, *sealed), row.plain);
    }
}

// Damages a valid box one bit at a time, which covers the nonce, the ciphertext and the tag. Each
// change must make the open fail as a whole; no partly decrypted text may come back.
TEST(DataCryptoGolden, AnyChangedByteAfterTheMarkerFailsTheOpen) {
    const std::string key = rangeBytes(0, 32);
    const auto sealed = *DataCrypto::sealWithKey(key, rangeBytes(100, 12), R"({"a":[1,2,3],"b":"文字"})");
    // Starts behind the six marker bytes, since a file with a changed marker no longer counts as
    // sealed at all.
    for (std::size_t i = 6; i < sealed.size(); ++i) {
        // The lowest and the highest bit of each byte, so a comparison that drops either end of a
        // byte is noticed.
        for (const unsigned char flip : {0x01, 0x80}) {
            std::string damaged = sealed;
            damaged[i] = static_cast<char>(static_cast<unsigned char>(damaged[i]) ^ flip);
            EXPECT_FALSE(DataCrypto::openWithKey(key, damaged)) << "byte " << i << " flip " << int(flip);
        }
    }
    // A box one byte shorter or longer moves the place where the tag is read, so authentication
    // fails. The last check keeps the box whole and changes only the key.
    EXPECT_FALSE(DataCrypto::openWithKey(key, sealed.substr(0, sealed.size() - 1)));
    EXPECT_FALSE(DataCrypto::openWithKey(key, sealed + "x"));
    EXPECT_FALSE(DataCrypto::openWithKey(rangeBytes(1, 32), sealed));
}

TEST(DataCryptoGolden, KeysOfOtherSizesSealAndOpenNothing) {
    const std::string nonce(12, '\7');
    // The list brackets the three valid lengths from both sides, 15 and 17, 23 and 25, 31 and 33,
    // so a key is neither padded nor cut to fit.
    for (const std::size_t size : {0, 1, 5, 15, 17, 23, 25, 31, 33, 64}) {
        const std::string key(size, 'k');
        EXPECT_FALSE(DataCrypto::sealWithKey(key, nonce, "{}")) << size;
        // Sealed under a valid key, so the open below has a well-formed box and can only fail
        // because of the key's size.
        const auto sealed = *DataCrypto::sealWithKey(std::string(32, 'k'), nonce, "{}");
        EXPECT_FALSE(DataCrypto::openWithKey(key, sealed)) << size;
    }
    // Here the key is valid and the nonce is one byte short of 12.
    EXPECT_FALSE(DataCrypto::sealWithKey(std::string(32, 'k'), std::string(11, 'n'), "{}"));
}

// Under GCM, using one nonce twice with the same key gives away relations between the texts and
// weakens the tag. Key and document are equal in both calls, so only a new nonce can make the
// results differ.
TEST_F(CryptoTest, FreshNonceEachSealing) {
    DataCrypto::setDataKeyForTesting(rangeBytes(0, 32));
    const std::string json = R"({"same":"document"})";
    const auto a = DataCrypto::encrypt(json);
    const auto b = DataCrypto::encrypt(json);
    ASSERT_TRUE(a && b);
    // Bytes 6 to 17 are the nonce, directly behind the marker.
    EXPECT_NE(a->substr(6, 12), b->substr(6, 12));
    EXPECT_NE(*a, *b);
    EXPECT_EQ(DataCrypto::decrypt(*a), json);
    EXPECT_EQ(DataCrypto::decrypt(*b), json);
    EXPECT_FALSE(DataCrypto::decrypt(json)) << "plain bytes do not pass through decrypt";
}

// The edge cases of sealed files, each through isEncrypted, the sealed-store load and the
// start-up migration.
TEST_F(CryptoTest, FileEdgeCases) {
    const std::string key = rangeBytes(0, 32);
    DataCrypto::setDataKeyForTesting(key);
    const std::string handWritten =
        R"([{"id":"0E6C3C2F-3C38-4C43-9E0E-3B8E9C4C7A11","date":800000000,"raw":"你好","text":"你好。","app":"终端"}])";
    // What the start-up migration must do with the file: leave its bytes alone, or replace them
    // with a sealed copy of the same bytes.
    enum class After { unchanged, sealed };
    struct Row {
        const char* name;
        std::string bytes;
        bool isEncrypted;
        SealedFile::Status loadStatus;
        After afterMigration;
    };
    // The short box has 27 bytes behind the marker, one fewer than the 28 that a nonce and a tag
    // take, so not even an empty document fits. The five plain bytes are shorter than the marker
    // itself, which the marker test has to cope with.
    const std::vector<Row> rows = {
        {"marker alone", "QNENC1", true, SealedFile::Status::unreadable, After::unchanged},
        {"five plain bytes", "[1,2]", false, SealedFile::Status::ok, After::sealed},
        {"empty file", "", false, SealedFile::Status::ok, After::sealed},
        {"hand-written plain history", handWritten, false, SealedFile::Status::ok, After::sealed},
        {"box too short", "QNENC1" + std::string(27, 'x'), true, SealedFile::Status::unreadable, After::unchanged},
        {"sealed under another key", *DataCrypto::sealWithKey(rangeBytes(9, 32), rangeBytes(0, 12), "[]"), true,
         SealedFile::Status::unreadable, After::unchanged},
        {"marker with other case", "qnenc1{}", false, SealedFile::Status::ok, After::sealed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows reuse this path. Each writes its own bytes first and uses a new SealedFile, so
        // no state carries over from the row before.
        const std::string path = home.dataFile("history.json");
        test::writeText(path, row.bytes);
        // Only the marker decides. A lone marker or a box under another key counts as encrypted
        // although it cannot be opened, and that keeps the migration from sealing it a second
        // time.
        EXPECT_EQ(DataCrypto::isEncrypted(row.bytes), row.isEncrypted);

        SealedFile file(path);
        const auto loaded = file.load();
        EXPECT_EQ(loaded.status, row.loadStatus);
        if (row.loadStatus == SealedFile::Status::ok) {
            // Plain bytes come back as they are, without a look at the JSON: the empty file and
            // "qnenc1{}" both load as ok, and judging the content is left to the store.
            EXPECT_EQ(loaded.plain, row.bytes);
        }
        // An unreadable load leaves the object marked, and the next save relies on that mark to
        // move the old file aside.
        EXPECT_EQ(file.isUnusable(), row.loadStatus == SealedFile::Status::unreadable);

        // The missing path comes first on purpose: it must neither stop the run before the real
        // file nor be created, which the last check of the loop confirms.
        DataCrypto::encryptPlaintextFiles({home.dataFile("missing.json"), path});
        const std::string after = test::readText(path);
        if (row.afterMigration == After::unchanged) {
            EXPECT_EQ(after, row.bytes);
        } else {
            EXPECT_EQ(after.size(), 34 + row.bytes.size());
            EXPECT_EQ(DataCrypto::openWithKey(key, after), row.bytes);
            EXPECT_EQ(test::fileMode(path), 0600);
            // The next start-up reads the sealed file as before.
            const auto reloaded = SealedFile(path).load();
            EXPECT_EQ(reloaded.status, SealedFile::Status::ok);
            EXPECT_EQ(reloaded.plain, row.bytes);
        }
        EXPECT_FALSE(files::exists(home.dataFile("missing.json")));
    }
}

// A stored key of the wrong size is unusable, yet it is not replaced. Saving goes on in plain
// form, and sealed files stay as they are for a run that has the right key.
TEST_F(CryptoTest, OddKeySizeWritesPlainAndStartsEmptyOnSealedFiles) {
    // Planted before the first call that needs the key; canSeal on the next line is what loads it.
    keychain->put(kService, kAccount, std::string(5, 'k'));
    EXPECT_FALSE(DataCrypto::canSeal());
    EXPECT_FALSE(DataCrypto::encrypt("{}"));
    const std::string sealedPath = home.dataFile("memcards.json");
    const std::string plainPath = home.dataFile("digest.json");
    // Made with an explicit valid key, since encrypt gives nothing in this state.
    const std::string sealed = *DataCrypto::sealWithKey(std::string(32, 'k'), rangeBytes(0, 12), "[]");
    test::writeText(sealedPath, sealed);
    test::writeText(plainPath, "{}");

    EXPECT_EQ(SealedFile(sealedPath).load().status, SealedFile::Status::unreadable);
    DataCrypto::encryptPlaintextFiles({sealedPath, plainPath});
    EXPECT_EQ(test::readText(plainPath), "{}");
    EXPECT_EQ(test::readText(sealedPath), sealed);

    SealedFile file(home.dataFile("profile.json"));
    // The save reports success although nothing can be sealed, because losing the user's data
    // would be worse than writing it in plain form.
    ASSERT_TRUE(file.save(R"({"a":1})"));
    EXPECT_EQ(test::readText(file.path()), R"({"a":1})");
    EXPECT_EQ(keychain->item(kService, kAccount), std::string(5, 'k')) << "an existing item is never replaced";
}

// The data key's life cycle against each answer the Keychain can give.
TEST_F(CryptoTest, KeyLifecycle) {
    const std::string existingKey = rangeBytes(40, 32);
    // With keep, the item must equal what was there before the load, which may be no item at all.
    // With newKey, a 32-byte item must exist afterwards.
    enum class Item { keep, newKey };
    // One answer of the Keychain per row. The field stores counts the attempts to write a key,
    // failed ones included, and logPart is a piece of the single log line expected.
    struct Row {
        const char* name;
        std::function<void(SimKeychain&)> setup;
        bool canSeal;
        std::size_t stores;
        Item itemAfter;
        const char* logPart;
    };
    // In the last row the new key is stored but reads back as 32 other bytes. The item then
    // exists, and still nothing may be sealed, because a later run might not get the same key.
    const std::vector<Row> rows = {
        {"found", [&](SimKeychain& k) { k.put(kService, kAccount, existingKey); }, true, 0, Item::keep,
         "数据密钥：复用 Keychain 已有（跨重启持久化正常）"},
        {"not found", [](SimKeychain&) {}, true, 1, Item::newKey,
         "数据密钥：新建并写入 Keychain（首次或 Keychain 不可用）"},
        {"locked",
         [&](SimKeychain& k) {
             // The item exists but cannot be read, and that must not pass for a missing one: a new
             // key would leave everything sealed so far unopenable.
             k.put(kService, kAccount, existingKey);
             k.setLocked(true);
         },
         false, 0, Item::keep, "无法读取"},
        {"read error without item", [](SimKeychain& k) { k.setReadFault(Keychain::ReadStatus::cannotRead); }, false, 0,
         Item::keep, "无法读取"},
        {"add fails", [](SimKeychain& k) { k.setStoreFails(true); }, false, 1, Item::keep, "未能写入"},
        {"stored key does not read back", [](SimKeychain& k) { k.setReadDataOverride(std::string(32, 'z')); }, false, 1,
         Item::newKey, "未能读回"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A home per row gives each row its own log, so the count of one line below holds for
        // every row.
        test::TempHome rowHome;
        auto k = std::make_shared<SimKeychain>();
        platform::setKeychain(k);
        // Comes after the new Keychain is installed, so that the next load asks this one and not
        // the key kept from the previous row.
        DataCrypto::resetDataKeyForTesting();
        row.setup(*k);
        const auto itemBefore = k->item(kService, kAccount);

        const std::string plainPath = rowHome.dataFile("history.json");
        const std::string sealedPath = rowHome.dataFile("knowledge.json");
        // Sealed under the planted key, so it opens only if this run really got that key, not
        // merely some usable key.
        const std::string sealedBytes = *DataCrypto::sealWithKey(existingKey, rangeBytes(0, 12), R"({"entities":[]})");
        test::writeText(plainPath, "[]");
        test::writeText(sealedPath, sealedBytes);

        DataCrypto::loadOrCreateDataKey();
        EXPECT_EQ(DataCrypto::canSeal(), row.canSeal);
        // Copied right after the load, so the store count covers the key's creation and nothing
        // that follows.
        const auto calls = k->calls();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.op == SimKeychain::Op::store; }),
                  static_cast<long>(row.stores));
        for (const auto& c : calls) {
            EXPECT_EQ(c.service, kService);
            EXPECT_EQ(c.account, kAccount);
        }
        if (row.itemAfter == Item::keep) {
            EXPECT_EQ(k->item(kService, kAccount), itemBefore);
            // In the rows without an item to begin with, a store attempt is allowed; where one
            // existed, reads are the only calls permitted.
            if (itemBefore) {
                EXPECT_EQ(
                    std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.op != SimKeychain::Op::read; }), 0)
                    << "an existing item is neither deleted nor replaced";
            }
        } else {
            ASSERT_TRUE(k->item(kService, kAccount));
            EXPECT_EQ(k->item(kService, kAccount)->size(), 32u);
        }
        const auto lines = cryptoLines(test::readText(rowHome.root() + "/quillon.log"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(row.logPart), std::string::npos) << lines[0];

        // Start-up sealing runs only with a usable key; a sealed file is never touched.
        DataCrypto::encryptPlaintextFiles({plainPath, sealedPath});
        EXPECT_EQ(test::readText(sealedPath), sealedBytes);
        const std::string plainAfter = test::readText(plainPath);
        EXPECT_EQ(DataCrypto::isEncrypted(plainAfter), row.canSeal);
        // In the "not found" row the run can seal but holds a new key, and in the "locked" row the
        // right key is out of reach, so both fail to open this box.
        EXPECT_EQ(DataCrypto::decrypt(sealedBytes).has_value(), std::string(row.name) == "found");

        // A store's save: sealed under the kept key, or plain JSON this run.
        SealedFile store(rowHome.dataFile("metrics.json"));
        ASSERT_TRUE(store.save(R"({"n":1})"));
        const std::string saved = test::readText(store.path());
        if (row.canSeal) {
            // Opens with the item taken from the Keychain and not with the key held in memory,
            // which proves that the stored key is the one used.
            EXPECT_EQ(DataCrypto::openWithKey(*k->item(kService, kAccount), saved), R"({"n":1})")
                << "a later run (same Keychain item) opens what this run sealed";
        } else {
            EXPECT_EQ(saved, R"({"n":1})");
        }
        // Migration, decrypt and save have run since the first count. A failed load is also
        // remembered for the run, so it is not tried or logged again.
        EXPECT_EQ(cryptoLines(test::readText(rowHome.root() + "/quillon.log")).size(), 1u) << "the key loads once";
    }
    // The platform still points at the last row's Keychain; the fixture's own is put back.
    platform::setKeychain(keychain);
}

// No key is set, so all eight threads race for the first load. If two of them created a key, the
// second would replace the first in the Keychain, and whatever was sealed under the first would be
// lost to the next run.
TEST_F(CryptoTest, ConcurrentFirstUseMakesOneKey) {
    std::vector<std::thread> threads;
    std::atomic<int> sealedCount{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (DataCrypto::encrypt("{}")) ++sealedCount;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(sealedCount.load(), 8);
    const auto calls = keychain->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.op == SimKeychain::Op::store; }), 1);
    EXPECT_EQ(cryptoLines(logText()).size(), 1u);
}

// A present file that cannot be opened is moved aside, byte for byte, before the first save.
TEST_F(CryptoTest, UnopenableFileIsKeptAsideBeforeSave) {
    DataCrypto::setDataKeyForTesting(rangeBytes(0, 32));
    const std::string path = home.dataFile("history.json");
    // A well-formed box under a key this run does not have, as after a lost Keychain item.
    const std::string foreign = *DataCrypto::sealWithKey(rangeBytes(7, 32), rangeBytes(0, 12), R"([{"precious":1}])");
    test::writeText(path, foreign);

    SealedFile file(path);
    // The load has to come first, since it is what marks the file as unopenable for the save.
    EXPECT_EQ(file.load().status, SealedFile::Status::unreadable);
    ASSERT_TRUE(file.save("[]"));
    const auto aside = filesStartingWith(home.dataDirectory(), "history.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readText(aside[0]), foreign);
    EXPECT_EQ(DataCrypto::decrypt(test::readText(path)), "[]");
    EXPECT_EQ(test::fileMode(path), 0600);

    // Later saves replace only what this run wrote.
    ASSERT_TRUE(file.save("[1]"));
    // A second copy would mean that the mark had outlived the first save and that a good file was
    // being moved away.
    EXPECT_EQ(filesStartingWith(home.dataDirectory(), "history.json.unreadable-").size(), 1u);
}

TEST_F(CryptoTest, UndecodableFileIsKeptAsideAndMissingFileIsNot) {
    DataCrypto::setDataKeyForTesting(rangeBytes(0, 32));
    const std::string path = home.dataFile("digest.json");
    test::writeText(path, R"({"date":5})");
    SealedFile file(path);
    // The status is ok because the bytes could be read; whether they decode into a store's data is
    // not known at this level.
    EXPECT_EQ(file.load().status, SealedFile::Status::ok);
    file.markUnusable();  // what the store does when decoding fails
    ASSERT_TRUE(file.save("{}"));
    const auto aside = filesStartingWith(home.dataDirectory(), "digest.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readText(aside[0]), R"({"date":5})");

    // With no file on disk there is nothing to preserve, so this first save must not leave a copy
    // aside.
    SealedFile fresh(home.dataFile("profile.json"));
    EXPECT_EQ(fresh.load().status, SealedFile::Status::missing);
    ASSERT_TRUE(fresh.save("{}"));
    EXPECT_TRUE(filesStartingWith(home.dataDirectory(), "profile.json.unreadable-").empty());
}

TEST_F(CryptoTest, SaveIntoUnwritablePlaceFails) {
    DataCrypto::setDataKeyForTesting(rangeBytes(0, 32));
    // A regular file stands where a folder is needed, so the save fails whatever rights the test
    // runs with; mode bits would not stop root.
    test::writeText(home.root() + "/blocker", "x");
    SealedFile file(home.root() + "/blocker/history.json");
    std::string error;
    EXPECT_FALSE(file.save("[]", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quillon
