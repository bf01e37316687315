#pragma once

// The one reading of whole numbers in texts, for the app, the server and the world check alike:
// a feature's value, a typed amount, a number in a world file. Blanks (ASCII space, tab, line
// breaks) around it are allowed, and one leading sign; anything else, or a number outside the
// asked width, is not a number.

#include <cstdint>
#include <optional>
#include <string_view>

namespace fb {

constexpr bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view TrimAsciiSpace(std::string_view s);

std::optional<std::int32_t> ParseWhole32(std::string_view s);
std::optional<std::int64_t> ParseWhole64(std::string_view s);

// A key as the server writes it in paths and codes: decimal digits only, no sign, no blanks,
// no leading zero, within 32 bits and not negative.
std::optional<std::int32_t> ParseKey(std::string_view s);

} // namespace fb
