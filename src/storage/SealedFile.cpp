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

namespace quillon {

SealedFile::SealedFile(std::string path) : path_(std::move(path)), lockedRunPath_(path_ + ".locked-run.json") {}

SealedFile::Loaded SealedFile::load() {
    files::removeStaleTemporaries(path_);
    files::removeStaleTemporaries(lockedRunPath_);
    locked_ = false;
    mergePending_ = false;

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

    auto side = files::readFile(lockedRunPath_);
    if (side.ok()) {
        loaded.lockedRun = std::move(side.bytes);
        mergePending_ = !locked_;
    } else if (side.status == files::ReadStatus::unreadable) {
        keepLockedRunAside();
    }
    return loaded;
}

void SealedFile::keepLockedRunAside() {
    mergePending_ = false;
    if (const auto aside = files::keepAside(lockedRunPath_, Clock::shared().wallNow()))
        AppLog::write("[storage] locked_run_unusable file=" + lockedRunPath_ + " kept_aside=" + *aside);
    else
        AppLog::write("[storage] locked_run_unusable file=" + lockedRunPath_ +
                      " kept_aside=FAIL error=" + std::strerror(errno));
}

bool SealedFile::writeFile(std::string_view plainJson, std::string* error) {
    ensureDataDirectory();
    if (locked_) return files::writeFileAtomic(lockedRunPath_, plainJson, error);
    if (unusable_) {
        // What could not be read may still be the user's only copy: move it out of the way
        // rather than write over it.
        if (files::exists(path_) && !files::keepAside(path_, Clock::shared().wallNow())) {
            if (error) *error = "cannot keep the unreadable file aside: " + std::string(std::strerror(errno));
            return false;
        }
        unusable_ = false;
    }
    const auto sealed = DataCrypto::encrypt(plainJson);
    if (!files::writeFileAtomic(path_, sealed ? std::string_view(*sealed) : plainJson, error)) return false;
    if (mergePending_) {
        // The locked run's entries are in the sealed file now.
        if (::unlink(lockedRunPath_.c_str()) != 0 && errno != ENOENT)
            AppLog::write("[storage] locked_run_remove=FAIL file=" + lockedRunPath_ + " error=" + std::strerror(errno));
        mergePending_ = false;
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
