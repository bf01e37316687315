// The hacking screen's rules without a scene: what each stage shows, who can be hacked, how
// hard a game is, and what a copy asks of the server.

#include "hacking/hackview.hpp"

#include "data/codec.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

using namespace fb;

namespace {

// Fills in only the four fields given here and leaves the name as FetureDesc makes it; tests that
// depend on a feature's name set it on the returned object.
std::shared_ptr<FetureDesc> feature(std::int32_t pk, std::int32_t type, std::string value,
                                    std::int32_t resource = 0) {
    auto f = std::make_shared<FetureDesc>();
    f->pk = pk;
    f->type = type;
    f->value = std::move(value);
    f->resource = resource;
    return f;
}

// Contact 2, Credits 3 (integer), Шифровка 4 (replicable), Key 5, Hacker 1 (integer).
void loadTypes(_FeatureType& types) {
    // CopyOperations depends on these flags: integer makes a feature an amount, replicable makes
    // it a copy. A changed flag or pk here shifts the rows that the tests below expect.
    types.LoadByJson(R"([
        {"pk":1,"name":"Hacker","integer":true},
        {"pk":2,"name":"Contact"},
        {"pk":3,"name":"Credits","tradable":true,"integer":true},
        {"pk":4,"name":"Шифровка","tradable":true,"replicable":true},
        {"pk":5,"name":"Key","tradable":true}
    ])",
                     JsonSettings{});
}

// MakeHackView gets the stage alone here, so each row checks what follows from the stage by
// itself. The cursor stays on show after the game, in Lost and Won, while giving up is offered
// only in Playing.
TEST(HackView, EachStageShowsItsControlsAndBindsItsAction) {
    struct Case {
        HackStage stage;
        HackAction action;
        std::string label;
        bool targets, lists, cursor, giveUp;
        std::string result;
        bool won;
    } cases[] = {
        {HackStage::ChoosingTarget, HackAction::Hack, "Взломать", true, false, false, false, "",
         false},
        {HackStage::Playing, HackAction::None, "", false, false, true, true, "", false},
        {HackStage::Lost, HackAction::Return, "Вернуться", false, false, true, false,
         "!!!ПРОВАЛ!!!", false},
        {HackStage::Won, HackAction::Inspect, "Продолжить", false, false, true, false,
         "!!!Успешно!!!", true},
        {HackStage::Taking, HackAction::Copy, "Скопировать", false, true, false, false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stage));
        const HackView v = MakeHackView(c.stage);
        EXPECT_EQ(v.stage, c.stage);
        EXPECT_EQ(v.action, c.action);
        EXPECT_EQ(v.actionLabel, c.label);
        EXPECT_EQ(v.targetsShown, c.targets);
        EXPECT_EQ(v.listsShown, c.lists);
        EXPECT_EQ(v.cursorShown, c.cursor);
        EXPECT_EQ(v.giveUpShown, c.giveUp);
        EXPECT_EQ(v.result, c.result);
        EXPECT_EQ(v.resultWon, c.won);
    }
}

// The same two lists are passed for both stages, so the empty lists in the Won view show that the
// stage decides, not the arguments.
TEST(HackView, OnlyTakingCarriesTheLists) {
    const HackFeatures takeable = {feature(40, 3, "300"), feature(41, 4, "Списки")};
    const HackFeatures chosen = {feature(42, 5, "7")};
    const HackView taking = MakeHackView(HackStage::Taking, takeable, chosen);
    // The elements are shared pointers, so this equality means the very same feature objects in
    // the same order, not merely equal contents.
    EXPECT_EQ(taking.takeable, takeable);
    EXPECT_EQ(taking.chosen, chosen);
    const HackView won = MakeHackView(HackStage::Won, takeable, chosen);
    EXPECT_TRUE(won.takeable.empty());
    EXPECT_TRUE(won.chosen.empty());
}

