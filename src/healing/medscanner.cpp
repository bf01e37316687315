/*
 * Runs a pair-matching card game on one screen. Start collects the card widgets, ties each one's
 * click to its cell and selects a level; Heal deals a shuffled deck into data and starts the
 * clock. From then on Clicked turns cards up and moves matches into found, while Update turns
 * mismatches back, counts mistakes and watches the time. A win, a timeout or too many mistakes all
 * go through endGame, which clears bStarted, the flag that gates clicks, frames and level changes.
 * Restart must run before the next Heal, since it alone empties opened and found and zeroes
 * mistakes.
 */
#include "healing/medscanner.hpp"

#include "common/tr.hpp"
#include "data/datastorage.hpp"
#include "platform/log.hpp"
#include "platform/system.hpp"
#include "shell/switcher.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace fb {

namespace {

constexpr const char* kCardTag = "MedImages";
// As many as the build draws (src/healing/CMakeLists.txt).
constexpr int kCardFaces = FIELDBOOK_CARD_FACES;

// Column and row of a card widget named exactly "Image{x}x{y}", x in 0..5 and y in 0..9.
bool parseCardName(const std::string& name, int& x, int& y) {
    // The exact length makes the fixed indexes below valid: "Image3x7" gives x 3 and y 7, while
    // "Image10x2" is refused for its nine characters.
    if (name.size() != 8 || name.compare(0, 5, "Image") != 0 || name[6] != 'x')
        return false;
    const char cx = name[5];
    const char cy = name[7];
    if (cx < '0' || cx >= '0' + MedScanner::Columns || cy < '0' || cy > '9')
        return false;
    x = cx - '0';
    y = cy - '0';
    return true;
}

// Walks depth first and goes on below a tagged item, so cards nested at any depth are found. The
// starting item itself is not tested.
void collect(const Item& item, std::vector<Item>& out) {
    for (const Item& child : item.children()) {
        if (child.hasTag(kCardTag))
            out.push_back(child);
        collect(child, out);
    }
}

} // namespace

std::vector<std::string> CardPictures() {
    std::vector<std::string> out;
    char name[64];
    for (int k = 0; k < kCardFaces; ++k) {
        // Numbers are padded to two digits, so index 7 becomes card07.png.
        std::snprintf(name, sizeof name, "qrc:/fieldbook/healing/cards/card%02d.png", k);
        out.emplace_back(name);
    }
    return out;
}

MedScanner::MedScanner(Scene& scene, const std::string& qmlSource)
    : SceneObject(scene, "Healing", qmlSource) {}

MedScanner::~MedScanner() {
    // The handlers capture this, so they are dropped before the members they use go away.
    subs_.dispose();
}

float MedScanner::now() const {
    return static_cast<float>(scene().clock().time());
}

void MedScanner::Start() {
    pSwitcher = &Switcher::GetInstance();
    pDataStorage = &DataStorage::GetInstance();
    StartHeal = find<Button>("StartHeal");
    dLevel = find<Dropdown>("dLevel");
    result = find<Text>("result");
    restart = find<Button>("restart");
    board_ = tryFind("Board");
    if (cards.empty())
        cards = CardPictures();
    // One seed per screen from the platform's source: decks do not follow the clock.
    shuffle_.seed(systemServices().random()());

    std::vector<Item> tagged;
    collect(scene().world(), tagged);
    for (const Item& it : tagged) {
        const std::string name = it.name();
        // Tagged items with another prefix, or that cannot act as an Image, are skipped silently;
        // only a malformed Image name earns a warning.
        if (name.rfind("Image", 0) != 0 || !Image::accepts(it))
            continue;
        int x = 0;
        int y = 0;
        if (!parseCardName(name, x, y)) {
            log::warning("Card widget " + name + " ignored: not Image{0-5}x{0-9}");
            continue;
        }
        images[x][y] = Image(it);
        // The cell is captured by value, so each handler keeps its own x and y after the loop
        // moves on.
        subs_ += Button(it).onClick([this, x, y] { Clicked(x, y); });
    }

    subs_ += StartHeal.onClick([this] { Heal(); });
    levels.clear();
    levels.emplace_back(4, 4, 60.0f, 24);
    levels.emplace_back(4, 8, 180.0f, 56);
    levels.emplace_back(6, 10, 420.0f, 128);
    subs_ += dLevel.onValueChanged([this](int l) { SelectLevel(l); });
    // Needs images and levels filled, as it shows or hides widgets according to the chosen size.
    SelectLevel(0);

    result.hide();
    subs_ += restart.onClick([this] { Restart(); });
    restart.hide();
}

