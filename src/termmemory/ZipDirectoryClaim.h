#pragma once
// How large a zip archive says its central directory is, read from the end of the file before
// libzip opens it. libzip reads the whole directory first (and may check each entry's local
// header too), whatever the caller then reads: an archive of a million empty entries kept it
// busy for seconds and took hundreds of megabytes. What the end records claim lets the reader
// refuse such an archive having read only its last 64 KiB.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quillon {

struct ZipDirectoryClaim {
    std::uint64_t fileBytes = 0;
    // The most entries, and the largest directory, that any end record libzip could take claims
    // (all zero when there is none, and libzip will find no archive).
    std::uint64_t entries = 0;
    std::uint64_t directoryBytes = 0;
    // How many end records libzip could take. An archive has one; with more libzip checks every
    // entry of each of their directories against its local header to choose one.
    std::size_t endRecords = 0;

    // What the archive open on `fd` (a regular file) claims; nothing when the file cannot be
    // read. libzip takes each end-of-central-directory record in the last 64 KiB (and 42 bytes)
    // for a candidate, reading the ZIP64 record instead where a locator precedes it, so each of
    // them counts here too: one whose directory could not lie before it is no candidate to
    // libzip and is passed over. An entry count is only a claim (libzip reads on past a count
    // written modulo 65,536 while the directory has bytes), so both numbers matter.
    static std::optional<ZipDirectoryClaim> of(int fd);
};

}  // namespace quillon
