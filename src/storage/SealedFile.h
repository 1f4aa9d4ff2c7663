#pragma once
// The load and save pattern every sealed store shares.
//
//   SealedFile file(dataFilePath("history.json"));
//   State state = file.loadState(State{}, decode, merge);   // decode throws on a bad document
//   if (file.mergePending()) file.saveLogged(encode(state)); // an earlier locked run was merged
//   ...
//   file.saveLogged(encode(state));                          // after every change
//
// A present file that could not be read, opened or decoded is renamed aside
// ("<name>.unreadable-<UTC stamp>") before the first save replaces it, so nothing the user
// wrote is silently overwritten. A sealed file that cannot be opened only because the data
// key is unavailable now (keyring locked, no Secret Service) is locked instead: it is left
// alone, and this run's state goes to the side file "<name>.locked-run.json" (plain, 0600),
// which the next load with the key hands back for the store to merge by its own rule. The save
// that first writes the merged state notes both files' digests beside them
// ("<name>.locked-run.merged.json") before writing the sealed file, and removes the side file
// and the note after; a load that finds the note still naming both files as they are knows the
// save ended between the two, and removes the side file instead of merging its counts twice.
// A merge written plain (no usable key) is sealed by a later start-up before any store loads:
// start-up sealing names the sealed bytes in the note before they replace the plain ones, so
// the note still names the file. A merge whose note cannot be written is not saved: the side
// file stays for a later save to merge.
// Saves are atomic and 0600; when sealing is not possible the plain JSON is written (the next
// start-up seals it). Every failed save leaves one log line naming the file and the error.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Json.h"

namespace quillon {

class SealedFile {
public:
    enum class Status { missing, unreadable, locked, ok };
    struct Loaded {
        Status status = Status::missing;
        std::string plain;                     // the JSON bytes when ok
        std::optional<std::string> lockedRun;  // the JSON an earlier locked run left in the side file
    };

    explicit SealedFile(std::string path);
    const std::string& path() const { return path_; }
    // "<path>.locked-run.json".
    const std::string& lockedRunPath() const { return lockedRunPath_; }
    // "<path>.locked-run.merged.json": the note of a merge whose side file is not yet removed.
    const std::string& mergeNotePath() const { return mergeNotePath_; }

    // The steps of a save that writes a merged locked run, in order, and the step of start-up
    // sealing that moves a note on to the sealed bytes before they replace the plain file.
    // Tests end the process at one of them to see that the next load counts the locked run once.
    enum class MergeStep { noted, fileWritten, lockedRunRemoved, noteCarriedForward };
    static void setMergeStepHookForTesting(std::function<void(MergeStep)> hook);

    // Start-up sealing: seals every listed file that is still plain (DataCrypto's rules) and
    // keeps a merge note beside it true for the sealed bytes.
    static void sealPlainFiles(const std::vector<std::string>& paths);

    // Removes temporary files an interrupted save left behind, reads the file and opens it
    // when sealed, and reads the side file of an earlier locked run. A present file that
    // cannot be read or opened (damaged, foreign key) reports unreadable and is marked unusable.
    Loaded load();
    // The caller could not decode what load() returned: keep the file aside before saving.
    void markUnusable() { unusable_ = true; }
    bool isUnusable() const { return unusable_; }
    // The sealed file is waiting for its key: saves go to the side file.
    bool isLocked() const { return locked_; }
    // A locked run's side file was handed back by load() and is removed by the next good save.
    bool mergePending() const { return mergedLockedRunDigest_.has_value() && !locked_; }

    // load() with decoding: the decoded file (or `empty`), with the decoded side file of an
    // earlier locked run merged into it by `merge(State& sealed, State&& lockedRun)`.
    // `decode(const Json&)` throws on a document it cannot take. A side file that cannot be
    // decoded is kept aside at once.
    template <typename State, typename Decode, typename Merge>
    State loadState(State empty, Decode decode, Merge merge);

    // Locked: writes the plain JSON to the side file. Otherwise: keeps an unusable file
    // aside, seals (plain when sealing fails), writes atomically and then removes a merged
    // side file. False, with one log line, when nothing could be written.
    [[nodiscard]] bool save(std::string_view plainJson, std::string* error = nullptr);
    [[nodiscard]] bool saveJson(const Json& document);
    // For stores whose operations report nothing: the log line is the whole report.
    void saveLogged(const Json& document);

private:
    template <typename State, typename Decode>
    static std::optional<State> decodeText(const std::string& text, Decode& decode);
    void keepLockedRunAside();
    bool writeFile(std::string_view plainJson, std::string* error);
    // True when a merge note names the side file and the file as they are now: the side
    // file's entries are in the file already. Removes the side file then, and the note once it
    // is no longer needed.
    bool lockedRunAlreadyMerged();
    // Writes the note that the file with `fileDigest` holds the merged locked run. False, with
    // `error`, when it could not be written.
    bool noteMerge(const std::string& fileDigest, std::string* error);
    // Before start-up sealing replaces the plain file: a note naming it is rewritten to name the
    // sealed bytes as well. False when that note could not be rewritten (the file stays plain).
    bool carryMergeNoteForward(std::string_view plainBytes, std::string_view sealedBytes);
    // After the sealed file holds the merged locked run: removes the side file, then the note.
    void removeMergedLockedRun();

    std::string path_;
    std::string lockedRunPath_;
    std::string mergeNotePath_;
    bool unusable_ = false;
    bool locked_ = false;
    // The digest of the side file whose entries this run's state holds; each save notes it
    // until the side file is gone.
    std::optional<std::string> mergedLockedRunDigest_;
};

template <typename State, typename Decode>
std::optional<State> SealedFile::decodeText(const std::string& text, Decode& decode) {
    try {
        const auto doc = json::parse(text);
        if (!doc) return std::nullopt;
        return State(decode(*doc));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <typename State, typename Decode, typename Merge>
State SealedFile::loadState(State empty, Decode decode, Merge merge) {
    auto loaded = load();
    State state = std::move(empty);
    if (loaded.status == Status::ok) {
        if (auto decoded = decodeText<State>(loaded.plain, decode))
            state = std::move(*decoded);
        else
            markUnusable();  // start empty; the next save keeps the undecodable file aside
    }
    if (loaded.lockedRun) {
        if (auto lockedRun = decodeText<State>(*loaded.lockedRun, decode))
            merge(state, std::move(*lockedRun));
        else
            keepLockedRunAside();
    }
    return state;
}

// The common merge of a locked run's list: its items replace the sealed items with the same
// key and the others are added after the sealed ones; `combine(sealedItem, lockedItem)`
// decides a key found in both.
template <typename T, typename Key, typename Combine>
void mergeByKey(std::vector<T>& sealed, std::vector<T>&& lockedRun, Key key, Combine combine) {
    for (auto& item : lockedRun) {
        auto match = std::find_if(sealed.begin(), sealed.end(), [&](const T& s) { return key(s) == key(item); });
        if (match != sealed.end())
            combine(*match, std::move(item));
        else
            sealed.push_back(std::move(item));
    }
}

}  // namespace quillon
