#pragma once
// Hotwords imported from a file the user picked: column A of a workbook's first sheet, or the
// first comma-separated field of each line of a text file. Runs synchronously on the caller's
// thread (the page calls it on a worker); never fails loudly: an unreadable file or part gives
// fewer or no rows (and a log line). What one file yields is bounded (ImportedRows).
#include <cstddef>
#include <string>
#include <vector>

namespace quillon::HotwordImport {

// A text file larger than this is refused: it is held whole while it is decoded.
inline constexpr std::size_t kMaxTextFileBytes = 8 * 1024 * 1024;

// The candidate hotwords of an "xlsx", "csv" or "txt" file (extension in any case), one per
// row, in file order, cleaned and without duplicates; empty for any other extension.
std::vector<std::string> importHotwords(const std::string& path);

// The raw column-A cell texts of the workbook; empty when it cannot be read safely.
std::vector<std::string> readXLSXColumnA(const std::string& path);
// The raw first fields of the non-empty lines of a text file in UTF-8 (a byte-order mark is
// dropped), else GB18030, else Latin-1.
std::vector<std::string> readDelimitedText(const std::string& path);
// Trimmed; blank rows, the template's header and note rows and repeats dropped; order kept.
std::vector<std::string> cleanRows(const std::vector<std::string>& rows);

}  // namespace quillon::HotwordImport
