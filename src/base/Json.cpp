/*
 * Converts JSON values into checked C++ types, and times and JSON values into text. Decoding works
 * in layers: a field function finds the value by key, then hands it with that key to a conversion
 * that checks its type. Violations in either layer throw DecodeError through fail(), with the key
 * at the front of the message, whereas parse() answers malformed text with nothing. No state is
 * kept between calls.
 */
#include "base/Json.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace quillon {

Date Date::fromWall(WallTime t) {
    // Anything finer than a microsecond is cut off here; 1.5 s becomes 1500000 and then 1.5.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    return fromUnixSeconds(static_cast<double>(micros) / 1e6);
}

Date Date::now() {
    return fromWall(Clock::shared().wallNow());
}

WallTime Date::toWall() const {
    // Rounded, not truncated: seconds held as a double can land just under the intended
    // microsecond, such as 1000000.9999 for 1000001, and truncating would lose one.
    const double micros = std::round(unixSeconds() * 1e6);
    return WallTime{std::chrono::microseconds{static_cast<std::int64_t>(micros)}};
}

std::string iso8601(WallTime t) {
    // Floor keeps times before 1970 in their own second: half a second before the epoch gives
    // 1969-12-31T23:59:59Z, not 1970-01-01T00:00:00Z.
    const std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

namespace json {

namespace {

// Being noreturn, it lets callers such as asIntInRange end in a failure without a return value. A
// message reads like "name: missing".
[[noreturn]] void fail(std::string_view what, std::string_view problem) {
    throw DecodeError(std::string(what) + ": " + std::string(problem));
}

// Apple-style pretty printing: two spaces, " : " after keys, sorted keys (nlohmann's
// object map is ordered), non-ASCII and "/" as they are.
void writePrettyTo(std::string& out, const Json& v, int depth) {
    // `indent` is for the children, `closing` for this value's own end bracket: at depth 1 they
    // are four and two spaces. The opening bracket gets none, because the caller has already
    // written what precedes it on the line.
    const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
    const std::string closing(static_cast<std::size_t>(depth) * 2, ' ');
    if (v.is_object()) {
        if (v.empty()) {
            // An empty container keeps a blank line between its brackets; the array branch does
            // the same.
            out += "{\n\n" + closing + "}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ",\n";
            first = false;
            // Wrapping the key in a Json value gets it quoted and escaped like any other string.
            out += indent + Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace) + " : ";
            writePrettyTo(out, it.value(), depth + 1);
        }
        out += "\n" + closing + "}";
    } else if (v.is_array()) {
        if (v.empty()) {
            out += "[\n\n" + closing + "]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ",\n";
            first = false;
            out += indent;
            writePrettyTo(out, e, depth + 1);
        }
        out += "\n" + closing + "]";
    } else {
        // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would
        // throw.
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace

std::optional<Json> parse(std::string_view text) {
    // The final false turns parse exceptions off, so an error yields a discarded value. The text
    // "null" is valid JSON and gives a null value, not nothing.
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::string writeCompact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string writePretty(const Json& value) {
    std::string out;
    writePrettyTo(out, value, 0);
    return out;
}

const Json& requireObject(const Json& j, std::string_view what) {
    if (!j.is_object()) fail(what, "expected an object");
    return j;
}

const Json& requireArray(const Json& j, std::string_view what) {
    if (!j.is_array()) fail(what, "expected an array");
    return j;
}

// The reference points into `obj`, so it must not outlive it. A null field counts as present here;
// the conversion that follows is what rejects it.
const Json& requireField(const Json& obj, std::string_view key) {
    if (!obj.is_object()) fail(key, "container is not an object");
    auto it = obj.find(key);
    if (it == obj.end()) fail(key, "missing");
    return *it;
}

bool hasValue(const Json& obj, std::string_view key) {
    // Does not throw on a non-object, so a caller that must tell that from a missing field checks
    // for itself, as optionalStringArray does.
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    return it != obj.end() && !it->is_null();
}

std::string asString(const Json& v, std::string_view what) {
    if (!v.is_string()) fail(what, "expected a string");
    return v.get<std::string>();
}

bool asBool(const Json& v, std::string_view what) {
    if (!v.is_boolean()) fail(what, "expected a boolean");
    return v.get<bool>();
}

std::int64_t asIntInRange(const Json& v, std::int64_t lo, std::int64_t hi, std::string_view what) {
    if (v.is_number_integer()) {
        // The parser stores non-negative integers as unsigned. They are compared with the signed
        // maximum before any cast, or 18446744073709551615 would turn into -1 and could pass as in
        // range.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
                static_cast<std::int64_t>(u) > hi || static_cast<std::int64_t>(u) < lo)
                fail(what, "integer out of range");
            return static_cast<std::int64_t>(u);
        }
        const auto i = v.get<std::int64_t>();
        if (i < lo || i > hi) fail(what, "integer out of range");
        return i;
    }
    // Exponent forms arrive here too: 1e3 is stored as a float and comes out as 1000.
    if (v.is_number_float()) {
        // For the full 64-bit range, `hi` rounds up to 2^63 as a double, so comparing with `hi`
        // alone would let 2^63 through to a cast that cannot hold it; the explicit edge tests stop
        // it.
        const double d = v.get<double>();
        // A whole number written with a fraction part ("7.0") is still that integer.
        if (!std::isfinite(d) || std::trunc(d) != d) fail(what, "expected an integer");
        // Both 64-bit edges count as outside: an integer literal that did not fit was read
        // as a float, and -9223372036854775809 rounds to exactly -2^63.
        if (d < static_cast<double>(lo) || d > static_cast<double>(hi) || d >= 9.2233720368547758e18 ||
            d <= -9.2233720368547758e18)
            fail(what, "integer out of range");
        // By now `d` is whole and strictly within the 64-bit edges, so the cast is exact.
        return static_cast<std::int64_t>(d);
    }
    fail(what, "expected an integer");
}

std::int64_t asInt64(const Json& v, std::string_view what) {
    return asIntInRange(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), what);
}

std::int32_t asInt32(const Json& v, std::string_view what) {
    // The range check comes before the narrowing: 2147483648 fails instead of wrapping to a
    // negative number.
    return static_cast<std::int32_t>(
        asIntInRange(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), what));
}

double asDouble(const Json& v, std::string_view what) {
    // Integers pass as well and are converted; beyond 2^53 the result may be rounded.
    if (!v.is_number()) fail(what, "expected a number");
    return v.get<double>();
}

Date asDate(const Json& v, std::string_view what) {
    const double d = asDouble(v, what);
    // JSON text has no spelling for infinity or NaN, but a Json value built in memory can hold
    // them.
    if (!std::isfinite(d)) fail(what, "date is not finite");
    return Date{d};
}

Uuid asUuid(const Json& v, std::string_view what) {
    // A value that is not a string already fails inside asString; the check below is for strings
    // that do not parse.
    auto u = Uuid::parse(asString(v, what));
    if (!u) fail(what, "not a UUID");
    return *u;
}

std::string requireString(const Json& obj, std::string_view key) {
    // The key serves twice, to find the field and to name it in errors; the functions below follow
    // the same pattern.
    return asString(requireField(obj, key), key);
}
bool requireBool(const Json& obj, std::string_view key) {
    return asBool(requireField(obj, key), key);
}
std::int64_t requireInt64(const Json& obj, std::string_view key) {
    return asInt64(requireField(obj, key), key);
}
std::int32_t requireInt32(const Json& obj, std::string_view key) {
    return asInt32(requireField(obj, key), key);
}
double requireDouble(const Json& obj, std::string_view key) {
    return asDouble(requireField(obj, key), key);
}
Date requireDate(const Json& obj, std::string_view key) {
    return asDate(requireField(obj, key), key);
}
Uuid requireUuid(const Json& obj, std::string_view key) {
    return asUuid(requireField(obj, key), key);
}

std::vector<std::string> requireStringArray(const Json& obj, std::string_view key) {
    const Json& a = requireArray(requireField(obj, key), key);
    std::vector<std::string> out;
    out.reserve(a.size());
    // One element of the wrong type fails the whole array, and the error names the array's key,
    // not the position.
    for (const auto& e : a) out.push_back(asString(e, key));
    return out;
}

namespace {
// The result type follows from `convert`, which runs only on a present, non-null value. With
// asInt64, {"n": null} gives nothing and {"n": "x"} throws. A container that is not an object
// throws too, so a wrongly shaped document is not mistaken for one with the field left out.
template <typename F>
auto optionalField(const Json& obj, std::string_view key, F convert)
    -> std::optional<decltype(convert(std::declval<const Json&>(), key))> {
    if (!obj.is_object()) fail(key, "container is not an object");
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    return convert(*it, key);
}
}  // namespace

std::optional<std::string> optionalString(const Json& obj, std::string_view key) {
    return optionalField(obj, key, asString);
}
std::optional<bool> optionalBool(const Json& obj, std::string_view key) {
    return optionalField(obj, key, asBool);
}
std::optional<std::int64_t> optionalInt64(const Json& obj, std::string_view key) {
    return optionalField(obj, key, asInt64);
}
std::optional<std::int32_t> optionalInt32(const Json& obj, std::string_view key) {
    return optionalField(obj, key, asInt32);
}
std::optional<double> optionalDouble(const Json& obj, std::string_view key) {
    return optionalField(obj, key, asDouble);
}
std::optional<Date> optionalDate(const Json& obj, std::string_view key) {
    return optionalField(obj, key, asDate);
}
std::optional<Uuid> optionalUuid(const Json& obj, std::string_view key) {
    return optionalField(obj, key, asUuid);
}
std::optional<std::vector<std::string>> optionalStringArray(const Json& obj, std::string_view key) {
    // optionalField does not fit, since requireStringArray takes the object and key rather than
    // the value. hasValue is false for a non-object as well as for a missing or null field, so the
    // two are told apart here.
    if (!hasValue(obj, key)) {
        if (!obj.is_object()) fail(key, "container is not an object");
        return std::nullopt;
    }
    return requireStringArray(obj, key);
}

}  // namespace json
}  // namespace quillon
