#include "app/screenshots/shots.hpp"

#include "app/demo.hpp"
#include "app/world.hpp"
#include "common/numbers.hpp"
#include "character/scanner.hpp"
#include "healing/medscanner.hpp"
#include "platform/log.hpp"
#include "quests/quests.hpp"
#include "shell/switcher.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QMouseEvent>
#include <QQuickView>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace fb::shots {

// Lets the loop run until cond holds or the time is up.
bool waitFor(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

namespace {
std::vector<PhoneSize>& sizesInUse() {
    static std::vector<PhoneSize> sizes = {{360, 640}, {1080, 2340}, {640, 360}};
    return sizes;
}
} // namespace

const std::vector<PhoneSize>& phoneSizes() {
    return sizesInUse();
}

void setPhoneSizes(std::vector<PhoneSize> sizes) {
    sizesInUse() = std::move(sizes);
}

std::optional<std::vector<PhoneSize>> parsePhoneSizes(const std::string& text) {
    std::vector<PhoneSize> out;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string one = text.substr(from, comma - from);
        const std::size_t x = one.find('x');
        const auto w = x == std::string::npos ? std::nullopt : ParseWhole32(one.substr(0, x));
        const auto h = x == std::string::npos ? std::nullopt : ParseWhole32(one.substr(x + 1));
        if (!w || !h || *w < 100 || *h < 100 || *w > 8000 || *h > 8000)
            return std::nullopt;
        out.emplace_back(*w, *h);
        from = comma + 1;
    }
    return out;
}

std::string sizeSuffix(const PhoneSize& size) {
    return "-" + std::to_string(size.first) + "x" + std::to_string(size.second);
}

int grabBoth(Scene& scene, const SceneObject& s, const std::string& path) {
    int written = 0;
    QImage img = scene.grabObject(s);
    if (!img.isNull() && img.save(QString::fromStdString(path + ".png")))
        ++written;
    return written + grabAtPhoneSizes(
                         scene, [&] { return scene.grabObject(s); }, path);
}

// The medic of the demo world with her first quest open, and a game on the hardest level with
// a few pairs found and two cards face up.
int questAndHealingShots(Scene& scene, World& world, const std::string& dir) {
    DataStorage& store = world.store();
    int written = 0;
    store.RequestCookie(4, "4444");
    // A second login brings the new player; her character is asked for here.
    waitFor([&] { return store.player.get() && store.player.get()->pk == 4; }, 20000);
    store.LoadCharacterData();
    waitFor(
        [&] {
            const auto c = store.character.get();
            return c && c->name == OptText("Сэль") && store.transitions.contains("Quest-1");
        },
        20000);
    store.msgText.forceSet(std::nullopt);
    if (auto* quests = dynamic_cast<Quests*>(world.screen("Quests")); quests && quests->menu) {
        world.switcher().FocusOn(*quests);
        waitFor([] { return false; }, 300);
        written += grabBoth(scene, *quests, dir + "/Quests-list");
        if (!quests->menu->items.empty()) {
            quests->menu->OnClick(quests->menu->items.front());
            waitFor(
                [&] { return quests->ShowField.text().find("Идентификатор") != std::string::npos; },
                5000);
        }
        waitFor([] { return false; }, 300);
        written += grabBoth(scene, *quests, dir + "/Quests-quest");
        quests->CloseFunc();
    }
    if (auto* med = dynamic_cast<MedScanner*>(world.screen("Healing")); med && !med->bStarted) {
        world.switcher().FocusOn(*med);
        med->dLevel.setSelectedIndex(2);
        med->Heal();
        std::vector<std::vector<std::pair<int, int>>> cells(30);
        for (int x = 0; x < med->Level.MaxX; ++x)
            for (int y = 0; y < med->Level.MaxY; ++y)
                cells[static_cast<std::size_t>(med->data[x][y].imgnum)].push_back({x, y});
        for (std::size_t p = 0; p < 6; ++p)
            for (const auto& [x, y] : cells[p])
                med->Clicked(x, y);
        med->Clicked(cells[7][0].first, cells[7][0].second);
        med->Clicked(cells[9][0].first, cells[9][0].second);
        waitFor([] { return false; }, 200);
        written += grabBoth(scene, *med, dir + "/Healing-level2");
    }
    return written;
}

// ---- Where the app stands, and the scanner's torch ---------------------------------------------

// Saves grab() at each phone size as <path>-<w>x<h>.png and puts the window's size back.
int grabAtPhoneSizes(Scene& scene, const std::function<QImage()>& grab, const std::string& path) {
    int written = 0;
    const QSize size = scene.view().size();
    for (const PhoneSize& phone : phoneSizes()) {
        scene.resize(phone.first, phone.second);
        waitFor([] { return false; }, 300);
        const QImage img = grab();
        const std::string file = path + sizeSuffix(phone) + ".png";
        if (!img.isNull() && img.save(QString::fromStdString(file)))
            ++written;
    }
    scene.resize(size.width(), size.height());
    waitFor([] { return false; }, 100);
    return written;
}

