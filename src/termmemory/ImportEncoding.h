#pragma once
// The character encodings a hotword file may come in, decoded to UTF-8 before anything reads
// it. A text file is read in the first encoding in which its bytes are text; a workbook part is
// UTF-8 or UTF-16, the only encodings the workbook format allows, and reaches the XML parser as
// UTF-8 whatever it was written in, so that the parser never converts anything itself (its
// conversions bypass the bounds on its work, see XlsxColumnReader).
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "termmemory/HotwordImportError.h"

namespace quillon::ImportEncoding {

// The text of a text file's bytes, in UTF-8 without a byte-order mark: UTF-16 when the file
// starts with its byte-order mark (little- or big-endian), else UTF-8 when the bytes are UTF-8,
// else GB18030 when they decode in it, else Latin-1 when they are Latin-1 text (no byte from
// 0x80 to 0x9F, no UTF-8 character of three or four bytes). unsupportedEncoding when they are
// none of these or decode to a NUL, which no text holds (UTF-16 without a mark, UTF-32, a binary
// file); other control characters are left in for the reader to deal with. Bytes that are UTF-8
// but for a few damaged characters (a character cut short, a stray byte) are never read in
// another encoding: they are damagedUtf8, with the first line that holds damage.
Result<std::string, HotwordImportFailure> decodeTextFile(std::string_view bytes);

// The XML document of a workbook part as UTF-8, without its byte-order mark and without its
// XML declaration (the one place that names an encoding). The encoding is taken from the
// byte-order mark, else from the first two bytes ("<" in UTF-16), else it is UTF-8 and the
// declaration must say so if it names one. unsupportedEncoding for a declaration that names
// any other encoding (UTF-7, ISO-8859-1, ...), for bytes that are not in the encoding found
// (GBK without a declaration) and for a document in a wider one (UTF-32: it decodes with NULs);
// damaged for a declaration that does not end, a second declaration or a document that does not
// start with markup.
Result<std::string, HotwordImportError> xmlPartAsUtf8(std::string bytes);

}  // namespace quillon::ImportEncoding
