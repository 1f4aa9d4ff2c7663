#pragma once
// Lenient readers for the backend's answers: a member of the wrong type reads as absent,
// where the stored-file decoders of base/Json.h would reject the document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/JsonFwd.h"

namespace quillon::backend_json {

// The text parsed as JSON when it is an object.
std::optional<Json> parseObject(std::string_view text);
// The member is the boolean true.
bool isTrue(const Json& object, std::string_view key);
// The member when it is a string.
std::optional<std::string> stringMember(const Json& object, std::string_view key);
// The member when it is a whole number (7.0 counts as 7); clamped to the 64-bit range.
std::optional<std::int64_t> integerMember(const Json& object, std::string_view key);
// "error"."code" when "error" is an object whose "code" is a string.
std::optional<std::string> envelopeCode(const Json& object);

}  // namespace quillon::backend_json
