#pragma once
// A private home with fresh shared stores for the page models: the history seeded from
// entries the test gives, the configuration and the dictionary store of the term-memory
// tests (a fixed data key, writes that can be made to fail).
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/ConfigStore.h"
#include "storage/HistoryEntry.h"
#include "storage/HistoryStore.h"
#include "support/ScopedTimeZone.h"
#include "termmemory/DictionaryStoreFixture.h"

namespace quillon::test {

class PageFixture : public DictionaryStoreFixture {
protected:
    void SetUp() override {
        DictionaryStoreFixture::SetUp();
        HistoryStore::resetSharedForTesting();
    }
    void TearDown() override {
        HistoryStore::resetSharedForTesting();
        DictionaryStoreFixture::TearDown();
    }

    // Local wall-clock time in the current TZ as a stored date.
    static Date localDate(int year, int month, int day, int hour, int minute) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_isdst = -1;
        return Date::fromUnixSeconds(static_cast<double>(std::mktime(&tm)));
    }
    static HistoryEntry dictation(const std::string& text, Date date, std::string app = "微信") {
        HistoryEntry e;
        e.id = Uuid::random();
        e.date = date;
        e.raw = text;
        e.text = text;
        e.app = std::move(app);
        e.duration = 3.5;
        e.kind = HistoryKind::dictation;
        return e;
    }
    static HistoryEntry quickAnswer(const std::string& question, const std::string& answer, Date date) {
        HistoryEntry e = dictation(answer, date, "快问快答");
        e.raw = question;
        e.kind = HistoryKind::quickQA;
        return e;
    }
    // Writes the history file (plain JSON, newest first as the store keeps it) and makes the
    // shared history store read it.
    std::shared_ptr<HistoryStore> seedHistory(const std::vector<HistoryEntry>& entries) {
        writeText(home.dataFile("history.json"), encodeHistoryText(entries));
        HistoryStore::resetSharedForTesting();
        return HistoryStore::sharedPtr();
    }
};

}  // namespace quillon::test
