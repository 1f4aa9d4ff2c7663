/*
 * Folds text to NFC keys and classifies a text's leading scalar through ICU.
 */
#include "termmemory/TermMemoryText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>

#include "base/Text.h"

namespace quillon::termtext {
std::string nfcKey(std::string_view s) {
    return text::isNfc(s) ? std::string(s) : text::nfc(s);
}

std::string trimmedKey(std::string_view s) {
    std::string trimmed = text::trim(s);
    return text::isNfc(trimmed) ? trimmed : text::nfc(trimmed);
}

bool startsWithSpaceOrPunctuation(std::string_view s) {
    if (s.empty()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    // ICU indexes with int32_t; only the first scalar is read, so capping the length loses
    // nothing.
    const int32_t length = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    // Ill-formed UTF-8 decodes to a negative value, which counts as neither space nor punctuation.
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return true;
    return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0;
}

}  // namespace quillon::termtext
