#pragma once
// The load and save pattern every sealed store shares.
//
//   SealedFile file(dataFilePath("history.json"));
//   auto loaded = file.load();              // missing / unreadable / ok(plain bytes)
//   ... decode; on a decoding failure call file.markUnusable() and start empty ...
//   file.save(json::writeCompact(state));   // keeps an unusable file aside first, then seals
//
// A present file that could not be read, opened or decoded is renamed aside
// ("<name>.unreadable-<UTC stamp>") before the first save replaces it, so nothing the user
// wrote is silently overwritten. Saves are atomic and 0600; when sealing is not possible the
// plain JSON is written (the next start-up seals it).
#include <string>
#include <string_view>

namespace quillon {

class SealedFile {
public:
    enum class Status { missing, unreadable, ok };
    struct Loaded {
        Status status = Status::missing;
        std::string plain;  // the JSON bytes when ok
    };

    explicit SealedFile(std::string path);
    const std::string& path() const { return path_; }

    // Reads the file and opens it when sealed. A present file that cannot be read or opened
    // reports unreadable and is marked unusable.
    Loaded load();
    // The caller could not decode what load() returned: keep the file aside before saving.
    void markUnusable() { unusable_ = true; }
    bool isUnusable() const { return unusable_; }
    // ensureDataDirectory, keep aside when unusable, seal (plain when sealing fails), atomic
    // write. False when the file could not be written (or could not be kept aside first).
    bool save(std::string_view plainJson, std::string* error = nullptr);

private:
    std::string path_;
    bool unusable_ = false;
};

}  // namespace quillon
