/*
 * Converts between ISO 8601 text and an instant held as whole UTC seconds plus a string of
 * fraction digits, and orders such instants. tryParse() moves a Cursor once from left to right,
 * letting the next character decide which optional part follows, checks the ranges, then gets the
 * day number from daysFromCivil() and subtracts the zone offset. toString() goes back through
 * civilFromDays() and writes UTC. The fraction stays text throughout, so no digit is rounded away.
 */
#include "data/timestamp.hpp"

#include <cstdio>

namespace fb {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from 1 March, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // Integer division truncates toward zero, so negative years are shifted first to round down:
    // year -1 gives era -1 and year 399 within it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March: 1 March gives 0 and 1 April gives (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the sum is 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t y;
    unsigned m;
    unsigned d;
};

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this
    // gives (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year too
    // many.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Months 0 to 9 counted from March are March to December; 10 and 11 are January and February,
    // which fall in the next calendar year.
    return {y + (m <= 2 ? 1 : 0), m, d};
}

bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, as it indexes the table; tryParse() tests the month before it calls this.
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}
    bool atEnd() const { return i_ == s_.size(); }
    // The '\0' at the end matches no digit, sign or separator, so callers can test for an optional
    // part without checking for the end first.
    char peek() const { return atEnd() ? '\0' : s_[i_]; }
    bool eat(char c) {
        if (peek() != c)
            return false;
        ++i_;
        return true;
    }
    // Exactly n digits.
    bool digits(int n, unsigned& out) {
        if (s_.size() - i_ < static_cast<std::size_t>(n))
            return false;
        unsigned v = 0;
        for (int k = 0; k < n; ++k) {
            const char c = s_[i_ + static_cast<std::size_t>(k)];
            if (!isDigit(c))
                return false;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        // The position moves only after all n digits are read, so a failed call leaves the cursor
        // where it was.
        i_ += static_cast<std::size_t>(n);
        out = v;
        return true;
    }
    std::string_view digitRun() {
        const std::size_t start = i_;
        while (!atEnd() && isDigit(s_[i_]))
            ++i_;
        return s_.substr(start, i_ - start);
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

std::string_view withoutTrailingZeros(std::string_view f) {
    while (!f.empty() && f.back() == '0')
        f.remove_suffix(1);
    return f;
}

// Four digits, or the expanded form this class writes for years outside 0000..9999 (an
// instant just before year 0 in UTC, say): a sign and four to nine digits.
bool readYear(Cursor& c, std::int64_t& year) {
    if (c.peek() != '+' && c.peek() != '-') {
        unsigned plain = 0;
        if (!c.digits(4, plain))
            return false;
        year = plain;
        return true;
    }
    const bool negative = c.peek() == '-';
    c.eat(c.peek());
    const std::string_view digits = c.digitRun();
    // Nine digits at most keep the later arithmetic within 64 bits: a billion years is about
    // 3.2e16 seconds.
    if (digits.size() < 4 || digits.size() > 9)
        return false;
    year = 0;
    for (char ch : digits)
        year = year * 10 + (ch - '0');
    if (negative)
        year = -year;
    return true;
}

} // namespace

std::optional<Timestamp> Timestamp::tryParse(std::string_view text) {
    Cursor c(text);
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    if (!readYear(c, year))
        return std::nullopt;
    // The first hyphen settles the format for the whole date, so mixtures such as 2024-0501 and
    // 202405-01 are refused.
    const bool extendedDate = c.eat('-');
    if (!c.digits(2, month) || (extendedDate && !c.eat('-')) || !c.digits(2, day))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;

    if (!c.eat('T') && !c.eat('t') && !c.eat(' '))
        return std::nullopt;

    unsigned hour = 0, minute = 0, second = 0;
    if (!c.digits(2, hour))
        return std::nullopt;
    const bool extendedTime = c.eat(':');
    if (!c.digits(2, minute))
        return std::nullopt;
    bool haveSeconds = false;
    if (extendedTime) {
        if (c.eat(':')) {
            if (!c.digits(2, second))
                return std::nullopt;
            haveSeconds = true;
        }
    } else if (isDigit(c.peek())) {
        if (!c.digits(2, second))
            return std::nullopt;
        haveSeconds = true;
    }
    std::string_view fraction;
    // A fraction can only follow seconds; in 10:20.5 the dot is left over and the end check below
    // refuses the text.
    if (haveSeconds && (c.eat('.') || c.eat(','))) {
        fraction = c.digitRun();
        if (fraction.empty())
            return std::nullopt;
    }
    // 24:00:00 is the end of the day, the same instant as the next day's midnight.
    const bool endOfDay =
        hour == 24 && minute == 0 && second == 0 && withoutTrailingZeros(fraction).empty();
    // Second 60 is refused as well, so a leap second does not parse.
    if ((hour > 23 && !endOfDay) || minute > 59 || second > 59)
        return std::nullopt;

    std::int64_t offset = 0;
    if (c.eat('Z') || c.eat('z')) {
        // UTC
    } else if (c.peek() == '+' || c.peek() == '-') {
        const bool negative = c.peek() == '-';
        c.eat(c.peek());
        unsigned oh = 0, om = 0;
        if (!c.digits(2, oh))
            return std::nullopt;
        // After a colon the zone minutes are required; without one they are read only if a digit
        // follows, so +05:30, +0530 and +05 all pass.
        if (c.eat(':')) {
            if (!c.digits(2, om))
                return std::nullopt;
        } else if (isDigit(c.peek()) && !c.digits(2, om)) {
            return std::nullopt;
        }
        if (oh > 23 || om > 59)
            return std::nullopt;
        offset = (static_cast<std::int64_t>(oh) * 60 + om) * 60 * (negative ? -1 : 1);
    }
    if (!c.atEnd())
        return std::nullopt;

    Timestamp t;
    t.present_ = true;
    // Local time minus its offset is UTC: 12:00:00+02:00 gives 43200 - 7200 = 36000, which is
    // 10:00:00Z. Hour 24 needs no special case, as 86400 seconds already reach the next midnight.
    t.seconds_ = daysFromCivil(year, month, day) * 86400 + static_cast<std::int64_t>(hour) * 3600 +
                 minute * 60 + second - offset;
    t.fraction_ = std::string(fraction);
    return t;
}

Timestamp Timestamp::parse(std::string_view text) {
    if (auto t = tryParse(text))
        return std::move(*t);
    throw ParseError("not an ISO 8601 date-time: \"" + std::string(text.substr(0, 64)) + "\"");
}

Timestamp Timestamp::fromEpochSeconds(std::int64_t seconds, std::string_view fractionDigits) {
    for (char ch : fractionDigits) {
        if (!isDigit(ch))
            throw ParseError("fraction of a second must be decimal digits");
    }
    Timestamp t;
    t.present_ = true;
    t.seconds_ = seconds;
    t.fraction_ = std::string(fractionDigits);
    return t;
}

std::string Timestamp::toString() const {
    if (!present_)
        return {};
    std::int64_t days = seconds_ / 86400;
    std::int64_t rest = seconds_ % 86400;
    // The remainder of a negative number is negative, so a day is borrowed: -1 becomes day -1 and
    // second 86399, which is 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const Civil civil = civilFromDays(days);
    char buf[64];
    // Years outside 0000..9999 use the expanded form with a sign.
    const char* yearFormat = civil.y >= 0 && civil.y <= 9999 ? "%04lld" : "%+05lld";
    // The width of 5 includes the sign, so year -1 comes out as -0001, with the four digits
    // readYear() asks for.
    int n = std::snprintf(buf, sizeof buf, yearFormat, static_cast<long long>(civil.y));
    std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "-%02u-%02uT%02d:%02d:%02d",
                  civil.m, civil.d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    std::string out(buf);
    if (!fraction_.empty()) {
        out += '.';
        out += fraction_;
    }
    out += 'Z';
    return out;
}

std::weak_ordering operator<=>(const Timestamp& a, const Timestamp& b) {
    if (a.present_ != b.present_)
        return a.present_ ? std::weak_ordering::greater : std::weak_ordering::less;
    if (!a.present_)
        return std::weak_ordering::equivalent;
    if (a.seconds_ != b.seconds_)
        return a.seconds_ < b.seconds_ ? std::weak_ordering::less : std::weak_ordering::greater;
    // Without trailing zeros, comparing the digit strings compares the fractions by value.
    const int cmp = withoutTrailingZeros(a.fraction_).compare(withoutTrailingZeros(b.fraction_));
    // Text order matches numeric order here: "45" sorts before "5" as 0.45 is below 0.5, and the
    // prefix "1" sorts before "15".
    if (cmp == 0)
        return std::weak_ordering::equivalent;
    return cmp < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
}

} // namespace fb
