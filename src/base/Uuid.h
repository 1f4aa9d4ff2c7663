#pragma once
// 128-bit UUIDs: parsed in any case, written in upper case, compared as values.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Parses the 8-4-4-4-12 hexadecimal form in any case; nothing for other text.
    static std::optional<Uuid> parse(std::string_view text);
    // A random (version 4) UUID from the system's secure random source.
    static Uuid random();
    // Upper-case 8-4-4-4-12 text.
    std::string text() const;

    auto operator<=>(const Uuid&) const = default;
    bool operator==(const Uuid&) const = default;
};

}  // namespace quillon
