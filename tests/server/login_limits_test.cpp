// Login limits on their own, on a clock the test moves: attempts per address, lockouts after
// wrong PINs that double, and guesses in flight counted before they are known.

#include "server/sessions.hpp"

#include <gtest/gtest.h>

namespace fb::server::test {
namespace {

using Clock = LoginLimits::Clock;
using std::chrono::seconds;

// The text of the refusal, or "" when the call went through.
template <class F> std::string refusal(F&& f) {
    try {
        f();
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status, 400);
        return e.what();
    }
    return "";
}

TEST(LoginLimits, AnAddressGetsSoManyAttemptsAMinute) {
    LoginLimits limits({3, 5, 30});
    const auto t0 = Clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(refusal([&] { limits.admitAddress("10.0.0.1", t0 + seconds(i)); }), "");
    EXPECT_EQ(refusal([&] { limits.admitAddress("10.0.0.1", t0 + seconds(10)); }),
              "Слишком много попыток входа с этого адреса. Повторите через 51 с.");
    EXPECT_EQ(refusal([&] { limits.admitAddress("10.0.0.2", t0 + seconds(10)); }), "");
    // The first attempt has aged out: one more is heard, and refused ones do not count.
    EXPECT_EQ(refusal([&] { limits.admitAddress("10.0.0.1", t0 + seconds(60)); }), "");
    EXPECT_NE(refusal([&] { limits.admitAddress("10.0.0.1", t0 + seconds(60)); }), "");
}

TEST(LoginLimits, WrongPinsLockThePlayerOutForLongerEachTime) {
    LoginLimits limits({1000, 3, 30});
    auto t = Clock::now();
    auto wrong = [&] {
        limits.guessStarted(7);
        limits.guessEnded(7, false, t);
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(refusal([&] { limits.checkLockout(7, t); }), "") << i;
        wrong();
    }
    EXPECT_EQ(refusal([&] { limits.checkLockout(7, t + seconds(10)); }),
              "Слишком много неверных попыток входа. Повторите через 21 с.");
    EXPECT_EQ(refusal([&] { limits.checkLockout(8, t); }), ""); // other players are not held
    t += seconds(30);
    EXPECT_EQ(refusal([&] { limits.checkLockout(7, t); }), "");
    wrong(); // the fourth in a row: twice as long
    EXPECT_NE(refusal([&] { limits.checkLockout(7, t + seconds(59)); }), "");
    EXPECT_EQ(refusal([&] { limits.checkLockout(7, t + seconds(60)); }), "");
    // The right PIN clears the count: the next wrong one does not lock.
    limits.guessStarted(7);
    limits.guessEnded(7, true, t + seconds(60));
    wrong();
    EXPECT_EQ(refusal([&] { limits.checkLockout(7, t + seconds(60)); }), "");
}

TEST(LoginLimits, GuessesInFlightCountAgainstTheLimit) {
    LoginLimits limits({1000, 3, 30});
    const auto t = Clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(refusal([&] { limits.guessStarted(7); }), "") << i;
    EXPECT_EQ(refusal([&] { limits.guessStarted(7); }),
              "Слишком много неверных попыток входа. Повторите позже.");
    for (int i = 0; i < 3; ++i)
        limits.guessEnded(7, false, t);
    // Past the lockout, guesses are heard one at a time.
    const auto later = t + seconds(30);
    EXPECT_EQ(refusal([&] { limits.checkLockout(7, later); }), "");
    EXPECT_EQ(refusal([&] { limits.guessStarted(7); }), "");
    EXPECT_NE(refusal([&] { limits.guessStarted(7); }), "");
}

} // namespace
} // namespace fb::server::test
