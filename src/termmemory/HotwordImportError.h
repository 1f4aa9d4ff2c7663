#pragma once
// Why a hotword file gave nothing to import; its description is what the hotwords page tells
// the user, with what to do about it.
#include <cstddef>
#include <optional>
#include <string_view>

namespace quillon {

enum class HotwordImportError {
    unreadable,            // the file cannot be opened or read (gone, no permission, an I/O error)
    damaged,               // no readable archive, a member that does not unpack, a part not well-formed
    notRegularFile,        // a device, a pipe or a folder (or a link to one)
    tooLarge,              // a text file or a workbook part larger than the import reads
    workbookTooLarge,      // a workbook file larger than any workbook of hotwords
    workbookTooManyParts,  // a workbook archive of more entries, or a larger directory, than any workbook of hotwords
    tooComplex,            // markup the parser is not asked to take: too many attributes or too long a tag
    tooManyNames,          // a workbook part using more distinct element and attribute names than the parser takes
    unsupportedEncoding,   // a text file that is text in no encoding read, a workbook part not in UTF-8 or UTF-16
    damagedUtf8,           // a text file in UTF-8 but for a few damaged characters (or in another encoding whose
                           // first lines happen to read as UTF-8)
};

// The user's Chinese message for the kind.
std::string_view description(HotwordImportError error);

// A file refused, and where when the fault has a place the user can go and mend.
struct HotwordImportFailure {
    HotwordImportError kind;
    // With damagedUtf8: the first line holding a damaged character, counted from 1 as editors
    // count lines.
    std::optional<std::size_t> damagedUtf8Line = std::nullopt;

    bool operator==(const HotwordImportFailure&) const = default;
};

}  // namespace quillon
