/*
 * Checks how Timestamp reads text, compares and writes itself back, using literal times whose UTC
 * values can be worked out by hand. Texts go in through the ts helper or the static factories, and
 * the results are compared with each other, with epoch seconds or with the expected UTC text.
 * Equality and order go by the instant, so offsets and trailing zeros do not matter there, while
 * toString gives UTC and keeps the fraction digits.
 */
#include "data/timestamp.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fb {
namespace {

Timestamp ts(const std::string& s) {
    return Timestamp::parse(s);
}

TEST(Timestamp, SameInstantInEveryFormIsEqual) {
    const Timestamp utc = ts("2024-05-01T10:20:30Z");
    // A text with no zone counts as UTC. With an offset the clock part is local, so 05:50:30-04:30
    // gives 05:50:30 + 4:30 = 10:20:30Z, and 01:20:30+15:00 on 2 May falls back to 1 May.
    const char* forms[] = {
        "2024-05-01T10:20:30",       "2024-05-01 10:20:30Z",     "2024-05-01t10:20:30z",
        "2024-05-01T12:20:30+02:00", "2024-05-01T12:20:30+0200", "2024-05-01T12:20:30+02",
        "2024-05-01T05:50:30-04:30", "2024-05-01T10:20:30.000Z", "2024-05-01T10:20:30,0",
        "20240501T102030Z",          "2024-05-02T01:20:30+15:00"};
    for (const char* f : forms) {
        SCOPED_TRACE(f);
        const Timestamp t = ts(f);
        EXPECT_EQ(t, utc);
        EXPECT_EQ(t.epochSeconds(), utc.epochSeconds());
    }
    // Ties the group to an absolute value, since a shift shared by all the forms would pass the
    // comparisons above. Midnight of that day is 1714521600, and 10:20:30 adds 37230.
    EXPECT_EQ(utc.epochSeconds(), 1714558830);
}

TEST(Timestamp, OffsetsCompareAsInstantsNotAsText) {
    // Later as text, earlier as an instant.
    const Timestamp a = ts("2024-05-01T11:00:00+03:00"); // 08:00Z
    const Timestamp b = ts("2024-05-01T09:00:00Z");
    EXPECT_LT(a, b);
    EXPECT_GT(b, a);
    EXPECT_NE(a, b);
    // Across a day boundary.
    EXPECT_EQ(ts("2024-01-01T01:00:00+02:00"), ts("2023-12-31T23:00:00Z"));
    // Hour 24 is accepted as the end of a day with minutes and seconds at zero; 24:00:01 is among
    // the rejected texts below.
    EXPECT_EQ(ts("2024-04-30T24:00:00Z"), ts("2024-05-01T00:00:00Z"));
}

TEST(Timestamp, FractionKeptBeyondNanoseconds) {
    // The two differ in the tenth digit. Held as whole nanoseconds, both would be 123456789 and
    // compare equal.
    const Timestamp a = ts("2024-05-01T10:20:30.1234567891Z");
    const Timestamp b = ts("2024-05-01T10:20:30.1234567892Z");
    EXPECT_LT(a, b);
    EXPECT_EQ(a.fractionDigits(), "1234567891");
    EXPECT_EQ(a.toString(), "2024-05-01T10:20:30.1234567891Z");
    // Trailing zeros do not change the instant, but the text keeps them.
    const Timestamp c = ts("2024-05-01T10:20:30.5000000000000+00:00");
    EXPECT_EQ(c, ts("2024-05-01T10:20:30.5Z"));
    EXPECT_EQ(c.toString(), "2024-05-01T10:20:30.5000000000000Z");
    EXPECT_LT(ts("2024-05-01T10:20:30.49999999999999Z"), c);
    // Digits weigh by their place after the point: read as plain integers, 5 against 499 would
    // give the opposite order.
    EXPECT_GT(ts("2024-05-01T10:20:30.05Z"), ts("2024-05-01T10:20:30.0499Z"));
}

TEST(Timestamp, WritesUtc) {
    EXPECT_EQ(ts("2024-05-01T12:20:30+02:00").toString(), "2024-05-01T10:20:30Z");
    EXPECT_EQ(ts("2024-03-01T00:30:00.25+01:00").toString(), "2024-02-29T23:30:00.25Z");
    EXPECT_EQ(ts("1969-12-31T23:59:59Z").epochSeconds(), -1);
    // Before 1970 the count is negative, so splitting it into day and time must round down: -1 is
    // second 86399 of day -1.
    EXPECT_EQ(ts("1969-12-31T23:59:59Z").toString(), "1969-12-31T23:59:59Z");
    EXPECT_EQ(ts("2024-05-01T10:20").toString(), "2024-05-01T10:20:00Z");
    for (const char* s :
         {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59.9999999Z", "2000-02-29T12:00:00Z"}) {
        EXPECT_EQ(ts(s).toString(), s);
    }
    EXPECT_EQ(Timestamp().toString(), "");
    // Outside 0000..9999 the year takes the expanded form, and reads back as the same instant.
    EXPECT_EQ(ts("0000-01-01T00:10+02:00").toString(), "-0001-12-31T22:10:00Z");
    EXPECT_EQ(ts("9999-12-31T23:00:00-02:00").toString(), "+10000-01-01T01:00:00Z");
    for (const char* s : {"-0001-12-31T22:10:00Z", "+10000-01-01T01:00:00Z"})
        EXPECT_EQ(ts(s).toString(), s);
}

TEST(Timestamp, AbsentIsBelowEveryRealTime) {
    const Timestamp absent;
    EXPECT_TRUE(absent.absent());
    EXPECT_EQ(absent, Timestamp());
    for (const char* s : {"0000-01-01T00:00:00Z", "0001-01-01T00:00:00-23:59",
                          "1970-01-01T00:00:00Z", "2024-05-01T10:20:30Z"}) {
        SCOPED_TRACE(s);
        EXPECT_LT(absent, ts(s));
        EXPECT_NE(absent, ts(s));
    }
}

TEST(Timestamp, InvalidTextIsParseError) {
    const char* bad[] = {"",
                         "2024-05-01",
                         "2024-05-01T",
                         "2024-05-01T10",
                         "2024-13-01T10:00:00Z",
                         "2023-02-29T10:00:00Z",
                         "2024-04-31T10:00:00Z",
                         "2024-05-01T25:00:00Z",
                         "2024-05-01T24:00:01Z",
                         "2024-05-01T10:60:00Z",
                         "2024-05-01T10:00:60Z",
                         "2024-05-01T10:00:00.Z",
                         "2024-05-01T10:00:00+2",
                         "2024-05-01T10:00:00+24:00",
                         "2024-05-01T10:00:00+13:39:30",
                         "2024-05-01T10:00:00Z ",
                         " 2024-05-01T10:00:00Z",
                         "2024-05-01X10:00:00Z",
                         "24-05-01T10:00:00Z",
                         "2024/05/01T10:00:00Z",
                         "+024-05-01T10:00:00Z",
                         "-1234567890-05-01T10:00:00Z",
                         "yesterday"};
    for (const char* s : bad) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(Timestamp::tryParse(s));
        EXPECT_THROW(Timestamp::parse(s), ParseError);
    }
    // The second argument holds the digits after the decimal point, so "5" means half a second,
    // and a non-digit among them is an error.
    EXPECT_THROW(Timestamp::fromEpochSeconds(0, "12a"), ParseError);
    EXPECT_EQ(Timestamp::fromEpochSeconds(1714558830, "5"), ts("2024-05-01T10:20:30.5Z"));
}

} // namespace
} // namespace fb
