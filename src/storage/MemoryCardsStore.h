#pragma once
// The user's memory cards ("memcards.json", sealed): project cards the memory job keeps up
// to date, plus decisions, to-dos and dismissed project names kept as loaded.
// Main thread; background code uses replaceProjectsOnMain.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/JsonFwd.h"
#include "base/Observable.h"
#include "base/SharedInstance.h"
#include "base/Uuid.h"
#include "storage/DataDirectory.h"
#include "storage/SealedFile.h"

namespace quillon {

struct MemoProject {
    Uuid id;           // kept across refreshes while the name stays the same
    std::string name;  // key for matching and dismissing
    std::string status;
    std::string next;
    std::optional<SyncMeta> sync;

    static MemoProject fromJson(const Json& j);  // throws DecodeError
    Json toJson() const;
    bool operator==(const MemoProject&) const = default;
};

struct MemoTodo {
    Uuid id;
    std::string text;
    bool done = false;
    std::string ts;
    std::optional<SyncMeta> sync;

    static MemoTodo fromJson(const Json& j);  // throws DecodeError
    Json toJson() const;
    bool operator==(const MemoTodo&) const = default;
};

class MemoryCardsStore : public SharedInstance<MemoryCardsStore>,
                         public std::enable_shared_from_this<MemoryCardsStore> {
public:
    static constexpr std::size_t kMaxProjects = 3;

    explicit MemoryCardsStore(std::string path);

    static std::shared_ptr<MemoryCardsStore> makeShared();

    Published<std::vector<std::string>, MemoryCardsStore> decisions;
    Published<std::vector<MemoTodo>, MemoryCardsStore> todos;
    Published<std::vector<MemoProject>, MemoryCardsStore> projects;
    // Names the user does not want as cards (not published). Main thread.
    const std::set<std::string>& dismissedProjects() const { return dismissed_; }

    const std::string& filePath() const { return file_.path(); }

    // Merges the summarised cards (dismissed names dropped, at most three kept, identifiers
    // kept by name), stamps them, publishes and saves. No usable card: nothing changes.
    void replaceProjects(const std::vector<MemoProject>& cards);
    // Any thread: schedules replaceProjects on the main queue and returns.
    void replaceProjectsOnMain(std::vector<MemoProject> cards);
    // Writes the whole state; a failure is logged by the file. Main thread.
    void save();

    // What the file holds.
    struct State {
        std::vector<std::string> decisions;
        std::vector<MemoTodo> todos;
        std::vector<MemoProject> projects;
        std::set<std::string> dismissed;
    };
    static State decodeState(const Json& doc);  // throws DecodeError
    // The newer set of project cards wins; decisions, to-dos (by id) and dismissed names
    // of both are kept.
    static void mergeLockedRun(State& sealed, State&& lockedRun);

private:
    SealedFile file_;
    std::set<std::string> dismissed_;
};

}  // namespace quillon
