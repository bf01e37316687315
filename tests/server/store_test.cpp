// The store's parts on a small world of their own: amounts read as the game reads whole
// numbers, additions that stop at zero and at 32 bits, the verdicts of conditions, and the
// schema's upgrade and refusals when a store is opened again.

#include "server/features.hpp"
#include "server/schema.hpp"
#include "server/transitions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <tuple>
#include <unistd.h>

namespace fb::server::test {
namespace {

// The world as text, so that a test can change it as JSON before it is parsed. The tests below
// reach into it by position (Init is transition 0, Credits type 0, Contact type 2), so the order
// of the arrays matters. Character 11 starts with Credits written as " 7 ", and character 12
// starts with no features.
std::string smallWorldJson() {
    return R"({
  "game": {"credits": "Credits", "hack_level": "Level", "defence_level": "Level",
           "contact": "Contact"},
  "feature_types": [
    {"pk": 1, "name": "Credits", "integer": true, "non_negative": true},
    {"pk": 2, "name": "Level", "integer": true},
    {"pk": 3, "name": "Contact"}
  ],
  "players": [{"pk": 1, "pin": "1111", "character": {"pk": 11, "name": "A",
                "features": [{"type": "Credits", "value": " 7 "}]}},
              {"pk": 2, "pin": "2222", "character": {"pk": 12, "name": "B"}}],
  "transitions": [{"key": "Init"}]
})";
}

World smallWorld() {
    return parseWorld(smallWorldJson());
}

struct SmallStore : ::testing::Test {
    // GoogleTest builds a new fixture for each test, and SQLite's ":memory:" gives each connection
    // a database of its own, so no amount changed by one test is seen by the next.
    SmallStore() : store(":memory:", smallWorld()), features(store) {
        prepareStore(store, features, 1);
    }
    // Must stay above features: members are built in the order of declaration and destroyed in
    // reverse, and features is built from the store.
    Store store;
    Features features;
};

TEST_F(SmallStore, AmountsStopAtZeroAndAt32Bits) {
    EXPECT_EQ(features.amount(11, 1), 7); // blanks around a number are allowed
    EXPECT_EQ(features.amount(12, 1), 0); // none at all
    features.addToAmount(12, 2, -5);      // a level may go below zero; the feature is made
    EXPECT_EQ(features.amount(12, 2), -5);

    // The cases run in order on one store, and each refusal must leave the amount for the next
    // one. Credits are at 7: 7 - 8 would be -1, and 7 + 2147483641 is 2147483648, one past the
    // largest 32-bit number. Level may be negative, but -5 - 2147483644 is -2147483649, one below
    // the smallest. The last case takes Credits to exactly 0, which is still allowed.
    struct Case {
        int character, type;
        std::int64_t delta;
        const char* why; // nullptr: goes through
    } cases[] = {
        {11, 1, -8, "недостаточно «Credits»"},
        {11, 1, 2147483641, "слишком большое значение «Credits»"},
        {12, 2, -2147483644, "слишком большое значение «Level»"},
        {11, 1, -7, nullptr},
    };
    for (const auto& c : cases) {
        // Read afresh for each case, since a case that goes through moves the amount the later
        // ones start from.
        const int before = features.amount(c.character, c.type);
        try {
            features.addToAmount(c.character, c.type, c.delta);
            // Reached only when nothing was thrown, so a case that expected a refusal fails here.
            EXPECT_EQ(c.why, nullptr) << c.delta;
            // The delta has 64 bits, so the sum is worked out in 64 bits and cannot wrap round to
            // a matching value.
            EXPECT_EQ(features.amount(c.character, c.type), before + c.delta);
        } catch (const MoveRefused& r) {
            // Has to stop the test: comparing a string with a null pointer on the next line would
            // be undefined.
            ASSERT_NE(c.why, nullptr) << c.delta;
            EXPECT_EQ(r.why.ru(), c.why);
            EXPECT_EQ(features.amount(c.character, c.type), before);
        }
    }
    EXPECT_THROW(features.addToAmount(11, 99, 1), ApiError); // no such type
}