// A press and a release at a point of the window, as a finger's tap arrives.
void tapWindowAt(QQuickWindow& window, Vec2 at) {
    const QPointF p(at.x, at.y);
    QMouseEvent press(QEvent::MouseButtonPress, p, window.mapToGlobal(p), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, window.mapToGlobal(p), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
}

// The top line and the error panel after a character load that found no server, then after
// "Повторить" sent it again and the server answered. The failure goes through the real client:
// for that one request the store's host is a loopback port that nobody listens on.
int retryShots(Scene& scene, World& world, const std::string& dir) {
    DataStorage& store = world.store();
    SceneObject* overlay = world.screen("MenuProgress");
    if (!overlay || !store.player.get() || store.servres.empty())
        return 0;
    if (SceneObject* menu = world.screen("MainMenu"))
        world.switcher().FocusOn(*menu);
    // No deal on show: the trade screen's refresh of it would answer in between and change the
    // top line.
    store.lastDeal.forceSet(0);
    store.msgText.forceSet(std::nullopt);
    store.msgAction.forceSet(nullptr);
    std::uint16_t closedPort = 0;
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            closedPort = probe.serverPort();
    }
    if (closedPort == 0)
        return 0;
    const std::string host = store.servres.front();
    store.servres.front() = "127.0.0.1:" + std::to_string(closedPort);
    store.LoadCharacterData();
    const auto failed = [&] {
        const RequestStatus& st = store.requestStatus.get();
        return st.any && !st.reached && st.what == "Загрузка персонажа" && store.CanRetry() &&
               store.msgText.get().has_value();
    };
    const bool gotFailure = waitFor(failed, 10000);
    store.servres.front() = host;
    if (!gotFailure) {
        log::warning("Screenshots: the request to a closed port did not fail in time");
        return 0;
    }
    int written = grabAtPhoneSizes(
        scene, [&] { return scene.grab(); }, dir + "/Overlay-failed");
    // A tap on the strip's text shows all of it.
    tapWindowAt(scene.view(), overlay->find<Button>("ScrollMore").windowCenter());
    if (waitFor([&] { return store.msgAction.get() != nullptr; }, 2000)) {
        written += grabAtPhoneSizes(
            scene, [&] { return scene.grab(); }, dir + "/Overlay-error-details");
        store.msgAction.forceSet(nullptr);
    }

    const Button retry = overlay->find<Button>("ScrollRetry");
    tapWindowAt(scene.view(), retry.windowCenter());
    const bool answered = waitFor(
        [&] {
            const RequestStatus& st = store.requestStatus.get();
            return st.ok && st.what == "Загрузка персонажа" && !store.CanRetry();
        },
        10000);
    if (!answered) {
        log::warning("Screenshots: the retried request was not answered in time");
        return written;
    }
    written += grabAtPhoneSizes(
        scene, [&] { return scene.grab(); }, dir + "/Overlay-retried");
    return written;
}

namespace {

// The picture source, with a lamp it only claims to have: the source has none, and the shot of
// the scanner's torch control needs a camera that reports one.
class TorchForShot final : public QrCameraReader {
public:
    explicit TorchForShot(std::unique_ptr<QrCameraReader> source) : source_(std::move(source)) {}
    void play() override { source_->play(); }
    void stop() override { source_->stop(); }
    bool isPlaying() const override { return source_->isPlaying(); }
    int width() const override { return source_->width(); }
    int height() const override { return source_->height(); }
    int videoRotationAngle() const override { return source_->videoRotationAngle(); }
    bool videoVerticallyMirrored() const override { return source_->videoVerticallyMirrored(); }
    void showIn(const Image& image) override { source_->showIn(image); }
    const std::vector<std::uint8_t>* centerSquare(int& side) override {
        return source_->centerSquare(side);
    }
    const std::vector<std::uint8_t>* centerSquareGrey(int& side) override {
        return source_->centerSquareGrey(side);
    }
    std::string sourceDescription() const override { return source_->sourceDescription(); }
    bool canSkip() const override { return source_->canSkip(); }
    void skip() override { source_->skip(); }
    bool hasTorch() const override { return true; }
    bool torchOn() const override { return on_; }
    void setTorch(bool on) override { on_ = on; }

private:
    std::unique_ptr<QrCameraReader> source_;
    bool on_ = false;
};

} // namespace

// The scanner at work with its torch control, on the picture source wrapped in TorchForShot.
int torchShots(Scene& scene, World& world, const std::string& dir) {
    SceneObject* s = world.screen("Scanner");
    if (!s || !Scanner::hasInstance())
        return 0;
    Scanner& scanner = Scanner::getInstance();
    const ScannerPlatform::ReaderFactory original = scanner.readerFactory();
    if (!original)
        return 0;
    scanner.setReaderFactory([original]() -> std::unique_ptr<QrCameraReader> {
        auto source = original();
        if (!source)
            return nullptr;
        return std::make_unique<TorchForShot>(std::move(source));
    });
    world.store().lastDeal.forceSet(0); // no deal refreshing behind the scanner
    world.store().msgText.forceSet(std::nullopt);
    world.switcher().FocusOn(*s);
    // A request for a type no picture has keeps the scan going.
    scanner.RequestQR('z', [](int) {});
    int written = 0;
    if (waitFor([&] { return scanner.bTorch.visibleInTree(); }, 3000))
        written = grabAtPhoneSizes(
            scene, [&] { return scene.grabObject(*s); }, dir + "/Scanner-torch");
    else
        log::warning("Screenshots: the scanner did not offer the torch");
    scanner.StopScan();
    scanner.setReaderFactory(original);
    return written;
}

} // namespace fb::shots
