// The healing game on the manual clock with a seeded random source: deals, turning cards, the
// turn-back timer, the mistake rule, the time limit and the ends of a game.

#include "healing/medscanner.hpp"

#include "support/screen_bench.hpp"

#include <QImage>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace fb;
using namespace fb::test;

namespace {

using Cell = std::pair<int, int>;
using Deck = std::vector<std::int32_t>;

// One scene with the game screen; the switcher and the store are there only to be fetched.
struct Game : ScreenBench {
    // The random source is seeded before the scene and the game exist, so nothing can draw from it
    // unseeded. Two games built with the same seed and played alike deal the same deck.
    explicit Game(std::uint32_t seed,
                  const std::string& qml = "qrc:/fieldbook/screens/Healing.qml") {
        system.seed(seed);
        makeLocalStore();
        makeUi();
        makeSwitcher(false);
        med = &ui->scene().create<MedScanner>(qml);
        ui->start();
        ui->lookAt(*med);
    }

    // Works through the real level list and button, so the level choice must be on screen: after a
    // finished game, click restart first. The level is the index in the list, 0 to 2.
    void start(int level) {
        med->dLevel.setSelectedIndex(level);
        ASSERT_TRUE(ui->click(med->StartHeal));
        ASSERT_TRUE(med->bStarted);
    }
    // A card lying face down is one whose image has no source; there is no separate flag to read.
    bool faceUp(Cell c) const { return !med->images[c.first][c.second].source().empty(); }
    // True means that the click landed, not that a card turned: taps on a matched card, on a third
    // card or on a cell without a card return true as well.
    bool tap(Cell c) { return ui->click(med->images[c.first][c.second]); }
    // Frames of a quarter second: exact in binary, so clock sums are exact.
    void wait(double seconds) { ui->advanceBy(seconds, 0.25); }
    int picture(Cell c) const { return med->data[c.first][c.second].imgnum; }

    // Reads the cells in play column by column, so two decks of one level can be compared as plain
    // vectors.
    Deck deck() const {
        Deck out;
        for (int x = 0; x < med->Level.MaxX; ++x)
            for (int y = 0; y < med->Level.MaxY; ++y)
                out.push_back(med->data[x][y].imgnum);
        return out;
    }
    // Every cell in play by picture.
    std::map<int, std::vector<Cell>> byPicture() const {
        // The map is ordered by picture number, which lets a test walk the pictures as 0, 1, 2 and
        // so on. A cell without a card is listed under -1.
        std::map<int, std::vector<Cell>> out;
        for (int x = 0; x < med->Level.MaxX; ++x)
            for (int y = 0; y < med->Level.MaxY; ++y)
                out[med->data[x][y].imgnum].push_back({x, y});
        return out;
    }

