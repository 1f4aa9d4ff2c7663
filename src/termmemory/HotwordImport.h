#pragma once
// Hotwords imported from a file the user picked: column A of a workbook's first sheet, or the
// first field of each line of a text file, up to a comma or a tab. Runs synchronously on the
// caller's thread (the page calls it on a worker). What one file yields, and the work it takes,
// is bounded (ImportedRows, XlsxColumnReader) and linear in its bytes; a file that cannot be
// read, is damaged, runs into a bound or is in no encoding read gives an error whose description
// tells the user why (and a log line). A file that was read gives the hotwords it holds, which
// may be none.
#include <cstddef>
#include <string>
#include <vector>

#include "base/Result.h"
#include "termmemory/HotwordImportError.h"
#include "termmemory/ImportedRows.h"

namespace quillon::HotwordImport {

// A text file larger than this is refused: it is held whole while it is decoded. Only this
// much (and one byte more) is ever read, whatever the file's size claims.
inline constexpr std::size_t kMaxTextFileBytes = 8 * 1024 * 1024;

struct Imported {
    std::vector<std::string> terms;
    // Lines left out because they can be no term: longer than a term can be, or holding too long
    // a run of combining marks.
    ImportedRows::LeftOut leftOut;
    // The bound that left a new hotword of the file out, if one did: `terms` are the hotwords
    // read up to there.
    ImportedRows::Limit cut = ImportedRows::Limit::none;
};

// The candidate hotwords of an "xlsx", "csv" or "txt" file (extension in any case), one per
// row, in file order, cleaned and without duplicates; empty for any other extension.
Result<Imported, HotwordImportFailure> importHotwords(const std::string& path);

// The hotwords of the column-A cells of the workbook, as ImportedRows cleans them.
Result<ImportedRows, HotwordImportError> readXLSXColumnA(const std::string& path);
// The hotwords of the first fields of the lines of a text file, as ImportedRows cleans them,
// the file decoded as ImportEncoding::decodeTextFile says (unsupportedEncoding when the bytes
// are text in none of its encodings, damagedUtf8 with the first line holding damage when they
// are UTF-8 but for a few damaged characters). Only a regular file is read (a device or a pipe
// is notRegularFile), and never more than kMaxTextFileBytes of it (tooLarge).
Result<ImportedRows, HotwordImportFailure> readDelimitedText(const std::string& path);
// Each line of the rows without control characters and byte-order marks, trimmed; blank lines,
// the template's header and note rows and repeats dropped; order kept; at most
// ImportedRows::kMaxRows.
std::vector<std::string> cleanRows(const std::vector<std::string>& rows);

}  // namespace quillon::HotwordImport
