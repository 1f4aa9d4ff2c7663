#pragma once
// The log of corrections the term memory accepted ("learning_events.json", sealed), newest
// first, and the check whether a correction was ignored or rejected before. Guarded by its
// own lock: any thread.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/JsonFwd.h"
#include "base/Date.h"
#include "base/SharedInstance.h"
#include "base/Uuid.h"
#include "storage/DictionaryLearningResult.h"
#include "storage/SealedFile.h"

namespace quillon {

struct LearningEvent {
    Uuid id;
    std::string wrong;
    std::string correct;
    std::string source;  // "external_edit" or "explicit_history_correction"
    bool createdTerm = false;
    bool addedWrongForm = false;
    std::string status;  // "accepted"; "ignored" and "rejected" come only from older files
    Date date;

    static LearningEvent fromJson(const Json& j);  // throws DecodeError
    Json toJson() const;
    bool operator==(const LearningEvent&) const = default;
};

// Trims white space, line breaks and the learning punctuation (，。！？、；：,.!?;:"'“”‘’（）()[]【】<>《》)
// from both ends of a learned form.
std::string trimLearningForm(std::string_view s);

class LearningEventStore : public SharedInstance<LearningEventStore> {
public:
    static constexpr std::size_t kMaxEvents = 500;

    explicit LearningEventStore(std::string path);

    static std::shared_ptr<LearningEventStore> makeShared();

    const std::string& filePath() const { return file_.path(); }

    // Inserts an "accepted" event at the front, keeps the newest 500 and writes the file,
    // all under the lock.
    void record(const DictionaryLearningResult& result);
    // True when an "ignored" or "rejected" event holds exactly this pair (both trimmed first).
    bool isSuppressed(std::string_view wrong, std::string_view correct) const;
    // A copy of the events, newest first.
    std::vector<LearningEvent> events() const;

    static std::vector<LearningEvent> decodeEvents(const Json& doc);  // throws DecodeError
    // A locked run's events join by id (its version wins), newest first.
    static void mergeLockedRun(std::vector<LearningEvent>& sealed, std::vector<LearningEvent>&& lockedRun);

private:
    // Under the lock: writes every event; a failure is logged by the file.
    void save();

    mutable std::mutex lock_;
    std::vector<LearningEvent> events_;
    SealedFile file_;
};

}  // namespace quillon
