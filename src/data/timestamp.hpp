#pragma once

#include "data/errors.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fb {

// A point in time as the server writes it (ISO 8601), kept at full precision: whole seconds
// since 1970-01-01T00:00:00Z plus the fractional-second digits exactly as received, however
// many there are. Comparison is by instant, so "12:00:00+02:00" equals "10:00:00Z" and
// ".5" equals ".500".
//
// A default-constructed Timestamp is absent: the earliest time, below every real one.
class Timestamp {
public:
    Timestamp() = default;

    // Accepts a date and a time joined by 'T' (or 't' or a space), extended (2024-05-01T10:20:30)
    // or basic (20240501T102030) format, seconds optional, a fraction of any length after '.'
    // or ',', and an optional zone: 'Z', +hh:mm, +hhmm or +hh (or '-'). Without a zone the
    // time is taken as UTC. Throws ParseError on anything else.
    static Timestamp parse(std::string_view text);
    static std::optional<Timestamp> tryParse(std::string_view text);

    // fractionDigits: decimal digits only (may be empty); throws ParseError otherwise.
    static Timestamp fromEpochSeconds(std::int64_t seconds, std::string_view fractionDigits = {});

    bool present() const { return present_; }
    bool absent() const { return !present_; }
    std::int64_t epochSeconds() const { return seconds_; }
    const std::string& fractionDigits() const { return fraction_; }

    // ISO 8601 in UTC with the fraction digits it was read with, e.g.
    // "2024-05-01T08:20:30.1234567890Z". Absent: empty text.
    std::string toString() const;

    friend std::weak_ordering operator<=>(const Timestamp& a, const Timestamp& b);
    friend bool operator==(const Timestamp& a, const Timestamp& b) {
        return (a <=> b) == std::weak_ordering::equivalent;
    }

private:
    bool present_ = false;
    std::int64_t seconds_ = 0;
    std::string fraction_;
};

} // namespace fb
