#pragma once
// JSON over nlohmann::json with strict decoding, 2001-epoch dates and stable writing.
//
// Decoding rules: a required field must be present with exactly its type (a bool is not
// a number, an integer field rejects 7.5 and values out of range; 7.0 is accepted as 7);
// an optional field may be missing or null; an unknown enumeration value fails.
// Failures throw DecodeError; stores catch it at their boundary.
#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/Date.h"
#include "base/JsonFwd.h"
#include "base/Uuid.h"

namespace quillon {

namespace json {

// Parses text; nothing when it is not JSON.
std::optional<Json> parse(std::string_view text);

// Compact text, keys sorted, non-ASCII and "/" written as they are.
std::string writeCompact(const Json& value);
// Pretty text: two-space indent, " : " between key and value, keys sorted, "/" unescaped.
std::string writePretty(const Json& value);

// Field access. `key` names the field in error messages.
const Json& requireObject(const Json& j, std::string_view what = "document");
const Json& requireArray(const Json& j, std::string_view what = "document");
const Json& requireField(const Json& obj, std::string_view key);
// Present and not null.
bool hasValue(const Json& obj, std::string_view key);

// Value conversions (the value itself, not a field of an object).
std::string asString(const Json& v, std::string_view what);
bool asBool(const Json& v, std::string_view what);
std::int64_t asInt64(const Json& v, std::string_view what);
std::int32_t asInt32(const Json& v, std::string_view what);
double asDouble(const Json& v, std::string_view what);  // any JSON number, not a bool
Date asDate(const Json& v, std::string_view what);
Uuid asUuid(const Json& v, std::string_view what);
// Integer in [lo, hi]; 7.0 counts as 7, 7.5 and out-of-range values fail.
std::int64_t asIntInRange(const Json& v, std::int64_t lo, std::int64_t hi, std::string_view what);

// Required fields of an object.
std::string requireString(const Json& obj, std::string_view key);
bool requireBool(const Json& obj, std::string_view key);
std::int64_t requireInt64(const Json& obj, std::string_view key);
std::int32_t requireInt32(const Json& obj, std::string_view key);
double requireDouble(const Json& obj, std::string_view key);
Date requireDate(const Json& obj, std::string_view key);
Uuid requireUuid(const Json& obj, std::string_view key);
std::vector<std::string> requireStringArray(const Json& obj, std::string_view key);

// Optional fields: missing or null give nothing; a present value of the wrong type fails.
std::optional<std::string> optionalString(const Json& obj, std::string_view key);
std::optional<bool> optionalBool(const Json& obj, std::string_view key);
std::optional<std::int64_t> optionalInt64(const Json& obj, std::string_view key);
std::optional<std::int32_t> optionalInt32(const Json& obj, std::string_view key);
std::optional<double> optionalDouble(const Json& obj, std::string_view key);
std::optional<Date> optionalDate(const Json& obj, std::string_view key);
std::optional<Uuid> optionalUuid(const Json& obj, std::string_view key);
std::optional<std::vector<std::string>> optionalStringArray(const Json& obj, std::string_view key);

// Enumerations stored as text: an unknown value fails.
template <typename E>
E asEnum(const Json& v, const std::vector<std::pair<std::string_view, E>>& table, std::string_view what) {
    const std::string s = asString(v, what);
    for (const auto& [name, value] : table)
        if (name == s) return value;
    throw DecodeError(std::string(what) + ": unknown value \"" + s + "\"");
}
template <typename E>
std::string_view enumName(E value, const std::vector<std::pair<std::string_view, E>>& table) {
    for (const auto& [name, v] : table)
        if (v == value) return name;
    return {};
}

// Writing helpers.
inline Json fromDate(Date d) {
    return Json(d.sinceReference);
}
inline Json fromUuid(const Uuid& u) {
    return Json(u.text());
}

}  // namespace json
}  // namespace quillon