TEST(HackRules, TargetsAreTheContactsWhoseValueIsAKey) {
    _FeatureType types;
    auto ch = std::make_shared<CharacterDesc>();
    // Only type 2 with a value that fits 32 bits yields a key. Spaces around the number are
    // accepted, so " 105 " gives 105, while 99999999999 is too large and is dropped like the text
    // and the null entry. The 104 of feature 3 does not count because its type is Credits.
    ch->features = std::vector<std::shared_ptr<FetureDesc>>{feature(1, 2, "103"),
                                                            feature(2, 2, "not a number"),
                                                            feature(3, 3, "104"),
                                                            feature(4, 2, " 105 "),
                                                            nullptr,
                                                            feature(6, 2, "99999999999"),
                                                            feature(7, 2, "104")};
    // Without the contact type nothing is a contact.
    EXPECT_TRUE(HackTargetKeys(ch.get(), types).empty());
    loadTypes(types);
    // The keys come in the order of the features, unsorted: the 104 is last because it comes from
    // feature 7.
    EXPECT_EQ(HackTargetKeys(ch.get(), types), (std::vector<std::int32_t>{103, 105, 104}));
    EXPECT_TRUE(HackTargetKeys(nullptr, types).empty());
}

// The result is attack minus defence, capped at 2, and -1 for a deficit of whatever size. The two
// extreme rows need a difference wider than 32 bits: INT_MAX - INT_MIN is 4294967295, which would
// wrap to -1 and refuse the strongest attacker.
TEST(HackRules, TheLeadSetsTheDifficultyAndADeficitRefuses) {
    const struct {
        std::int32_t attack, defence;
        int difficulty;
    } cases[] = {
        {3, 3, 0},
        {4, 3, 1},
        {5, 3, 2},
        {40, 3, 2},
        {2, 3, -1},
        {0, 0, 0},
        {0, 1, -1},
        {-2, -3, 1},
        {INT_MAX, INT_MIN, 2},
        {INT_MIN, INT_MAX, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HackDifficulty(c.attack, c.defence), c.difficulty)
            << c.attack << " against " << c.defence;
    // A greater lead means fewer barriers on a ring: 5 with no lead, 3 with a lead of 2.
    EXPECT_EQ(HackElementsPerRing(0), 5);
    EXPECT_EQ(HackElementsPerRing(2), 3);
}

// A missing character or lock, missing features and unreadable text all give level 0 instead of an
// error, so callers need no check of their own.
TEST(HackRules, LevelsAreWholeNumbersOrZero) {
    auto me = std::make_shared<CharacterDesc>();
    EXPECT_EQ(HackerLevel(nullptr), 0);
    EXPECT_EQ(HackerLevel(me.get()), 0);
    auto hacker = feature(1, 1, " 4");
    // HackerLevel is given no type registry, so the feature has to carry its name itself.
    hacker->name = "Hacker";
    me->features = std::vector<std::shared_ptr<FetureDesc>>{hacker};
    EXPECT_EQ(HackerLevel(me.get()), 4);
    // The character holds the same shared object, so this edit changes what the next call reads.
    hacker->value = "высокий";
    EXPECT_EQ(HackerLevel(me.get()), 0);

    TransitionDesc lock;
    EXPECT_EQ(LockDefence(nullptr), 0);
    EXPECT_EQ(LockDefence(&lock), 0);
    // The whole title must be a number, so "2 замка" gives 0 and not 2, while a sign is allowed.
    // 4294967298 is 2^32 + 2: cut to 32 bits it would pass for a defence of 2, but out of range
    // counts as 0.
    for (const auto& [title, defence] : std::vector<std::pair<std::string, std::int32_t>>{
             {"2", 2}, {"+3", 3}, {"-1", -1}, {"2 замка", 0}, {"", 0}, {"4294967298", 0}}) {
        lock.title = title;
        EXPECT_EQ(LockDefence(&lock), defence) << title;
    }
}

TEST(HackRules, ACopyTakesAmountsWholeCopiesWhatIsReplicableAndTakesTheRest) {
    _FeatureType types;
    loadTypes(types);
    const HackFeatures chosen = {
        feature(40, 3, "300", 8),    // credits: the whole amount, addressed by type
        feature(41, 4, "Списки", 9), // replicable: copied
        feature(42, 5, "7", 10),     // taken
        feature(43, 3, "много", 11), // an amount that is not a number
        feature(44, 77, "?", 12),    // an unknown type is taken
        feature(45, 0, "", 13),      // no type at all
        nullptr,
    };
    // The second argument becomes the buyer of every operation. Seven entries give six operations,
    // in the order chosen, because the null one is skipped.
    const auto ops = CopyOperations(chosen, 12, types);
    // For an amount the feature column holds the type's pk and the resource is 0: feature 40
    // becomes type 3 with 300. For the others it holds the feature's own pk with its resource. The
    // unreadable amount "много" still gives a trade, of amount 0.
    struct Op {
        std::string operation;
        std::int32_t feature, amount, resource;
    } expected[] = {
        {"Trade", 3, 300, 0}, {"Copy", 41, 0, 9},   {"Trade", 42, 0, 10},
        {"Trade", 3, 0, 0},   {"Trade", 44, 0, 12}, {"Trade", 45, 0, 13},
    };
    // The loop below indexes both lists by i, so a difference in length has to stop the test here.
    ASSERT_EQ(ops.size(), std::size(expected));
    for (std::size_t i = 0; i < ops.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ops[i].operation, expected[i].operation);
        EXPECT_EQ(ops[i].feature, expected[i].feature);
        EXPECT_EQ(ops[i].amount, expected[i].amount);
        EXPECT_EQ(ops[i].resource, expected[i].resource);
        EXPECT_EQ(ops[i].buyer, 12);
        EXPECT_EQ(ops[i].deal, 0);
    }
    EXPECT_TRUE(CopyOperations({}, 12, types).empty());
}

} // namespace

