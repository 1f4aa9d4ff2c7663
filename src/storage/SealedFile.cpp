#include "storage/SealedFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "storage/AppLog.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"
#include "storage/HmacSHA256.h"

namespace quillon {

namespace {

std::function<void(SealedFile::MergeStep)>& mergeStepHook() {
    static std::function<void(SealedFile::MergeStep)> hook;
    return hook;
}

void reachedMergeStep(SealedFile::MergeStep step) {
    if (const auto& hook = mergeStepHook()) hook(step);
}

// What a merge note says: the digest of the side file it merged and of the file that holds the
// merge. Start-up sealing replaces a plain file by sealed bytes, and names both in the note:
// the sealed bytes as the file, the plain bytes they replace as the unsealed file.
struct MergeNote {
    std::string lockedRun;
    std::string file;
    std::optional<std::string> unsealedFile;

    bool namesFile(const std::string& digest) const { return file == digest || unsealedFile == digest; }
};

// The note; nothing when it cannot be read as a note.
std::optional<MergeNote> readMergeNote(const std::string& path) {
    const auto read = files::readFile(path);
    if (!read.ok()) return std::nullopt;
    const auto note = json::parse(read.bytes);
    if (!note || !note->is_object()) return std::nullopt;
    const auto lockedRun = note->find("locked_run_sha256");
    const auto file = note->find("file_sha256");
    if (lockedRun == note->end() || file == note->end() || !lockedRun->is_string() || !file->is_string())
        return std::nullopt;
    MergeNote out{lockedRun->get<std::string>(), file->get<std::string>(), std::nullopt};
    const auto unsealed = note->find("unsealed_file_sha256");
    if (unsealed != note->end() && unsealed->is_string()) out.unsealedFile = unsealed->get<std::string>();
    return out;
}

bool writeMergeNote(const std::string& path, const MergeNote& note, std::string* error) {
    Json doc = {{"locked_run_sha256", note.lockedRun}, {"file_sha256", note.file}};
    if (note.unsealedFile) doc["unsealed_file_sha256"] = *note.unsealedFile;
    return files::writeFileAtomic(path, json::writeCompact(doc), error);
}

// Removes `path`; a file that stays is logged as `what`. True when it is gone.
bool removeOrLog(const std::string& path, const char* what) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    AppLog::write(std::string("[storage] ") + what + "=FAIL file=" + path + " error=" + std::strerror(errno));
    return false;
}

// The digest of the file's bytes; nothing when it cannot be read.
std::optional<std::string> digestOf(const std::string& path) {
    const auto read = files::readFile(path);
    if (!read.ok()) return std::nullopt;
    return sha256Hex(read.bytes);
}

}  // namespace

SealedFile::SealedFile(std::string path)
    : path_(std::move(path)),
      lockedRunPath_(path_ + ".locked-run.json"),
      mergeNotePath_(path_ + ".locked-run.merged.json") {}

void SealedFile::setMergeStepHookForTesting(std::function<void(MergeStep)> hook) {
    mergeStepHook() = std::move(hook);
}

SealedFile::Loaded SealedFile::load() {
    files::removeStaleTemporaries(path_);
    files::removeStaleTemporaries(lockedRunPath_);
    files::removeStaleTemporaries(mergeNotePath_);
    locked_ = false;
    mergedLockedRunDigest_.reset();
    const bool lockedRunMerged = lockedRunAlreadyMerged();

    Loaded loaded;
    auto file = files::readFile(path_);
    switch (file.status) {
        case files::ReadStatus::missing: loaded.status = Status::missing; break;
        case files::ReadStatus::unreadable:
            unusable_ = true;
            loaded.status = Status::unreadable;
            break;
        case files::ReadStatus::ok:
            if (!DataCrypto::isEncrypted(file.bytes)) {
                loaded = {Status::ok, std::move(file.bytes), std::nullopt};
            } else if (auto plain = DataCrypto::decrypt(file.bytes)) {
                loaded = {Status::ok, std::move(*plain), std::nullopt};
            } else if (DataCrypto::isKeyLocked()) {
                // The key may come back with the next start: this file is the user's data.
                locked_ = true;
                loaded.status = Status::locked;
            } else {
                unusable_ = true;  // damaged, or sealed under a key that is gone
                loaded.status = Status::unreadable;
            }
            break;
    }

    if (lockedRunMerged) return loaded;
    auto side = files::readFile(lockedRunPath_);
    if (side.ok()) {
        mergedLockedRunDigest_ = sha256Hex(side.bytes);
        loaded.lockedRun = std::move(side.bytes);
    } else if (side.status == files::ReadStatus::unreadable) {
        keepLockedRunAside();
    }
    return loaded;
}

bool SealedFile::lockedRunAlreadyMerged() {
    if (!files::exists(mergeNotePath_)) return false;
    const auto note = readMergeNote(mergeNotePath_);
    const auto lockedRunDigest = digestOf(lockedRunPath_);
    const auto fileDigest = digestOf(path_);
    const bool merged =
        note && lockedRunDigest && fileDigest && note->lockedRun == *lockedRunDigest && note->namesFile(*fileDigest);
    if (merged) {
        AppLog::write("[storage] locked_run_already_merged file=" + lockedRunPath_);
        if (!removeOrLog(lockedRunPath_, "locked_run_remove")) {
            // Still there: the note stays, and this run's saves keep it true.
            mergedLockedRunDigest_ = *lockedRunDigest;
            return true;
        }
    }
    // Otherwise the save it notes never wrote the file, or the side file is gone or was
    // rewritten by a locked run since: the note says nothing any more.
    removeOrLog(mergeNotePath_, "merge_note_remove");
    return merged;
}

