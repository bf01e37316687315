/*
 * Checks when and in what order observable values, maps, lists and signals call their subscribers,
 * and how subscription handles end delivery. Most tests attach callbacks that append to a local
 * log, make a series of writes, then compare the complete log, so a missing, extra or misplaced
 * call fails. The handles stay in locals because destroying one ends its delivery. Callbacks that
 * act on the very observable calling them are covered by a table run through one parameterized
 * test.
 */
#include "common/observable.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace fb;

namespace {

TEST(ObservableValue, SubscribeDeliversCurrentThenEverySet) {
    ObservableValue<int> v(5);
    std::vector<int> heard;
    auto sub = v.subscribe([&](int x) { heard.push_back(x); });
    v.set(6);
    v.set(6); // unchanged, not forced: no notification
    v.forceSet(6);
    v.set(7);
    // 5 comes from subscribing, the first 6 from set and the second from forceSet; the repeated
    // set adds nothing.
    EXPECT_EQ(heard, (std::vector<int>{5, 6, 6, 7}));
}

TEST(ObservableValue, ForcedSetOfTheSameObjectNotifies) {
    auto rec = std::make_shared<std::string>("a");
    ObservableValue<std::shared_ptr<std::string>> v;
    int calls = 0;
    auto sub = v.subscribePresent([&](const auto&) { ++calls; });
    EXPECT_EQ(calls, 0); // absent initial value is filtered
    v.forceSet(rec);
    v.forceSet(rec);
    v.set(rec); // same object, not forced
    EXPECT_EQ(calls, 2);
}

TEST(ObservableValue, Filters) {
    ObservableValue<bool> b;
    ObservableValue<int> i;
    ObservableValue<std::optional<std::string>> s;
    std::vector<std::string> heard;
    auto s1 = b.subscribeTrue([&](bool) { heard.push_back("true"); });
    auto s2 = i.subscribeNonZero([&](int x) { heard.push_back(std::to_string(x)); });
    auto s3 = s.subscribePresent([&](const auto& t) { heard.push_back(*t); });
    // Each pair writes a value the filter drops, then one it passes. Subscribing logged nothing
    // either, since false, 0 and an absent text are the initial values.
    b.forceSet(false);
    b.forceSet(true);
    i.forceSet(0);
    i.forceSet(3);
    s.forceSet(std::nullopt);
    s.forceSet(std::string("x"));
    EXPECT_EQ(heard, (std::vector<std::string>{"true", "3", "x"}));
}

// Re-entrancy: each row is a scenario of what a subscriber does from inside its own callback.
struct ReentryCase {
    const char* name;
    // Builds subscriptions on v, appending to log; returns them.
    std::function<void(ObservableValue<int>& v, std::vector<std::string>& log,
                       std::vector<std::shared_ptr<Subscription>>& subs)>
        setup;
    std::vector<int> sets;
    // The whole log, including deliveries made while setup subscribes, such as "A0".
    std::vector<std::string> expected;
};

class Reentry : public ::testing::TestWithParam<ReentryCase> {};

TEST_P(Reentry, FollowsTheDeliveryRules) {
    const auto& c = GetParam();
    ObservableValue<int> v(0);
    std::vector<std::string> log;
    // Declared after v and log so that it is destroyed first: the callbacks hold references to
    // both.
    std::vector<std::shared_ptr<Subscription>> subs;
    c.setup(v, log, subs);
    for (int x : c.sets)
        v.set(x);
    EXPECT_EQ(log, c.expected) << c.name;
}

// The return type is deduced, so this must be defined ahead of the table that calls it. tag("A",
// 1) gives "A1".
auto tag(const char* who, int x) {
    return std::string(who) + std::to_string(x);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, Reentry,
    ::testing::Values(
        ReentryCase{"dispose self on first present delivery",
                    [](auto& v, auto& log, auto& subs) {
                        // The handle is created empty so that the callback can capture it before
                        // subscribing returns. The initial 0 is filtered out, so the callback
                        // first runs on set(1), when *self is already assigned; with a plain
                        // subscribe it would also run before that.
                        auto self = std::make_shared<Subscription>();
                        subs.push_back(self);
                        *self = v.subscribeNonZero([&log, self](int x) {
                            log.push_back(tag("A", x));
                            self->dispose();
                        });
                    },
                    {1, 2},
                    {"A1"}},
        ReentryCase{"dispose a later subscriber mid-round",
                    [](auto& v, auto& log, auto& subs) {
                        // Empty until the assignment below, because A has to subscribe first and
                        // its callback needs the handle. A's opening delivery of 0 does not touch
                        // it.
                        auto b = std::make_shared<Subscription>();
                        subs.push_back(std::make_shared<Subscription>(v.subscribe([&log, b](int x) {
                            log.push_back(tag("A", x));
                            // A is called before B, so B loses the 1 it was still due in this
                            // round: the log has no "B1".
                            if (x == 1)
                                b->dispose();
                        })));
                        subs.push_back(b);
                        *b = v.subscribe([&log](int x) { log.push_back(tag("B", x)); });
                    },
                    {1, 2},
                    {"A0", "B0", "A1", "A2"}},
        ReentryCase{"subscribe during a round hears current value, not the round",
                    [](auto& v, auto& log, auto& subs) {
                        subs.push_back(
                            std::make_shared<Subscription>(v.subscribe([&v, &log, &subs](int x) {
                                log.push_back(tag("A", x));
                                // The new subscriber gets 1 once, from subscribing ("N1"), and
                                // joins the rounds from 2 on. Without the condition, every
                                // delivery to A would add another subscriber.
                                if (x == 1)
                                    subs.push_back(std::make_shared<Subscription>(v.subscribe(
                                        [&log](int y) { log.push_back(tag("N", y)); })));
                            })));
                    },
                    {1, 2},
                    {"A0", "A1", "N1", "A2", "N2"}},
        ReentryCase{
            "set from inside a callback is delivered after the round, in order",
            [](auto& v, auto& log, auto& subs) {
                subs.push_back(std::make_shared<Subscription>(v.subscribe([&v, &log](int x) {
                    log.push_back(tag("A", x));
                    if (x == 1)
                        v.set(10);
                })));
                // B logs the delivered value and the stored one. After A's nested write the store
                // already holds 10 while the round still carries 1, hence "B1/10"; the round for
                // 10 follows.
                subs.push_back(std::make_shared<Subscription>(v.subscribe([&v, &log](int x) {
                    log.push_back(tag("B", x) + "/" + std::to_string(v.get()));
                })));
            },
            {1},
            {"A0", "B0/0", "A1", "B1/10", "A10", "B10/10"}},
        ReentryCase{"forced re-set of the same value from its own callback, once",
                    [](auto& v, auto& log, auto& subs) {
                        // Shared through a pointer so the flag lasts across calls. The repeated
                        // value is 1 again, so testing x alone would re-set it forever.
                        auto done = std::make_shared<bool>(false);
                        subs.push_back(
                            std::make_shared<Subscription>(v.subscribe([&v, &log, done](int x) {
                                log.push_back(tag("A", x));
                                if (x == 1 && !*done) {
                                    *done = true;
                                    // A plain set(1) would be dropped as unchanged.
                                    v.forceSet(1);
                                }
                            })));
                    },
                    {1},
                    {"A0", "A1", "A1"}}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

TEST(ObservableValue, ThrowingSubscriberDoesNotStopOthers) {
    ObservableValue<int> v;
    std::vector<std::string> errors;
    setHandlerErrorSink(
        [&](const std::string&, const std::string& what) { errors.push_back(what); });
    int heard = 0;
    auto a = v.subscribe([](int x) {
        if (x == 1)
            throw std::runtime_error("boom");
    });
    auto b = v.subscribe([&](int x) { heard += x; });
    v.set(1);
    // The sink refers to the local errors and is not tied to v, so it has to be cleared before
    // this test returns.
    setHandlerErrorSink({});
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(errors, (std::vector<std::string>{"boom"}));
}

TEST(Subscription, DisposeAndDestroyEndDelivery) {
    ObservableValue<int> v;
    int heard = 0;
    {
        auto s = v.subscribe([&](int) { ++heard; });
        EXPECT_EQ(v.subscriberCount(), 1u);
    }
    EXPECT_EQ(v.subscriberCount(), 0u);
    SubscriptionSet set;
    set += v.subscribe([&](int) { ++heard; });
    set += v.subscribe([&](int) { ++heard; });
    v.set(1);
    set.dispose();
    v.set(2);
    // One delivery from s on subscribing, two from the set's members on subscribing and two from
    // set(1); set(2) comes after disposal and adds none.
    EXPECT_EQ(heard, 1 + 2 + 2);
    EXPECT_TRUE(set.empty());
}

TEST(Subscription, OutlivingItsObservableIsSafe) {
    Subscription s;
    {
        ObservableValue<int> v;
        s = v.subscribe([](int) {});
    }
    s.dispose();
    EXPECT_FALSE(s.active());
}

TEST(ObservableMap, AddReplaceRemoveAndOrder) {
    ObservableMap<std::string, std::shared_ptr<int>> m;
    std::vector<std::string> log;
    auto s = m.subscribe([&](const auto& c) {
        const char* k = c.kind == ChangeKind::Add       ? "add "
                        : c.kind == ChangeKind::Replace ? "replace "
                                                        : "remove ";
        log.push_back(k + c.key);
    });
    auto one = std::make_shared<int>(1);
    m.set("b", one);
    m.set("a", one);
    m.set("b", one); // the same object again is still a replacement
    m.remove("a");
    m.set("c", one);
    m.set("a", one); // a removed key comes back at the end
    EXPECT_EQ(log, (std::vector<std::string>{"add b", "add a", "replace b", "remove a", "add c",
                                             "add a"}));
    // Replacing b kept its place, whereas a lost its own by removal and was appended again after
    // c.
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(ObservableMap, KindFilteredSubscriptions) {
    ObservableMap<int, std::string> m;
    std::vector<std::string> added, replaced;
    auto a = m.subscribeAdded(
        [&](int k, const std::string& v) { added.push_back(std::to_string(k) + v); });
    auto r = m.subscribeReplaced(
        [&](int k, const std::string& v) { replaced.push_back(std::to_string(k) + v); });
    // The first write of a key is an addition and a later one a replacement, so key 1 appears in
    // both logs and key 2 only as added.
    m.set(1, ".");
    m.set(1, "x");
    m.set(2, "y");
    EXPECT_EQ(added, (std::vector<std::string>{"1.", "2y"}));
    EXPECT_EQ(replaced, (std::vector<std::string>{"1x"}));
}

TEST(ObservableMap, ReplacementsOfOneKey) {
    ObservableMap<int, std::string> m;
    std::vector<std::string> one, all;
    auto k = m.subscribeReplaced(1, [&](int key, const std::string& v) {
        one.push_back(std::to_string(key) + v);
        // A write from inside reaches this key's subscribers after the current round.
        if (v == "x")
            m.set(1, "z");
    });
    auto r = m.subscribeReplaced(
        [&](int key, const std::string& v) { all.push_back(std::to_string(key) + v); });
    EXPECT_EQ(m.subscriberCount(), 2u);
    m.set(1, ".");
    m.set(2, "a");
    // k logs x and writes z, yet r still hears x before z, because the nested write waits for the
    // round to end. z fails the callback's test, so the chain stops.
    m.set(1, "x");
    m.set(2, "b");
    EXPECT_EQ(one, (std::vector<std::string>{"1x", "1z"}));
    EXPECT_EQ(all, (std::vector<std::string>{"1x", "1z", "2b"}));
    k.dispose();
    m.set(1, "y");
    EXPECT_EQ(one.size(), 2u);
    EXPECT_EQ(m.subscriberCount(), 1u);
}

TEST(ObservableList, AddAndReplaceAtIndex) {
    ObservableList<int> l;
    std::vector<std::string> log;
    auto s = l.subscribe([&](const auto& c) {
        log.push_back((c.kind == ChangeKind::Add ? "add " : "replace ") + std::to_string(c.index) +
                      "=" + std::to_string(c.value));
    });
    l.add(4);
    l.add(5);
    l.replace(0, 6);
    // Two items exist, so index 7 throws, and the refused write leaves neither a log entry nor a
    // changed item.
    EXPECT_THROW(l.replace(7, 1), std::out_of_range);
    EXPECT_EQ(log, (std::vector<std::string>{"add 0=4", "add 1=5", "replace 0=6"}));
    EXPECT_EQ(l.items(), (std::vector<int>{6, 5}));
}

TEST(Signal, FiresToCurrentSubscribersOnly) {
    Signal sig;
    int a = 0, b = 0;
    auto sa = sig.subscribe([&] { ++a; });
    sig.fire();
    // Subscribing to a signal makes no call by itself, so b misses the first fire and a, disposed
    // next, misses the second.
    auto sb = sig.subscribe([&] { ++b; });
    sa.dispose();
    sig.fire();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

} // namespace
