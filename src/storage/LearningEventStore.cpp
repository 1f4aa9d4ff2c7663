/*
 * Keeps a log of learned corrections in memory and rewrites the whole sealed file after each new
 * one. One mutex guards the list: record changes and saves it under the lock, while isSuppressed
 * and events read it under the same lock. Recorded events are marked accepted, so a correction can
 * be suppressed only by events that came from the file. The trimming helper works on UTF-8 and
 * gives isSuppressed the bare forms it looks up.
 */
#include "storage/LearningEventStore.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "base/Json.h"
#include "storage/DataDirectory.h"

namespace quillon {
namespace {

bool isLearningTrimmed(UChar32 c) {
    static constexpr char32_t kPunctuation[] = {0xFF0C, 0x3002, 0xFF01, 0xFF1F, 0x3001, 0xFF1B, 0xFF1A, U',',
                                                U'.',   U'!',   U'?',   U';',   U':',   U'"',   U'\'',  0x201C,
                                                0x201D, 0x2018, 0x2019, 0xFF08, 0xFF09, U'(',   U')',   U'[',
                                                U']',   0x3010, 0x3011, U'<',   U'>',   0x300A, 0x300B};
    // The ICU macros yield a negative value for malformed UTF-8. Such bytes count as content, so
    // trimming stops at them and leaves them in place.
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return true;
    const auto gc = u_charType(c);
    if (gc == U_SPACE_SEPARATOR || gc == U_LINE_SEPARATOR || gc == U_PARAGRAPH_SEPARATOR) return true;
    return std::find(std::begin(kPunctuation), std::end(kPunctuation), static_cast<char32_t>(c)) !=
           std::end(kPunctuation);
}

}  // namespace

// Moves inwards from both ends one code point at a time, so a multi-byte character is never split.
// For "（Qt）。", 11 bytes long, begin goes to 3 and end goes from 11 through 8 to 5, leaving "Qt".
// Punctuation between kept characters stays, and a string made up only of trimmed characters gives
// an empty result.
std::string trimLearningForm(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(p, next, length, c);
        if (!isLearningTrimmed(c)) break;
        // Advanced only after the character proved trimmable, so begin rests on the first byte of
        // the first kept character.
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        // Passing begin as the lower bound keeps the backward step out of the part already
        // trimmed.
        U8_PREV(p, begin, previous, c);
        if (!isLearningTrimmed(c)) break;
        end = previous;
    }
    return std::string(s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// Every field is required: one that is missing or of the wrong type throws, and decodeEvents then
// gives up the whole list rather than skipping the event.
LearningEvent LearningEvent::fromJson(const Json& j) {
    json::requireObject(j, "learning event");
    LearningEvent e;
    e.id = json::requireUuid(j, "id");
    e.wrong = json::requireString(j, "wrong");
    e.correct = json::requireString(j, "correct");
    e.source = json::requireString(j, "source");
    e.createdTerm = json::requireBool(j, "createdTerm");
    e.addedWrongForm = json::requireBool(j, "addedWrongForm");
    e.status = json::requireString(j, "status");
    e.date = json::requireDate(j, "date");
    return e;
}

Json LearningEvent::toJson() const {
    Json j = Json::object();
    j["id"] = json::fromUuid(id);
    j["wrong"] = wrong;
    j["correct"] = correct;
    j["source"] = source;
    j["createdTerm"] = createdTerm;
    j["addedWrongForm"] = addedWrongForm;
    j["status"] = status;
    j["date"] = json::fromDate(date);
    return j;
}

LearningEventStore::LearningEventStore(std::string path) : file_(std::move(path)) {
    // More than 500 events are kept until the next record trims them.
    events_ = file_.loadState(std::vector<LearningEvent>{}, decodeEvents, mergeLockedRun);
    // save() expects the lock to be held, but during construction no other thread can reach the
    // object yet.
    if (file_.mergePending()) save();
}

std::vector<LearningEvent> LearningEventStore::decodeEvents(const Json& doc) {
    std::vector<LearningEvent> list;
    for (const auto& item : json::requireArray(doc, "learning events")) list.push_back(LearningEvent::fromJson(item));
    return list;
}

void LearningEventStore::mergeLockedRun(std::vector<LearningEvent>& sealed, std::vector<LearningEvent>&& lockedRun) {
    mergeByKey(
        sealed, std::move(lockedRun), [](const LearningEvent& e) { return e.id; },
        [](LearningEvent& kept, LearningEvent&& later) { kept = std::move(later); });
    // Merging by id doesn't keep date order, so the list is sorted again; events with equal dates
    // stay in their merged order.
    std::stable_sort(sealed.begin(), sealed.end(),
                     [](const LearningEvent& a, const LearningEvent& b) { return a.date > b.date; });
}

// Must not take lock_ itself: record calls it with the lock held, and locking a std::mutex twice
// on one thread is undefined behaviour.
void LearningEventStore::save() {
    Json list = Json::array();
    for (const auto& ev : events_) list.push_back(ev.toJson());
    file_.saveLogged(list);
}

std::shared_ptr<LearningEventStore> LearningEventStore::makeShared() {
    return std::make_shared<LearningEventStore>(dataFilePath("learning_events.json"));
}

void LearningEventStore::record(const DictionaryLearningResult& result) {
    std::lock_guard guard(lock_);
    LearningEvent e;
    e.id = Uuid::random();
    e.wrong = result.wrong;
    e.correct = result.correct;
    e.source = std::string(dictionaryLearningSourceName(result.source));
    e.createdTerm = result.createdTerm;
    e.addedWrongForm = result.addedWrongForm;
    e.status = "accepted";
    e.date = result.date;
    events_.insert(events_.begin(), std::move(e));
    // The newest event is at the front, so shrinking cuts the oldest insertions: with 501 events
    // the last one goes.
    if (events_.size() > kMaxEvents) events_.resize(kMaxEvents);
    save();
}

bool LearningEventStore::isSuppressed(std::string_view wrong, std::string_view correct) const {
    // Trimming needs no shared state and is done before locking. Stored forms are compared exactly
    // as they are, including case.
    const std::string w = trimLearningForm(wrong);
    const std::string c = trimLearningForm(correct);
    std::lock_guard guard(lock_);
    return std::any_of(events_.begin(), events_.end(), [&](const LearningEvent& e) {
        return e.wrong == w && e.correct == c && (e.status == "ignored" || e.status == "rejected");
    });
}

std::vector<LearningEvent> LearningEventStore::events() const {
    std::lock_guard guard(lock_);
    // The copy is made while the lock is held, so the caller can read it without locking and won't
    // see later records.
    return events_;
}

}  // namespace quillon
