#pragma once
// Reads the cells of column A of a workbook's first sheet in-process: only the two members
// "xl/sharedStrings.xml" and "xl/worksheets/sheet1.xml" are decompressed, into memory, with a
// running size cap (the sizes in the archive's headers are not trusted), and both are read with
// an XML parser whose work and memory are bounded too (XmlPartParser). Nothing is unpacked to
// disk and no other program runs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Result.h"
#include "termmemory/HotwordImportError.h"
#include "termmemory/ImportedRows.h"

namespace quillon::XlsxColumnReader {

// The most one member may unpack to; a member that grows past it refuses the workbook.
inline constexpr std::size_t kMaxMemberBytes = 8 * 1024 * 1024;
// A workbook of hotwords is a few dozen members in some kilobytes (the two members read compress
// to a few megabytes at most, stored they take 16 MB), and even a workbook of hundreds of sheets
// with pictures stays well within these. An archive past them is refused before libzip reads its
// directory (ZipDirectoryClaim): that reading alone took seconds for a million empty entries.
// The directory bound caps the entries too, each taking 46 bytes at least, however the count is
// written.
inline constexpr std::uint64_t kMaxArchiveBytes = 64 * 1024 * 1024;
inline constexpr std::uint64_t kMaxArchiveEntries = 10'000;
inline constexpr std::uint64_t kMaxDirectoryBytes = 1024 * 1024;

// The hotwords of the column-A cells of "xl/worksheets/sheet1.xml", in document order: shared
// strings resolved, inline and rich text joined, numbers as written, Excel's "_xHHHH_" escapes
// decoded, each cell cut into lines and cleaned as ImportedRows says. Empty cells add nothing,
// lines longer than ImportedRows::kMaxLineBytes are only counted, and reading stops at the
// bounds of ImportedRows. The work is linear in the members' bytes: a shared string is cut and
// cleaned once however many cells use it. unreadable when the file cannot be opened,
// workbookTooLarge when the archive is larger than kMaxArchiveBytes, workbookTooManyParts when
// it says it has more entries or a larger directory than the bounds above (or libzip finds more
// entries), damaged when it is no readable archive (or has more than one end record), a member
// does not unpack or is not well-formed XML (a second declaration among the faults),
// notRegularFile, tooLarge (a member past kMaxMemberBytes), unsupportedEncoding (a member in
// neither UTF-8 nor UTF-16), tooComplex or tooManyNames (past the parser's bounds); a workbook
// without shared strings or without the sheet gives what it has. Failures are logged.
Result<ImportedRows, HotwordImportError> readColumnA(const std::string& path);

}  // namespace quillon::XlsxColumnReader
