/*
 * Reads members out of a backend answer once parseObject has accepted it, turning a missing or
 * mistyped member into nothing or false so that callers need no type checks of their own.
 */
#include "backend/BackendJson.h"
#include "base/Json.h"

#include <cmath>
#include <limits>

namespace quillon::backend_json {

std::optional<Json> parseObject(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

bool isTrue(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> stringMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> integerMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    // Unsigned numbers are tested first because is_number_integer is true for them too, and
    // reading one above the signed maximum as int64 would wrap to a negative value.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        // Both bounds sit just inside the 64-bit limits of about 9.22e18, since casting a double
        // outside the target range is undefined: 1e19 becomes the maximum, while 7.5 was already
        // refused above.
        if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::string> envelopeCode(const Json& object) {
    const auto it = object.find("error");
    if (it == object.end() || !it->is_object()) return std::nullopt;
    return stringMember(*it, "code");
}

}  // namespace quillon::backend_json
