#include "termmemory/TermMemoryText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>

#include "base/Text.h"

namespace quillon::termtext {
namespace {

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Already NFC, as nearly all stored text is.
bool isNfc(std::string_view s) {
    if (isAscii(s)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status) && s.size() < INT32_MAX) {
        const UBool done = n->isNormalizedUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), status);
        return U_SUCCESS(status) && done;
    }
    return false;
}

}  // namespace

std::string nfcKey(std::string_view s) { return isNfc(s) ? std::string(s) : text::nfc(s); }

std::string trimmedKey(std::string_view s) {
    std::string trimmed = text::trim(s);
    return isNfc(trimmed) ? trimmed : text::nfc(trimmed);
}

bool startsWithSpaceOrPunctuation(std::string_view s) {
    if (s.empty()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return true;
    return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0;
}

}  // namespace quillon::termtext
