#pragma once
// Why a hotword file gave nothing to import. Every kind but `unreadable` is a bound the file
// ran into; its description is what the hotwords page tells the user.
#include <string_view>

namespace quillon {

enum class HotwordImportError {
    unreadable,           // missing, no readable archive, not well-formed: a file without hotwords
    notRegularFile,       // a device, a pipe or a folder (or a link to one)
    tooLarge,             // a text file or a workbook part larger than the import reads
    tooComplex,           // markup the parser is not asked to take: too many attributes or too long a tag
    unsupportedEncoding,  // a text file that is text in no encoding read, a workbook part not in UTF-8 or UTF-16
};

// The user's Chinese message for the kind; "" for unreadable, which reads as an empty file.
std::string_view description(HotwordImportError error);

}  // namespace quillon
