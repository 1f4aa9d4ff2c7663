#pragma once
// A temporary home with a fixed data key, fresh shared stores, and a dictionary store whose
// file writes and keep-aside renames a test can make fail.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Files.h"
#include "base/Json.h"
#include "storage/ConfigStore.h"
#include "storage/DataCrypto.h"
#include "storage/LearningEventStore.h"
#include "support/TempHome.h"
#include "termmemory/DictionaryStore.h"

namespace quillon::test {

class DictionaryStoreFixture : public TempHomeTest {
protected:
    static std::string dataKey() { return std::string(32, '\x5a'); }

    void SetUp() override {
        DataCrypto::setDataKeyForTesting(dataKey());
        resetShared();
        // Most tests start after the one-time preset reduction; the pack tests opt back in.
        home.preferences().setBoolean(std::string(DictionaryStore::kPresetReductionDefaultsKey), true);
    }
    void TearDown() override {
        resetShared();
        DataCrypto::resetDataKeyForTesting();
    }
    static void resetShared() {
        DictionaryStore::resetSharedForTesting();
        LearningEventStore::resetSharedForTesting();
        ConfigStore::resetSharedForTesting();
    }

    DictionaryStore::Environment environment() {
        auto env = DictionaryStore::Environment::system();
        auto writer = env.fileOps.writeAtomic;
        env.fileOps.writeAtomic = [this, writer](const std::string& path, std::string_view bytes, std::string* error) {
            if (failWrites) {
                if (error) *error = "simulated failure";
                return false;
            }
            ++writeCount;
            return writer(path, bytes, error);
        };
        auto keepAside = env.keepAside;
        env.keepAside = [this, keepAside](const std::string& path) -> std::optional<std::string> {
            if (failKeepAside) return std::nullopt;
            return keepAside(path);
        };
        return env;
    }
    std::unique_ptr<DictionaryStore> makeStore() { return std::make_unique<DictionaryStore>(environment()); }

    std::string dictionaryPath() const { return home.dataFile("dictionary.json"); }
    // The file's raw bytes ("" when missing).
    std::string fileBytes() const { return readText(dictionaryPath()); }
    // The file opened and parsed.
    Json fileJson() const {
        std::string bytes = fileBytes();
        if (DataCrypto::isEncrypted(bytes)) bytes = DataCrypto::decrypt(bytes).value_or("");
        return json::parse(bytes).value_or(Json());
    }
    // Writes plain bytes sealed with the test key.
    void writeSealed(const std::string& plain) {
        writeText(dictionaryPath(), DataCrypto::sealWithKey(dataKey(), std::string(12, '\x01'), plain).value());
    }
    // The words' terms in order.
    static std::vector<std::string> terms(const DictionaryStore& store) {
        std::vector<std::string> out;
        for (const auto& w : store.words.get()) out.push_back(w.term);
        return out;
    }
    // A word of a preset pack as older files hold it: term and pack only.
    static Hotword presetWord(const std::string& term, const std::string& pack) {
        Hotword h;
        h.id = Uuid::random();
        h.term = term;
        h.pack = pack;
        return h;
    }
    const Hotword* find(const DictionaryStore& store, std::string_view term) {
        for (const auto& w : store.words.get())
            if (w.term == term) return &w;
        return nullptr;
    }

    bool failWrites = false;
    bool failKeepAside = false;
    int writeCount = 0;
};

}  // namespace quillon::test
