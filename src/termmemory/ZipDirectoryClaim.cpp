#include "termmemory/ZipDirectoryClaim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace quillon {

namespace {

// The zip format's end records, as libzip looks for them.
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kLocatorBytes = 20;
// How much of the end of the file libzip reads to look for them: a comment's greatest length
// (it counts 65,536, one more than a comment can have), the record and a ZIP64 locator before
// it. The window must be libzip's to the byte: a record at the start of libzip's window reads
// as ZIP64 when the 20 bytes before it are a locator, and a window one byte shorter would see
// the same record without its locator, as a classic one.
constexpr std::size_t kWindowBytes = 65'536 + kEndRecordBytes + kLocatorBytes;
constexpr std::size_t kZip64RecordBytes = 56;
constexpr std::string_view kEndMagic = "PK\x05\x06";
constexpr std::string_view kLocatorMagic = "PK\x06\x07";
constexpr std::string_view kZip64Magic = "PK\x06\x06";

// The little-endian field of `width` bytes at `at`.
std::uint64_t field(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// `length` bytes of `fd` from `offset` on; nothing on an error or at the end of the file.
std::optional<std::string> readAt(int fd, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t done = 0; done < length;) {
        const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace

std::optional<ZipDirectoryClaim> ZipDirectoryClaim::of(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size < 0) return std::nullopt;
    ZipDirectoryClaim claim;
    claim.fileBytes = static_cast<std::uint64_t>(status.st_size);
    const std::size_t tailBytes = static_cast<std::size_t>(std::min<std::uint64_t>(claim.fileBytes, kWindowBytes));
    const std::uint64_t tailAt = claim.fileBytes - tailBytes;
    const auto tail = readAt(fd, tailAt, tailBytes);
    if (!tail) return std::nullopt;
    for (std::size_t at = tail->find(kEndMagic); at != std::string::npos && at + kEndRecordBytes <= tail->size();
         at = tail->find(kEndMagic, at + 1)) {
        const std::string_view record = std::string_view(*tail).substr(at, kEndRecordBytes);
        std::uint64_t entries = field(record, 10, 2);
        std::uint64_t size = field(record, 12, 4);
        std::uint64_t offset = field(record, 16, 4);
        if (at >= kLocatorBytes && tail->compare(at - kLocatorBytes, kLocatorMagic.size(), kLocatorMagic) == 0) {
            // The ZIP64 form: the counts are in the record the locator points at, which libzip
            // takes instead, wherever it is.
            const std::uint64_t recordAt = field(*tail, at - kLocatorBytes + 8, 8);
            if (recordAt > claim.fileBytes || claim.fileBytes - recordAt < kZip64RecordBytes) continue;
            const auto zip64 = readAt(fd, recordAt, kZip64RecordBytes);
            if (!zip64) return std::nullopt;
            if (!zip64->starts_with(kZip64Magic)) continue;
            entries = field(*zip64, 32, 8);
            size = field(*zip64, 40, 8);
            offset = field(*zip64, 48, 8);
        } else if (field(record, 4, 4) != 0 || field(record, 8, 2) != entries) {
            continue;  // another disk's, which libzip turns down
        }
        // A directory that would not end before its end record is turned down too.
        if (offset + size < offset || offset + size > tailAt + at) continue;
        ++claim.endRecords;
        claim.entries = std::max(claim.entries, entries);
        claim.directoryBytes = std::max(claim.directoryBytes, size);
    }
    return claim;
}

}  // namespace quillon
