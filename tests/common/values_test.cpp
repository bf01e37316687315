/*
 * Checks small shared helpers: strict whole-number reading, escaping of URL paths, the test for
 * characters allowed in links, and tokens that tell a delayed callback whether its owner still
 * exists. The number tests run tables of accepted and refused texts, where an empty optional means
 * refusal.
 */
#include "common/liveness.hpp"
#include "common/numbers.hpp"
#include "common/url.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace {

struct WholeCase {
    const char* text;
    std::optional<std::int64_t> as32; // none: not a 32-bit whole number
    std::optional<std::int64_t> as64;
};

TEST(WholeNumbers, ReadsWhatPlayersAndGameMastersWrite) {
    const WholeCase cases[] = {
        {"42", 42, 42},
        {"  -7\t", -7, -7},
        {"+15", 15, 15},
        {"\n0\r\n", 0, 0},
        {"2147483647", 2147483647, 2147483647},
        {"-2147483648", -2147483648LL, -2147483648LL},
        {"2147483648", std::nullopt, 2147483648LL},
        {"5000000000", std::nullopt, 5000000000LL},
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+-3", std::nullopt, std::nullopt},
        {"--3", std::nullopt, std::nullopt},
        {"3 4", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"\xC2\xA0" "5", std::nullopt, std::nullopt}, // a no-break space is not a blank
        {"99999999999999999999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text: \"") + c.text + "\"");
        const auto v32 = fb::ParseWhole32(c.text);
        const auto v64 = fb::ParseWhole64(c.text);
        // The 32-bit result is widened so that both widths compare against the same kind of
        // optional. 2147483648 shows the split: refused at 32 bits, read at 64.
        EXPECT_EQ(v32 ? std::optional<std::int64_t>(*v32) : std::nullopt, c.as32);
        EXPECT_EQ(v64, c.as64);
    }
}

TEST(WholeNumbers, KeysAreBareDigitsWithoutLeadingZero) {
    EXPECT_EQ(fb::ParseKey("101"), 101);
    EXPECT_EQ(fb::ParseKey("0"), 0);
    // Unlike the readers above, keys allow no sign or blanks, which leaves one spelling per
    // number: "01" is not another way to write 1.
    for (const char* bad : {"", "01", "+1", "-1", " 1", "1 ", "2147483648", "1a"})
        EXPECT_EQ(fb::ParseKey(bad), std::nullopt) << '"' << bad << '"';
}

TEST(Url, PathSegmentsEscapeAllButPathCharacters) {
    EXPECT_EQ(fb::PercentEncodePath("character/deals/12/"), "character/deals/12/");
    EXPECT_EQ(fb::PercentEncodePath("Lock-Hack-15"), "Lock-Hack-15");
    EXPECT_EQ(fb::PercentEncodePath("a b?c#d%"), "a%20b%3Fc%23d%25");
    EXPECT_EQ(fb::PercentEncodePath("Взлом"), "%D0%92%D0%B7%D0%BB%D0%BE%D0%BC");
    // The length is passed explicitly because the text starts with a null byte, which would
    // otherwise end it.
    EXPECT_EQ(fb::PercentEncodePath(std::string("\0\xff", 2)), "%00%FF");
}

TEST(Url, LinksMayHoldReservedCharactersButNotBlanksOrQuotes) {
    for (char c : std::string("https://x.org/a?b=c#d[1]%20~!$&'()*+,;="))
        EXPECT_TRUE(fb::IsUrlChar(static_cast<unsigned char>(c))) << c;
    for (char c : std::string(" \"<>\\^`{|}\n"))
        EXPECT_FALSE(fb::IsUrlChar(static_cast<unsigned char>(c))) << int(c);
    // 0xD0 begins many Cyrillic letters in UTF-8, so this non-ASCII byte is accepted unescaped.
    EXPECT_TRUE(fb::IsUrlChar(0xD0));
}

TEST(Liveness, TokensExpireWithTheirOwnerOrItsEnd) {
    std::function<bool()> check;
    {
        fb::Liveness owner;
        const auto token = owner.token();
        // The callback keeps a copy of the token, not of the owner, so it can be called after the
        // owner is destroyed.
        check = [token] { return token.alive(); };
        EXPECT_TRUE(check());
    }
    EXPECT_FALSE(check());

    fb::Liveness stopping;
    const auto t = stopping.token();
    stopping.end();
    EXPECT_FALSE(t);
    EXPECT_FALSE(fb::Liveness::Token().alive());

    // A copy has a life of its own: ending the original leaves the copy's token alive.
    fb::Liveness original;
    fb::Liveness copy = original;
    const auto copied = copy.token();
    original.end();
    EXPECT_TRUE(copied.alive());
}

} // namespace
