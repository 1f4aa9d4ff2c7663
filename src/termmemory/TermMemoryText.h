#pragma once
// Text keys the term memory compares and orders by. Two texts are the same term text when
// their NFC forms are equal, and byte order of UTF-8 NFC forms is the order of their scalar
// values, so the NFC form serves as both hash key and sort key.
#include <string>
#include <string_view>

namespace quillon::termtext {

// The NFC form; text that is already NFC (the usual case) is copied without a round trip
// through UTF-16.
std::string nfcKey(std::string_view s);
// The trimmed text's NFC form.
std::string trimmedKey(std::string_view s);
// True when the first scalar of `s` is White_Space or of a punctuation category (P*).
bool startsWithSpaceOrPunctuation(std::string_view s);

}  // namespace quillon::termtext