TEST(Conditions, VerdictsOnAmountsAndValues) {
    // One feature each of types 1 to 3 and none of type 4, so the conditions on type 4 show what
    // an absent feature counts as. The value of type 2 does not fit into 32 bits.
    const std::vector<Feature> fs = {{1001, 11, 1, "5", 0, 5001},
                                     {1002, 11, 2, "5000000000", 0, 5002},
                                     {1003, 11, 3, "Ива", 0, 5003}};
    // Builds a component by hand, without a world or its parser, and sets only the fields these
    // verdicts depend on. With any set, the value is left empty and still passes against "Ива", so
    // it is the presence of the type that counts.
    auto cond = [](Check check, int type, std::string value, bool any = false) {
        WorldComponent c;
        c.check = check;
        c.featureType = type;
        c.value = std::move(value);
        c.anyValue = any;
        return c;
    };
    // Both bounds include the number itself: 5 passes a minimum of "5" and a maximum of "+5". The
    // condition's own value is read as leniently as a feature's, with a blank or a plus sign in
    // front.
    struct Case {
        WorldComponent c;
        bool passes;
    } cases[] = {
        {cond(Check::Min, 1, "5"), true},
        {cond(Check::Min, 1, " 6"), false},
        {cond(Check::Max, 1, "+5"), true},
        {cond(Check::Min, 2, "1"), false}, // beyond 32 bits: read as 0
        {cond(Check::Max, 4, "0"), true},  // none: 0
        {cond(Check::Has, 3, "Ива"), true},
        {cond(Check::Has, 3, "Вектор"), false},
        {cond(Check::Has, 3, "", true), true},
        {cond(Check::Not, 3, "Вектор"), true},
        {cond(Check::Not, 4, "", true), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(conditionPassed(c.c, fs), c.passes)
            << static_cast<int>(c.c.check) << " " << c.c.featureType << " " << c.c.value;
}

// The list and one transition judge from a few reads of the conditions' types; their verdicts
// must be those of the conditions on all of the character's features. Character 11 holds a
// first Level that is not a number, 12 holds nothing, 13 holds two features of the same value.
TEST(Conditions, TheListJudgesAsTheCharactersWholeFeaturesDo) {
    // Each case is used twice: case i is the only component of transition T followed by i, and
    // also component i of the transition All. So the same condition is judged alone and among all
    // the others.
    struct Case {
        const char* condition; // the component's JSON, less the title
        // Position k belongs to character 11 + k: "+-+" passes for 11 and 13 and fails for 12.
        const char* verdicts;  // for characters 11, 12 and 13: + passes, - fails
    } cases[] = {
        {R"("feature": "Doc", "check": "has", "any_value": true)", "+-+"},
        {R"("feature": "Doc", "check": "not", "any_value": true)", "-+-"},
        {R"("feature": "Key", "check": "has", "any_value": true)", "+-+"},
        {R"("feature": "Contact", "check": "has", "any_value": true)", "---"},
        {R"("feature": "Contact", "check": "not", "any_value": true)", "+++"},
        {R"("feature": "Doc", "check": "has", "value": "Письмо А")", "+--"},
        {R"("feature": "Doc", "check": "has", "value": "Письмо Б")", "+-+"},
        {R"("feature": "Doc", "check": "not", "value": "Письмо А")", "-++"},
        {R"("feature": "Doc", "check": "has", "value": "7")", "---"}, // another type's value
        {R"("feature": "Doc", "check": "has", "value": "письмо а")", "---"},
        {R"("feature": "Key", "check": "has", "value": "7")", "+--"},
        {R"("feature": "Key", "check": "not", "value": "12")", "++-"},
        {R"("feature": "Credits", "check": "min", "value": "7")", "+--"},
        {R"("feature": "Credits", "check": "max", "value": "0")", "-++"},
        {R"("feature": "Level", "check": "min", "value": "1")", "--+"}, // 11's first is no number
        {R"("feature": "Level", "check": "max", "value": "0")", "++-"},
        {R"("feature": "Level", "check": "has", "any_value": true)", "+-+"},
        {R"("feature": "Level", "check": "not", "value": "3")", "-+-"},
    };
    std::string transitions, all;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Closes the fragment of the table into a whole object, such as {"title": "C0", "feature":
        // "Doc", ...}.
        const std::string c = std::string(R"({"title": "C)") + std::to_string(i) + "\", " +
                              cases[i].condition + "}";
        // The comma at the end is always right here, because All is appended after the loop.
        transitions += R"({"key": "T)" + std::to_string(i) + R"(", "components": [)" + c + "]},";
        all += (all.empty() ? "" : ",") + c;
    }
    // All has to come last: its index is then the number of cases, which is how the loop below
    // tells it from the single ones.
    transitions += R"({"key": "All", "components": [)" + all + "]}";
    const std::string world = R"({
  "game": {"credits": "Credits", "hack_level": "Level", "defence_level": "Level",
           "contact": "Contact"},
  "feature_types": [
    {"pk": 1, "name": "Credits", "integer": true, "non_negative": true},
    {"pk": 2, "name": "Level", "integer": true},
    {"pk": 3, "name": "Contact"}, {"pk": 4, "name": "Doc"}, {"pk": 5, "name": "Key"}
  ],
  "players": [{"pk": 1, "pin": "1111", "character": {"pk": 11, "name": "A",
                "features": [{"type": "Credits", "value": " 7 "}]}},
              {"pk": 2, "pin": "2222", "character": {"pk": 12, "name": "B"}},
              {"pk": 3, "pin": "3333", "character": {"pk": 13, "name": "C"}}],
  "transitions": [)" + transitions + "]}";
    Store store(":memory:", parseWorld(world));
    Features features(store);
    prepareStore(store, features, 1);
    // The order of insertion matters for conditions on amounts, which read the first feature of a
    // type. Character 11 has Level "x" before "3" and fails a minimum of 1, while 13 has them the
    // other way round and passes. Has and not look at all of them, so "3" is found for both.
    for (const auto& [character, type, value] :
         std::vector<std::tuple<int, int, std::string>>{{11, 2, "x"},
                                                        {11, 2, "3"},
                                                        {11, 4, "Письмо А"},
                                                        {11, 4, "Письмо Б"},
                                                        {11, 5, "7"},
                                                        {13, 2, "3"},
                                                        {13, 2, "x"},
                                                        {13, 4, "Письмо Б"},
                                                        {13, 4, "Письмо Б"},
                                                        {13, 5, "12"},
                                                        {13, 1, "0"}})
        features.insert(character, type, value);
    Transitions list(store, features);
    const auto& defs = store.world.transitions;
    for (int k = 0; k < 3; ++k) {
        const int character = 11 + k;
        // The reference verdicts come from the complete list of features, to be compared with what
        // list() and one() worked out for themselves.
        const auto whole = features.of(character);
        const json got = list.list(character);
        // The answer is matched to the definitions by position, and indexing a const JSON array
        // past its end is undefined, so the sizes have to agree first.
        ASSERT_EQ(got.size(), defs.size());
        for (std::size_t i = 0; i < defs.size(); ++i) {
            const json one = list.one(character, defs[i].key);
            ASSERT_EQ(got[i]["components"].size(), defs[i].components.size());
            for (std::size_t j = 0; j < defs[i].components.size(); ++j) {
                const bool expected = conditionPassed(defs[i].components[j], whole);
                const std::string where = defs[i].key + " C" + std::to_string(j) + " of " +
                                          std::to_string(character);
                EXPECT_EQ(got[i]["components"][j]["condition_passed"], expected) << where;
                EXPECT_EQ(one["components"][j]["condition_passed"], expected) << where;
                // With 18 cases, T0 to T17 have the indexes 0 to 17 and one component each, so i
                // names the case. All has index 18, and there the component's position j names it.
                const std::size_t c = i < std::size(cases) ? i : j;
                // The table is written by hand, so it also catches a mistake that conditionPassed
                // and the list would share.
                EXPECT_EQ(expected, cases[c].verdicts[k] == '+') << where;
            }
        }
    }
}

