#pragma once

// The healing game: a memory game of face-down cards against a clock and a mistake limit, on
// one of three levels. It talks to nothing outside its screen.

#include "common/subscription.hpp"
#include "platform/engine.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fb {

class DataStorage;
class Switcher;

// One dealt card.
struct ImageDesc {
    ImageDesc() = default;
    ImageDesc(std::int32_t x1, std::int32_t y1, std::int32_t i) : x(x1), y(y1), imgnum(i) {}

    std::int32_t x = 0;
    std::int32_t y = 0;
    // The picture; both cards of a pair share it. Negative: no card was dealt here.
    std::int32_t imgnum = 0;
    // True until the card has once been turned back unmatched.
    bool bFirst = true;
};

// One difficulty level.
struct LevelDesc {
    LevelDesc() = default;
    LevelDesc(std::int32_t x, std::int32_t y, float t, std::int32_t e)
        : MaxX(x), MaxY(y), errors(e), Time(t) {}

    std::int32_t MaxX = 0;
    std::int32_t MaxY = 0;
    // The mistake count that loses the game.
    std::int32_t errors = 0;
    // Seconds allowed.
    float Time = 0;
};

// The pictures of the card faces, card number k showing picture k.
std::vector<std::string> CardPictures();

class MedScanner : public SceneObject {
public:
    static constexpr int Columns = 6;
    static constexpr int Rows = 10;

    MedScanner(Scene& scene, const std::string& qmlSource);
    ~MedScanner() override;

    void Start() override;
    // The game's clock: turns an unmatched pair back and counts the time down.
    void Update() override;
    // The countdown on show changes every tenth of a second while a game runs; between games
    // the board stands still.
    bool WantsFrames() const override { return bStarted; }

    void SelectLevel(int l);
    void Heal();
    void Clicked(int x, int y);
    void MistateCout(ImageDesc& i);
    void CloseAll();
    // Prepares the next game after one has ended.
    void Restart();

    Switcher* pSwitcher = nullptr;
    DataStorage* pDataStorage = nullptr;
    Button StartHeal;
    Dropdown dLevel;
    Text result;
    Button restart;
    std::vector<std::string> cards;
    // Indexed [x][y]; an empty handle where the scene has no card widget.
    std::array<std::array<Image, Rows>, Columns> images;
    std::array<std::array<ImageDesc, Rows>, Columns> data;
    bool bStarted = false;
    // Cards of data, face up and not matched yet (none, one or two).
    std::vector<ImageDesc*> opened;
    // Cards of data in matched pairs.
    std::vector<ImageDesc*> found;
    std::vector<LevelDesc> levels;
    LevelDesc Level;
    float fLastOpened = 0;
    float fStartTime = 0;
    std::uint32_t mistakes = 0;

private:
    float now() const;
    void endGame(const std::string& text);
    void showFace(const ImageDesc& c);
    void faceDown(int x, int y);
    void layoutCards();

    Item board_;
    // Cards dealt in this game (an odd cell count leaves one cell without a card).
    std::size_t dealt_ = 0;
    std::mt19937 shuffle_;
    SubscriptionSet subs_;
};

} // namespace fb