void MedScanner::SelectLevel(int l) {
    // Level must stay as dealt while a game runs, because Update and MistateCout read their limits
    // from it.
    if (bStarted)
        return;
    // Signed on purpose: with no levels last is -1 and every index is refused.
    const int last = static_cast<int>(levels.size()) - 1;
    if (l < 0 || l > last) {
        log::warning("Invalid level " + std::to_string(l) + " max level " + std::to_string(last));
        return;
    }
    Level = levels[static_cast<std::size_t>(l)];
    for (int i = 0; i < Columns; ++i) {
        for (int j = 0; j < Rows; ++j) {
            if (images[i][j].valid())
                images[i][j].setVisible(i < Level.MaxX && j < Level.MaxY);
        }
    }
    layoutCards();
}

// The cards in play fill the board, centred, as large as the level allows.
void MedScanner::layoutCards() {
    if (!board_.valid() || Level.MaxX <= 0 || Level.MaxY <= 0)
        return;
    const Rect area = board_.rect();
    // The tighter direction decides, keeping cells square: an 800 by 1000 board with 4 by 8 cards
    // gives min(200, 125) = 125, and cards of side 115.
    const double cell = std::min(area.width / Level.MaxX, area.height / Level.MaxY);
    const double side = cell * 0.92;
    for (int i = 0; i < Level.MaxX && i < Columns; ++i) {
        for (int j = 0; j < Level.MaxY && j < Rows; ++j) {
            Image& card = images[i][j];
            if (!card.valid() || !(card.parent() == board_))
                continue;
            card.setSize(side, side);
            // Offsets are counted from the middle of the grid: with four columns, i from 0 to 3
            // lands at -1.5, -0.5, 0.5 and 1.5 cells. The vertical term is reversed, so row 0 gets
            // the largest y.
            card.setAnchoredPosition(
                Vec2{(i - (Level.MaxX - 1) / 2.0) * cell, ((Level.MaxY - 1) / 2.0 - j) * cell});
        }
    }
}

void MedScanner::Heal() {
    // Clamping keeps a negative size from producing a bogus count; an unset Level yields an empty
    // deck.
    const int n = std::max(0, Level.MaxX) * std::max(0, Level.MaxY);
    const int pairs = n / 2;
    std::vector<std::int32_t> deck;
    deck.reserve(static_cast<std::size_t>(2 * pairs));
    // Two passes put every picture number in twice: 4 by 4 has 16 cells and so 0 to 7, two times
    // over.
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < pairs; ++k)
            deck.push_back(k);
    }
    // Fisher-Yates shuffle: each step swaps a random card from the first k into place k - 1, which
    // later steps leave alone. Stopping at 2 also keeps k - 1 from wrapping on an empty deck.
    for (std::size_t k = deck.size(); k >= 2; --k) {
        std::uniform_int_distribution<std::size_t> pick(0, k - 1);
        std::swap(deck[pick(shuffle_)], deck[k - 1]);
    }

    for (auto& column : data)
        column.fill(ImageDesc());
    for (int x = 0; x < Level.MaxX && x < Columns; ++x) {
        for (int y = 0; y < Level.MaxY && y < Rows; ++y) {
            // Cells are numbered column by column; with MaxY 4, cell (2, 1) takes deck[9].
            const std::size_t at = static_cast<std::size_t>(x * Level.MaxY + y);
            // With an odd number of cells the last one stays without a card.
            data[x][y] = ImageDesc(x, y, at < deck.size() ? deck[at] : -1);
        }
    }
    // Counts cards, not pairs, to match found, which gains two entries per match.
    dealt_ = deck.size();

    bStarted = true;
    dLevel.hide();
    StartHeal.hide();
    result.show();
    fStartTime = now();
    // From here until the game ends Update needs every frame, also while nothing is touched.
}