namespace {

// A row of the target's data names its type as players read it, with the amount of an amount.
TEST(HackView, LootRowsReadInThePlayersWords) {
    // Only types marked integer show their value: 300 credits do, while the cipher's "Списки
    // патрулей" and the unknown type's "7" are left out.
    _FeatureType types;
    loadTypes(types);
    auto named = [](std::int32_t type, const char* name, const char* value) {
        auto f = feature(1, type, value);
        f->name = name;
        return f;
    };
    EXPECT_EQ(LootLabel(*named(3, "Credits", "300"), types), "Кредиты 300");
    EXPECT_EQ(LootLabel(*named(1, "Hacker", "2"), types), "Уровень взлома 2");
    // A type the world names in the players' words stands as it is.
    EXPECT_EQ(LootLabel(*named(4, "Шифровка", "Списки патрулей"), types), "Шифровка");
    // A type the registry does not know: the feature's own name.
    EXPECT_EQ(LootLabel(*named(77, "Key", "7"), types), "Ключ");
}

// The hint says how many rows lie below the visible part of a list, and goes when none does.
TEST(HackView, AListWithRowsBelowItsViewSaysHowMany) {
    struct Case {
        std::size_t rows;
        double viewport, offset;
        const char* hint;
    } cases[] = {
        {0, 220, 0, ""},          {3, 220, 0, ""},   {4, 220, 0, "ещё 1 ▼"}, {6, 220, 0, "ещё 3 ▼"},
        {6, 220, 100, "ещё 2 ▼"}, {6, 220, 212, ""}, {6, 0, 0, ""}, // not laid out yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " " + std::to_string(c.offset));
        // A row counts as hidden even when only part of it is cut off. With 72 per row, 3 rows
        // take 216 and fit into 220. Six rows take 432, which leaves 212 below the view, or 3 rows
        // begun; scrolled by 100, 112 remain, or 2 rows; scrolled by 212, nothing remains.
        EXPECT_EQ(MoreRowsHint(c.rows, 72, c.viewport, c.offset), c.hint);
    }
}

} // namespace
