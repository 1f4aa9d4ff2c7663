#include "storage/SealedFile.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"

namespace quillon {

SealedFile::SealedFile(std::string path) : path_(std::move(path)) {}

SealedFile::Loaded SealedFile::load() {
    auto file = files::readFile(path_);
    switch (file.status) {
        case files::ReadStatus::missing: return {Status::missing, {}};
        case files::ReadStatus::unreadable: unusable_ = true; return {Status::unreadable, {}};
        case files::ReadStatus::ok: break;
    }
    if (!DataCrypto::isEncrypted(file.bytes)) return {Status::ok, std::move(file.bytes)};
    auto plain = DataCrypto::decrypt(file.bytes);
    if (!plain) {
        unusable_ = true;
        return {Status::unreadable, {}};
    }
    return {Status::ok, std::move(*plain)};
}

bool SealedFile::save(std::string_view plainJson, std::string* error) {
    ensureDataDirectory();
    if (unusable_) {
        // What could not be read may still be the user's only copy: move it out of the way
        // rather than write over it.
        if (files::exists(path_) && !files::keepAside(path_, Clock::shared().wallNow())) {
            if (error) *error = "无法保留无法读取的旧文件 " + path_;
            return false;
        }
        unusable_ = false;
    }
    const auto sealed = DataCrypto::encrypt(plainJson);
    return files::writeFileAtomic(path_, sealed ? std::string_view(*sealed) : plainJson, error);
}

}  // namespace quillon
