// Login limits on their own, on a clock the test moves: failures per address, lockouts after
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

// The seconds the address is told to wait, or 0 when it was let in.
int heldBack(LoginLimits& limits, const std::string& address, Clock::time_point at) {
    try {
        limits.admitAddress(address, at);
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status, 429);
        EXPECT_STREQ(e.what(), "Слишком много неудачных попыток входа с этого адреса.");
        return e.retryAfterSeconds;
    }
    return 0;
}

TEST(LoginLimits, AnAddressGetsSoManyFailuresAMinuteAndRightPinsNeverCount) {
    LoginLimits limits({3, 5, 30});
    const auto t0 = Clock::now();
    const auto attempt = [&](const std::string& address, bool right, Clock::time_point at) {
        const int wait = heldBack(limits, address, at);
        if (wait == 0) {
            limits.addressGuessStarted(address);
            limits.addressGuessEnded(address, right, at);
        }
        return wait;
    };
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(attempt("10.0.0.1", true, t0), 0) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(attempt("10.0.0.1", false, t0 + seconds(i)), 0) << i;
    EXPECT_EQ(attempt("10.0.0.1", true, t0 + seconds(10)), 51);
    EXPECT_EQ(attempt("10.0.0.2", false, t0 + seconds(10)), 0);
    // The first failure has aged out: one more is heard; refusals do not count.
    EXPECT_EQ(attempt("10.0.0.1", false, t0 + seconds(60)), 0);
    EXPECT_EQ(attempt("10.0.0.1", true, t0 + seconds(60)), 2);

    // A crowd logging in at once through one router: guesses being hashed are not held back;
    // they count once they are known to be wrong.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(heldBack(limits, "10.0.0.3", t0), 0) << i;
        limits.addressGuessStarted("10.0.0.3");
    }
    for (int i = 0; i < 10; ++i)
        limits.addressGuessEnded("10.0.0.3", i >= 2, t0);
    EXPECT_EQ(heldBack(limits, "10.0.0.3", t0), 0);
    limits.addressGuessStarted("10.0.0.3");
    limits.addressGuessEnded("10.0.0.3", false, t0);
    EXPECT_EQ(heldBack(limits, "10.0.0.3", t0), 61);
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