void MedScanner::showFace(const ImageDesc& c) {
    Image& widget = images[c.x][c.y];
    if (!widget.valid())
        return;
    // The 6 by 10 level deals numbers 0 to 29, so cards needs thirty entries to show them all.
    if (c.imgnum < 0 || static_cast<std::size_t>(c.imgnum) >= cards.size()) {
        log::error("No picture for card " + std::to_string(c.imgnum));
        return;
    }
    widget.setSource(cards[static_cast<std::size_t>(c.imgnum)]);
}

void MedScanner::faceDown(int x, int y) {
    if (images[x][y].valid())
        images[x][y].setSource("");
}

void MedScanner::Clicked(int x, int y) {
    if (!bStarted)
        return;
    if (x < 0 || x >= Columns || y < 0 || y >= Rows) {
        log::warning("Invalid x or y x=" + std::to_string(x) + " y=" + std::to_string(y));
        return;
    }
    // Two unmatched cards are still on show; further clicks are dropped until Update turns them
    // back.
    if (opened.size() >= 2)
        return;
    // opened and found hold addresses inside data, a fixed array whose elements never move, so a
    // pointer identifies a cell.
    ImageDesc* c = &data[x][y];
    // No card dealt here, or no widget to show it on.
    if (c->imgnum < 0 || !images[x][y].valid())
        return;
    // Without this, a second click on the same open card would match it with itself.
    if (std::find(found.begin(), found.end(), c) != found.end() ||
        std::find(opened.begin(), opened.end(), c) != opened.end())
        return;
    showFace(*c);
    // Matched cards are never turned back during the game, as CloseAll handles only those in
    // opened.
    if (opened.size() == 1 && opened.front()->imgnum == c->imgnum) {
        found.push_back(opened.front());
        found.push_back(c);
        opened.clear();
        if (found.size() >= dealt_)
            endGame(trc("Healing", "Вы справились. Пациенту стало лучше"));
        return;
    }
    opened.push_back(c);
    fLastOpened = now();
}

void MedScanner::Update() {
    if (!bStarted)
        return;
    if (opened.size() == 2 && now() - fLastOpened > 1.0f) {
        CloseAll();
        // CloseAll can lose the game through MistateCout; going on would overwrite the closing
        // message with the countdown.
        if (!bStarted)
            return;
    }
    const float elapsed = now() - fStartTime;
    if (elapsed > Level.Time) {
        endGame(trc("Healing", "Вы не успели. Пациенту стало хуже"));
        return;
    }
    char left[32];
    std::snprintf(left, sizeof left, "%.1f", static_cast<double>(Level.Time - elapsed));
    result.setText(
        trc("Healing", "Осталось времени %1c. Ошибок совершено %2").arg(left).arg(mistakes));
}

void MedScanner::CloseAll() {
    const std::vector<ImageDesc*> turned = opened;
    for (ImageDesc* card : turned) {
        MistateCout(*card);
        faceDown(card->x, card->y);
    }
    opened.clear();
}

// A card's first return is free and each later one costs a mistake, so a mismatched pair adds 0, 1
// or 2.
void MedScanner::MistateCout(ImageDesc& i) {
    if (i.bFirst)
        i.bFirst = false;
    else
        ++mistakes;
    // Both sides are widened to 64 bits, as mistakes is unsigned and errors signed.
    if (static_cast<std::int64_t>(mistakes) >= static_cast<std::int64_t>(Level.errors))
        endGame(trc("Healing", "Вы совершили слишком много ошибок и не смогли помочь пациенту."));
}

// Shared end for win and loss. The cards stay as they lie until Restart turns them down.
void MedScanner::endGame(const std::string& text) {
    result.setText(text);
    bStarted = false;
    restart.show();
}

void MedScanner::Restart() {
    result.hide();
    dLevel.show();
    StartHeal.show();
    opened.clear();
    // Entries left here would make Clicked treat newly dealt cards in those cells as already
    // matched.
    found.clear();
    mistakes = 0;
    for (int x = 0; x < Columns; ++x) {
        for (int y = 0; y < Rows; ++y)
            faceDown(x, y);
    }
    restart.hide();
}

} // namespace fb
