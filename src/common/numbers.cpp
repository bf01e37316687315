/*
 * Reads decimal whole numbers strictly: the text left after trimming must be one number that fits
 * the width, otherwise the result is empty. ParseKey narrows the allowed spelling first, then uses
 * the same parser.
 */
#include "common/numbers.hpp"

#include <charconv>
#include <system_error>

namespace fb {

std::string_view TrimAsciiSpace(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsAsciiSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

namespace {

template <typename Int> std::optional<Int> parseWhole(std::string_view s) {
    s = TrimAsciiSpace(s);
    // from_chars takes '-' itself but not '+'; after a '+' no second sign may follow.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-')
            return std::nullopt;
    }
    if (s.empty())
        return std::nullopt;
    Int out = 0;
    // Parsing stops at the first non-digit, so "12a" leaves end at 'a'; 2147483648 in 32 bits sets
    // ec instead.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 10);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return out;
}

} // namespace

std::optional<std::int32_t> ParseWhole32(std::string_view s) {
    return parseWhole<std::int32_t>(s);
}

std::optional<std::int64_t> ParseWhole64(std::string_view s) {
    return parseWhole<std::int64_t>(s);
}

std::optional<std::int32_t> ParseKey(std::string_view s) {
    // A lone "0" is a key, "007" is not.
    if (s.empty() || (s.size() > 1 && s.front() == '0'))
        return std::nullopt;
    // Rejects the signs and blanks ParseWhole32 would accept, leaving only overflow to fail there.
    for (char c : s)
        if (c < '0' || c > '9')
            return std::nullopt;
    return ParseWhole32(s);
}

} // namespace fb