// A store in a file of its own, gone with the test.
struct StoreFile : ::testing::Test {
    // The process id keeps test programs running at the same time apart. Tests within one process
    // get the same path and rely on TearDown to start from nothing.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("fb-store-" + std::to_string(::getpid()) + ".sqlite"))
                           .string();
    // SQLite may leave a journal, a write-ahead log or its index beside the database. A leftover
    // one could be taken as belonging to the next test's file. Removing a file that does not exist
    // is no error, and GoogleTest calls this after a failed assertion too.
    void TearDown() override {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(path + suffix);
    }
    // Opens the store as the game does at start.
    void open(const World& w) {
        // The store lives only for this call, so what the next opening sees has to come from the
        // file.
        Store store(path, w);
        Features features(store);
        prepareStore(store, features, 1);
    }
};

TEST_F(StoreFile, AnOlderStoreIsUpgradedAndANewerOneRefused) {
    open(smallWorld());
    // Each earlier schema as it was left: the first had no key counters, the first two no
    // request keys, the first three no values before and after in the log.
    const std::vector<std::pair<int, std::vector<const char*>>> earlier = {
        {1,
         {"DROP TABLE key_counters", "DROP TABLE request_keys",
          "ALTER TABLE events DROP COLUMN before_value",
          "ALTER TABLE events DROP COLUMN after_value"}},
        {2,
         {"DROP TABLE request_keys", "ALTER TABLE events DROP COLUMN before_value",
          "ALTER TABLE events DROP COLUMN after_value"}},
        {3,
         {"ALTER TABLE events DROP COLUMN before_value",
          "ALTER TABLE events DROP COLUMN after_value"}},
    };
    // Each round starts from a store at the current schema, made by open() above or by the upgrade
    // of the round before, and takes it back to the earlier shape.
    for (const auto& [version, drops] : earlier) {
        {
            // In a block of its own, so that this connection is gone before the store opens the
            // same file.
            Db db(path);
            // Written before the columns are dropped, so the upgrade finds at least one row that
            // it must carry over.
            db.exec("INSERT INTO events(at, character, what) VALUES(1, 11, 'applied Init')");
            for (const char* sql : drops)
                db.exec(sql);
            db.exec("PRAGMA user_version = " + std::to_string(version));
        }
        Store store(path, smallWorld());
        Features features(store);
        prepareStore(store, features, 1);
        EXPECT_EQ(store.db.scalar("PRAGMA user_version"), 4) << version;
        EXPECT_EQ(store.db.scalar("SELECT COUNT(*) FROM request_keys"), 0) << version;
        EXPECT_EQ(features.amount(11, 1), 7) << version; // the characters stay
        // The log keeps its rows, and new rows have their values.
        EXPECT_EQ(store.db.scalar("SELECT COUNT(*) FROM events WHERE before_value = '' AND "
                                  "after_value = ''"),
                  store.db.scalar("SELECT COUNT(*) FROM events"))
            << version;
        store.event(11, "test", {"Credits 1", "Credits 2"});
        EXPECT_EQ(store.db.scalar("SELECT COUNT(*) FROM events WHERE after_value = 'Credits 2'"), 1)
            << version;
        store.db.exec("DELETE FROM events WHERE what = 'test'");
        // A store of version 1 comes without its key counters. A new feature must still get a key
        // above all the stored ones, or it could clash with one that exists.
        int highest = 0;
        for (const auto& f : features.all())
            highest = std::max(highest, f.pk);
        EXPECT_GT(features.insert(12, 3, "11"), highest) << version;
    }
    // The temporary connection ends with this statement, before the store is opened. Version 5 is
    // one above the 4 that the upgrades end at.
    Db(path).exec("PRAGMA user_version = 5");
    try {
        open(smallWorld());
        FAIL() << "a store of a newer server opened";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("schema version 5 is newer"), std::string::npos)
            << e.what();
    }
}

