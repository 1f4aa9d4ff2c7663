#pragma once
// Reads the cells of column A of a workbook's first sheet in-process: only the two members
// "xl/sharedStrings.xml" and "xl/worksheets/sheet1.xml" are decompressed, into memory, with a
// running size cap (the sizes in the archive's headers are not trusted), and both are read with
// an XML parser. Nothing is unpacked to disk and no other program runs.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillon::XlsxColumnReader {

// The most one member may unpack to; a member that grows past it refuses the workbook.
inline constexpr std::size_t kMaxMemberBytes = 8 * 1024 * 1024;

// The raw texts of the column-A cells of "xl/worksheets/sheet1.xml", in document order:
// shared strings resolved, inline and rich text joined, numbers as written. Empty cells and
// cells that can be no term (ImportedRows::fits) add nothing, and reading stops at the bounds
// of ImportedRows. Nothing when the file is no readable archive, a member is too large or is not
// well-formed XML; a workbook without shared strings or without the sheet gives what it has.
// Failures are logged.
std::optional<std::vector<std::string>> readColumnA(const std::string& path);

}  // namespace quillon::XlsxColumnReader