    MedScanner* med = nullptr;
};

// bStarted is false after each of the three endings, so the tests tell them apart by these texts.
const std::string kLost = "Вы не успели. Пациенту стало хуже";
const std::string kTooMany = "Вы совершили слишком много ошибок и не смогли помочь пациенту.";
const std::string kHealed = "Вы справились. Пациенту стало лучше";

TEST(Healing, EveryDealHoldsEachPictureTwiceOnTheCardsOfItsLevel) {
    Game g(11);
    EXPECT_FALSE(g.med->result.visible());
    EXPECT_FALSE(g.med->restart.visible());
    // The largest level has 6 x 10 = 60 cells and needs 30 different pictures.
    EXPECT_GE(g.med->cards.size(), 30u);
    const struct {
        int columns, rows;
        float time;
    } levels[] = {{4, 4, 60.0f}, {4, 8, 180.0f}, {6, 10, 420.0f}};
    for (int l = 0; l < 3; ++l) {
        SCOPED_TRACE(l);
        g.start(l);
        EXPECT_FALSE(g.med->dLevel.visible());
        EXPECT_FALSE(g.med->StartHeal.visible());
        EXPECT_TRUE(g.med->result.visible());
        // Goes over the whole grid and not just the level, so that cells outside the level are
        // checked to be hidden.
        for (int x = 0; x < MedScanner::Columns; ++x)
            for (int y = 0; y < MedScanner::Rows; ++y)
                EXPECT_EQ(g.med->images[x][y].visible(),
                          x < levels[l].columns && y < levels[l].rows)
                    << x << "x" << y;
        const auto pictures = g.byPicture();
        ASSERT_EQ(pictures.size(), std::size_t(levels[l].columns * levels[l].rows / 2));
        // Pictures must be numbered from 0 without gaps: 0 to 7 on the 4 x 4 level, 0 to 29 on the
        // 6 x 10 one.
        int expected = 0;
        for (const auto& [picture, cells] : pictures) {
            EXPECT_EQ(picture, expected++);
            EXPECT_EQ(cells.size(), 2u) << "picture " << picture;
        }
        // Run the clock out to get back to the level choice.
        g.wait(levels[l].time + 0.5);
        EXPECT_EQ(g.med->result.text(), kLost);
        ASSERT_TRUE(g.ui->click(g.med->restart));
    }
}

TEST(Healing, EveryCardFaceIsAPictureOfItsOwn) {
    const auto cards = CardPictures();
    ASSERT_GE(cards.size(), 30u);
    std::vector<QImage> faces;
    for (const auto& url : cards) {
        // The path below is cut out by position: "qrc:/a" from index 3 is ":/a". A url with
        // another prefix would give a wrong path, so the test stops here.
        ASSERT_EQ(url.rfind("qrc:", 0), 0u) << url;
        QImage img(QString::fromStdString(url.substr(3))); // ":/..." is the resource path
        ASSERT_FALSE(img.isNull()) << url;
        // Images are compared by content, each with all those before it, so one picture stored
        // under two names is found too.
        for (std::size_t k = 0; k < faces.size(); ++k)
            EXPECT_NE(img, faces[k]) << url << " looks like " << cards[k];
        faces.push_back(img);
    }
}

TEST(Healing, TheDeckFollowsThePlatformSeedNotTheClock) {
    Deck first;
    {
        Game g(5);
        g.start(2);
        first = g.deck();
    }
    Game later(5);
    // Lets the clock run before the deal; were the time mixed into the shuffle, this deck would
    // differ from the first.
    later.wait(3.75);
    later.start(2);
    EXPECT_EQ(later.deck(), first);

    Game other(6);
    other.start(2);
    EXPECT_NE(other.deck(), first);
}

TEST(Healing, TurningCardsTwoAtATime) {
    Game g(3);
    g.start(0);
    // Three different pictures, and both cells of picture 0, are picked from the deal, so the test
    // does not depend on where the shuffle put them.
    auto pics = g.byPicture();
    const Cell a = pics[0][0], a2 = pics[0][1], b = pics[1][0], c = pics[2][0];

    ASSERT_TRUE(g.tap(a));
    ASSERT_TRUE(g.tap(a)); // already up
    EXPECT_EQ(g.med->opened.size(), 1u);
    ASSERT_TRUE(g.tap(b));
    EXPECT_TRUE(g.faceUp(a) && g.faceUp(b));
    // The picture number is the index into cards, so picture 0 shows the first face.
    EXPECT_EQ(g.med->images[a.first][a.second].source(), g.med->cards[0]);
    // A third card waits until the two turn back.
    ASSERT_TRUE(g.tap(c));
    EXPECT_FALSE(g.faceUp(c));

    // The turn-back needs more than one second, not one second reached; the short frame after this
    // check takes the clock past it.
    g.wait(1.0);
    EXPECT_TRUE(g.faceUp(a) && g.faceUp(b)) << "exactly one second: still up";
    g.ui->advance(0.02);
    EXPECT_FALSE(g.faceUp(a) || g.faceUp(b));
    EXPECT_EQ(g.med->mistakes, 0u) << "the first turn-back of a card is free";

    // A matched pair stays up and takes no more taps.
    ASSERT_TRUE(g.tap(a));
    ASSERT_TRUE(g.tap(a2));
    // A matched pair moves from opened to found at once. Since opened then holds no cards, the
    // turn-back timer has nothing to turn.
    EXPECT_TRUE(g.med->opened.empty());
    EXPECT_EQ(g.med->found.size(), 2u);
    g.wait(2.0);
    EXPECT_TRUE(g.faceUp(a) && g.faceUp(a2));
    ASSERT_TRUE(g.tap(a));
    EXPECT_TRUE(g.med->opened.empty());

    // Turned back a second time, a card costs a mistake; a fresh card still costs nothing.
    ASSERT_TRUE(g.tap(b));
    ASSERT_TRUE(g.tap(c));
    g.wait(1.25);
    EXPECT_EQ(g.med->mistakes, 1u);
    // One more frame, so that the status line is written again after the mistake was counted.
    g.wait(0.25);
    EXPECT_NE(g.med->result.text().find("Ошибок совершено 1"), std::string::npos)
        << g.med->result.text();
}

TEST(Healing, TheMistakeLimitOfEachLevelLoses) {
    const std::uint32_t limits[] = {24, 56, 128};
    for (int l = 0; l < 3; ++l) {
        SCOPED_TRACE(l);
        Game g(1);
        g.start(l);
        // The mistakes are reported directly on a single card. Its free first turn-back is marked
        // as used, so each call counts as one.
        ImageDesc& card = g.med->data[0][0];
        card.bFirst = false;
        // Makes one call fewer than the limit, 23 on the first level, and the game must still run;
        // the call after the loop reaches the limit and loses.
        for (std::uint32_t i = 1; i < limits[l]; ++i)
            g.med->MistateCout(card);
        EXPECT_TRUE(g.med->bStarted);
        EXPECT_EQ(g.med->mistakes, limits[l] - 1);
        g.med->MistateCout(card);
        EXPECT_FALSE(g.med->bStarted);
        EXPECT_EQ(g.med->result.text(), kTooMany);
        EXPECT_TRUE(g.med->restart.visible());
        EXPECT_FALSE(g.med->StartHeal.visible());
    }
}

TEST(Healing, TwoCardsTurnedBackTogetherAreBothCountedWhenTheFirstLoses) {
    Game g(2);
    g.start(0);
    auto pics = g.byPicture();
    const Cell a = pics[0][0], b = pics[1][0];
    // One short of the first level's limit of 24. Card a brings the count to 24 and ends the game,
    // yet b is still turned down and counted, which makes 25.
    g.med->mistakes = 23;
    g.med->data[a.first][a.second].bFirst = false;
    g.med->data[b.first][b.second].bFirst = false;
    ASSERT_TRUE(g.tap(a));
    ASSERT_TRUE(g.tap(b));
    g.wait(1.25);
    EXPECT_FALSE(g.med->bStarted);
    EXPECT_EQ(g.med->mistakes, 25u);
    EXPECT_FALSE(g.faceUp(a) || g.faceUp(b));
    EXPECT_EQ(g.med->result.text(), kTooMany);
}

TEST(Healing, TimeRunsOutOnlyAfterTheFullLimitAndRestartPreparesTheNextGame) {
    Game g(4);
    g.start(0);
    g.wait(0.5);
    EXPECT_EQ(g.med->result.text(), "Осталось времени 59.5c. Ошибок совершено 0");
    const Cell a = g.byPicture()[0][0];
    // A single open card is never turned back by the timer: it waits for its partner and is still
    // face up when the time runs out.
    ASSERT_TRUE(g.tap(a));

    g.wait(59.5);
    // An exact comparison works here because all frames so far were quarter seconds. It makes sure
    // that the next checks really stand on the limit.
    ASSERT_EQ(g.ui->scene().clock().time() - g.med->fStartTime, 60.0);
    EXPECT_TRUE(g.med->bStarted) << "60.0 s allowed: still running at exactly 60.0 s";
    EXPECT_EQ(g.med->result.text(), "Осталось времени 0.0c. Ошибок совершено 0");
    g.ui->advance(0.02);
    EXPECT_FALSE(g.med->bStarted);
    EXPECT_EQ(g.med->result.text(), kLost);
    EXPECT_TRUE(g.med->restart.visible());
    EXPECT_FALSE(g.med->StartHeal.visible());
    EXPECT_TRUE(g.faceUp(a)) << "the cards stay as they lay";
    // The end text must stay as it is: further frames no longer write the remaining time over it.
    g.wait(5);
    EXPECT_EQ(g.med->result.text(), kLost);

    ASSERT_TRUE(g.ui->click(g.med->restart));
    EXPECT_FALSE(g.med->result.visible());
    EXPECT_FALSE(g.med->restart.visible());
    EXPECT_TRUE(g.med->dLevel.visible());
    EXPECT_TRUE(g.med->StartHeal.visible());
    EXPECT_FALSE(g.faceUp(a));
    EXPECT_EQ(g.med->mistakes, 0u);
}

TEST(Healing, ACompletedBoardEndsTheGameWithSuccess) {
    Game g(8);
    g.start(0);
    // The pairs are taken from a snapshot of the deal and opened without waiting, since a match
    // leaves nothing to turn back. The last pair ends the game.
    for (const auto& [picture, cells] : g.byPicture()) {
        ASSERT_TRUE(g.tap(cells[0]));
        ASSERT_TRUE(g.tap(cells[1]));
    }
    EXPECT_FALSE(g.med->bStarted);
    EXPECT_EQ(g.med->result.text(), kHealed);
    EXPECT_TRUE(g.med->restart.visible());
    // Goes past the level's 60 seconds: a won game must not turn into a loss when its time would
    // have run out.
    g.wait(70);
    EXPECT_EQ(g.med->result.text(), kHealed);
}

TEST(Healing, TheLevelCannotChangeDuringAGame) {
    Game g(9);
    // Level indexes run from 0 to 2; an index beyond them is logged, and the game can still be
    // started normally afterwards.
    g.med->SelectLevel(3);
    EXPECT_TRUE(g.logs.contains("Invalid level 3 max level 2"));
    g.start(0);
    // The list is hidden during a game, so its index is set directly. The board must stay 4 x 4:
    // cell (0, 4) would appear on the 4 x 8 level, and (5, 9) is the last corner of the 6 x 10
    // one.
    g.med->dLevel.setSelectedIndex(2);
    EXPECT_EQ(g.med->Level.MaxX, 4);
    EXPECT_EQ(g.med->Level.MaxY, 4);
    EXPECT_FALSE(g.med->images[5][9].visible());
    EXPECT_FALSE(g.med->images[0][4].visible());
}

TEST(Healing, AnOddNumberOfCellsLeavesOneCellWithoutACard) {
    Game g(10);
    // Nine cells hold four pairs, and the ninth cell gets picture -1. The level is selected again
    // after the entry is replaced, so the new size is in force before the game starts.
    g.med->levels[0] = LevelDesc(3, 3, 60.0f, 24);
    g.med->SelectLevel(0);
    g.start(0);
    auto pics = g.byPicture();
    ASSERT_EQ(pics[-1].size(), 1u);
    const Cell empty = pics[-1][0];
    ASSERT_TRUE(g.tap(empty));
    EXPECT_TRUE(g.med->opened.empty());
    EXPECT_FALSE(g.faceUp(empty));
    for (int p = 0; p < 4; ++p) {
        ASSERT_TRUE(g.tap(pics[p][0]));
        ASSERT_TRUE(g.tap(pics[p][1]));
    }
    // The game is won with eight of nine cells found, so the cell without a card must not be
    // waited for.
    EXPECT_EQ(g.med->result.text(), kHealed);
}

TEST(Healing, OnlyExactlyNamedCardWidgetsTakePart) {
    // This scene has only some of the card widgets and several with bad names. A name must be
    // Image, column, x, row, with both numbers inside the grid: 6 and 12 are beyond the last
    // column, 5.
    Game g(12, sourcePath("tests/healing/qml/FewCards.qml"));
    for (const char* bad : {"Image6x1", "Image12x3", "Image1y2", "Imagex"})
        EXPECT_TRUE(g.logs.contains(std::string("Card widget ") + bad + " ignored")) << bad;
    // A name that does not begin like a card's is passed over without a log line.
    EXPECT_FALSE(g.logs.contains("Card widget NotACard"));
    EXPECT_TRUE(g.med->images[0][0].valid());
    EXPECT_TRUE(g.med->images[3][3].valid());
    EXPECT_FALSE(g.med->images[1][1].valid()) << "no such widget in this scene";

    g.start(0);
    // Called directly, since no widget exists that could report column 7; the call is logged and
    // changes nothing.
    g.med->Clicked(7, 2);
    EXPECT_TRUE(g.logs.contains("Invalid x or y x=7 y=2"));
    // A cell without a widget is left out of play.
    g.med->Clicked(1, 1);
    EXPECT_TRUE(g.med->opened.empty());
    ASSERT_TRUE(g.tap({0, 0}));
    EXPECT_TRUE(g.faceUp({0, 0}));
    EXPECT_EQ(g.med->opened.size(), 1u);
}

} // namespace