TEST_F(StoreFile, TheWorldOfARestartReplacesTypesAndTransitionsButMustKeepUsedTypes) {
    open(smallWorld());
    // Opens the file anew on each call, as no store is left open between the steps.
    auto stamp = [&] {
        return Db(path).scalar("SELECT last_modified FROM transitions WHERE key = 'Init'");
    };
    const auto before = stamp();
    // Without a first stamp the comparison after the restart would prove nothing.
    ASSERT_TRUE(before);
    json changed = json::parse(smallWorldJson());
    changed["transitions"][0]["title"] = "Начало";
    // Index 2 is Contact, whose pk is 3; the query after the restart asks for that row.
    changed["feature_types"][2]["tradable"] = true;
    open(parseWorld(changed.dump()));
    EXPECT_GT(stamp(), before); // an edited transition is news to the app
    EXPECT_EQ(Db(path).scalar("SELECT tradable FROM feature_types WHERE pk = 3"), 1);

    json dropped = json::parse(smallWorldJson());
    dropped["feature_types"].erase(0); // Credits, which character 11 holds
    // The role and the starting feature that name Credits have to go with the type, so that the
    // new world is valid by itself. Only the Credits kept in the file for character 11 are then
    // left to refuse it. Level can take the role because it holds whole numbers.
    dropped["game"]["credits"] = "Level";
    dropped["players"][0]["character"].erase("features");
    try {
        open(parseWorld(dropped.dump()));
        FAIL() << "a world without a type that stored features use opened the store";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("no longer defines feature type 1"), std::string::npos)
            << e.what();
    }
}

} // namespace
} // namespace fb::server::test