bool SealedFile::noteMerge(const std::string& fileDigest, std::string* error) {
    std::string reason;
    if (!writeMergeNote(mergeNotePath_, {*mergedLockedRunDigest_, fileDigest, std::nullopt}, &reason)) {
        if (error) *error = "cannot note the merge of " + lockedRunPath_ + ": " + reason;
        return false;
    }
    reachedMergeStep(MergeStep::noted);
    return true;
}

bool SealedFile::carryMergeNoteForward(std::string_view plainBytes, std::string_view sealedBytes) {
    if (!files::exists(mergeNotePath_)) return true;
    auto note = readMergeNote(mergeNotePath_);
    const auto plainDigest = sha256Hex(plainBytes);
    // A note about other bytes says nothing; the store's load removes it.
    if (!note || !note->namesFile(plainDigest)) return true;
    // Until the sealed bytes are in place the plain ones are what the note must name.
    note->file = sha256Hex(sealedBytes);
    note->unsealedFile = plainDigest;
    std::string error;
    if (writeMergeNote(mergeNotePath_, *note, &error)) {
        reachedMergeStep(MergeStep::noteCarriedForward);
        return true;
    }
    // Sealed bytes the note does not name would make the next load count the side file again.
    AppLog::write("[crypto] startup_sealing=FAIL file=" + path_ +
                  " error=cannot carry the merge note forward: " + error);
    return false;
}

void SealedFile::sealPlainFiles(const std::vector<std::string>& paths) {
    DataCrypto::encryptPlaintextFiles(paths,
                                      [](const std::string& path, std::string_view plain, std::string_view sealed) {
                                          return SealedFile(path).carryMergeNoteForward(plain, sealed);
                                      });
}

void SealedFile::removeMergedLockedRun() {
    // A side file that stays keeps its note beside it, and the next save notes its own file.
    if (!removeOrLog(lockedRunPath_, "locked_run_remove")) return;
    reachedMergeStep(MergeStep::lockedRunRemoved);
    mergedLockedRunDigest_.reset();
    removeOrLog(mergeNotePath_, "merge_note_remove");
}

void SealedFile::keepLockedRunAside() {
    mergedLockedRunDigest_.reset();
    if (const auto aside = files::keepAside(lockedRunPath_, Clock::shared().wallNow()))
        AppLog::write("[storage] locked_run_unusable file=" + lockedRunPath_ + " kept_aside=" + *aside);
    else
        AppLog::write("[storage] locked_run_unusable file=" + lockedRunPath_ +
                      " kept_aside=FAIL error=" + std::strerror(errno));
}

bool SealedFile::writeFile(std::string_view plainJson, std::string* error) {
    ensureDataDirectory();
    if (locked_) {
        // The side file is rewritten with what this locked run keeps, none of which is in the
        // sealed file: a note about its earlier bytes no longer applies.
        mergedLockedRunDigest_.reset();
        return files::writeFileAtomic(lockedRunPath_, plainJson, error);
    }
    const auto sealed = DataCrypto::encrypt(plainJson);
    const std::string_view bytes = sealed ? std::string_view(*sealed) : plainJson;
    // The file and the side file cannot go in one step: the note tells the next load which
    // of the two states a save cut off between them left. Without it the side file would be
    // counted again, so the merge waits, side file kept, for a save that can write the note.
    if (mergedLockedRunDigest_ && !noteMerge(sha256Hex(bytes), error)) return false;
    if (unusable_) {
        // What could not be read may still be the user's only copy: move it out of the way
        // rather than write over it.
        if (files::exists(path_) && !files::keepAside(path_, Clock::shared().wallNow())) {
            if (error) *error = "cannot keep the unreadable file aside: " + std::string(std::strerror(errno));
            return false;
        }
        unusable_ = false;
    }
    if (!files::writeFileAtomic(path_, bytes, error)) return false;
    if (mergedLockedRunDigest_) {
        reachedMergeStep(MergeStep::fileWritten);
        removeMergedLockedRun();
    }
    return true;
}

bool SealedFile::save(std::string_view plainJson, std::string* error) {
    std::string reason;
    if (writeFile(plainJson, &reason)) return true;
    AppLog::write("[storage] store_write=FAIL file=" + (locked_ ? lockedRunPath_ : path_) + " error=" + reason);
    if (error) *error = std::move(reason);
    return false;
}

bool SealedFile::saveJson(const Json& document) {
    std::string bytes;
    try {
        bytes = json::writeCompact(document);
    } catch (const std::exception& e) {
        AppLog::write("[storage] store_write=FAIL file=" + path_ + " error=encode: " + e.what());
        return false;
    }
    return save(bytes);
}

void SealedFile::saveLogged(const Json& document) {
    // The failure is in the log; the store keeps its state as changed.
    static_cast<void>(saveJson(document));
}

}  // namespace quillon
