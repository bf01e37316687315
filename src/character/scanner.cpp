#include "character/scanner.hpp"

#include "character/qr_payload.hpp"

#include "common/handler_errors.hpp"
#include "data/datastorage.hpp"
#include "shell/switcher.hpp"

#include <QString>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace fb {

Scanner* Scanner::instance_ = nullptr;

namespace {

std::function<void()>& scannerMaker() {
    static std::function<void()> make;
    return make;
}

} // namespace

Scanner::Scanner(Scene& scene, const std::string& qmlSource, ScannerPlatform platform,
                 std::shared_ptr<CodeActions> codes)
    : SceneObject(scene, "Scanner", qmlSource),
      codes_(codes ? std::move(codes) : std::make_shared<CodeActions>()),
      Actions(codes_->Actions), DynActions(codes_->DynActions), platform_(std::move(platform)) {
    instance_ = this;
}

Scanner::~Scanner() {
    alive_.end();
    if (cam)
        cam->stop();
    if (instance_ == this)
        instance_ = nullptr;
}

Scanner& Scanner::getInstance() {
    if (!instance_ && scannerMaker())
        scannerMaker()();
    if (!instance_)
        throw std::logic_error("Scanner not initialized yet");
    return *instance_;
}

void Scanner::setMaker(std::function<void()> make) {
    scannerMaker() = std::move(make);
}

bool Scanner::hasInstance() {
    return instance_ != nullptr;
}

void Scanner::setReaderFactory(ScannerPlatform::ReaderFactory factory) {
    platform_.makeReader = std::move(factory);
}

void Scanner::Start() {
    if (platform_.makeDecoder)
        reader = platform_.makeDecoder();
    pDataStorage = &DataStorage::GetInstance();
    gPreview = find<Image>("camPreview");
    tScanned = find("tScanned");
    textScanner = tScanned.child<Text>("Text");
    tSource = find<Text>("tSource");
    bStart = find<Button>("bStart");
    bStop = find<Button>("bStop");
    bNext = find<Button>("bNext");
    bTorch = find<Button>("bTorch");
    aPreviewTap = find<TapArea>("previewTap");
    tFocusMark = aPreviewTap.child("focusMark");
    Template = find<Button>("Template");

    if (platform_.requestPermission)
        platform_.requestPermission();

    subs_ += bStart.onClick([this] { StartScan(); });
    subs_ += bStop.onClick([this] {
        StopScan();
        setStatus("Сканирование остановлено");
    });
    subs_ += bNext.onClick([this] {
        if (cam)
            cam->skip();
    });
    subs_ += bTorch.onClick([this] {
        if (!cam || !cam->hasTorch())
            return;
        cam->setTorch(!cam->torchOn());
        bTorch.setCaption(cam->torchOn() ? "Фонарик: вкл" : "Фонарик");
    });
    bStop.hide();
    bNext.hide();
    bTorch.hide();
    tFocusMark.hide();
    subs_ += aPreviewTap.onTap([this](Vec2 tap) { FocusTap(tap); });
    Template.hide();
    tSource.setText(platform_.sourceName);

    // A camera off screen only drains the battery: leaving the scanner stops the scan and
    // gives up a pending one-shot request.
    if (Switcher::HasInstance()) {
        subs_ += Switcher::GetInstance().onFocusChanged([this](SceneObject* now) {
            if (now != this && (cam || onDone))
                StopScan();
        });
    }
    subs_ += scene().onForegroundChanged([this](bool front) {
        if (!front) {
            resumeOnForeground_ = cam != nullptr;
            releaseCamera();
        } else if (resumeOnForeground_) {
            resumeOnForeground_ = false;
            if (inFocus())
                StartScan();
            else
                StopScan();
        }
    });
}

bool Scanner::inFocus() const {
    if (!Switcher::HasInstance())
        return true;
    const SceneObject* f = Switcher::GetInstance().FocusedNow;
    return f == nullptr || f == this;
}

void Scanner::releaseCamera() {
    ++cameraGeneration_;
    if (cam) {
        cam->stop();
        cam.reset();
    }
    bWorking = false;
    bConfigured = false;
    dark_ = false;
    // The lamp goes out with its camera, and so does the focus mark.
    if (bTorch.valid())
        bTorch.hide();
    hideFocusMark();
}

void Scanner::hideFocusMark() {
    focusMarkUntil_ = 0;
    if (tFocusMark.valid())
        tFocusMark.hide();
}

void Scanner::CancelRequest(char type) {
    if (!onDone || cScanType != type)
        return;
    StopScan();
}

void Scanner::setStatus(const std::string& text) {
    textScanner.setText(text);
}

void Scanner::RegisterQRAction(char c, std::string Name, std::function<void(int)> act) {
    codes_->RegisterQRAction(c, std::move(Name), std::move(act));
}

void Scanner::RegisterDynAction(char c, DynActionList act) {
    codes_->RegisterDynAction(c, std::move(act));
}

void Scanner::RequestQR(char type, std::function<void(int)> done) {
    onDone = std::move(done);
    cScanType = type;
    StartScan();
}

void Scanner::StartScan() {
    if (platform_.permissionGranted && !platform_.permissionGranted())
        return;
    setStatus("Try to start camera");
    // A new reader replaces the running one; its preview has to be set up again.
    if (cam)
        releaseCamera();
    if (!platform_.makeReader)
        throw std::logic_error("Scanner has no camera reader");
    cam = platform_.makeReader();
    if (!cam)
        throw std::logic_error("Scanner has no camera reader");
    cam->play();
    tSource.setText(cam->sourceDescription());
    if (!cam->isPlaying()) {
        cam.reset();
        pDataStorage->ShowMessage("Can`t start camera");
        return;
    }
    setStatus("Camera started");
    bStart.hide();
    bStop.show();
    bNext.setVisible(cam->canSkip());
    bTorch.setCaption("Фонарик");
    bTorch.setVisible(cam->hasTorch());
}

void Scanner::StopScan() {
    releaseCamera();
    onDone = nullptr;
    cScanType = '-';
    resumeOnForeground_ = false;
    bStop.hide();
    bNext.hide();
    bTorch.hide();
    bStart.show();
}

void Scanner::Update() {
    if (!bConfigured && cam && cam->isPlaying() && cam->width() > 100) {
        setStatus("Configuring");
        gPreview.setRotation(-static_cast<double>(cam->videoRotationAngle()));
        gPreview.setLocalScale(Vec2{1.0, cam->videoVerticallyMirrored() ? -1.0 : 1.0});
        cam->showIn(gPreview);
        bWorking = true;
        bConfigured = true;
        setStatus("Configured");
    }
    if (cam) {
        // The image source counts its pictures as they pass.
        const std::string source = cam->sourceDescription();
        if (source != tSource.text())
            tSource.setText(source);
    }
    if (tFocusMark.visible() && scene().clock().time() >= focusMarkUntil_)
        hideFocusMark();
    if (bWorking && !bProcessing)
        DecodeQR();
}

namespace {

// The point of the picture under a tap on the preview, from 0 to 1 across it with (0, 0) at its
// top left, or nothing for a tap beside it. The preview turns and mirrors about its centre and
// shows the frame fitted whole, aspect kept; a frame whose rows arrive bottom first is shown
// flipped, so its top is the preview's bottom until the flip is undone.
std::optional<Vec2> previewToPicture(Vec2 tap, const Image& preview, int frameWidth,
                                     int frameHeight, bool mirrored) {
    const double w = preview.width();
    const double h = preview.height();
    const Vec2 scale = preview.localScale();
    if (frameWidth <= 0 || frameHeight <= 0 || w <= 0 || h <= 0 || scale.x == 0 || scale.y == 0)
        return std::nullopt;
    // Undo the turn, then the scale: the tap in the preview's own, untransformed units.
    const double a = -preview.rotation() * std::numbers::pi / 180.0;
    const Vec2 turned{tap.x * std::cos(a) - tap.y * std::sin(a),
                      tap.x * std::sin(a) + tap.y * std::cos(a)};
    const Vec2 local{turned.x / scale.x, turned.y / scale.y};
    const double k = std::min(w / frameWidth, h / frameHeight);
    const double shownW = frameWidth * k;
    const double shownH = frameHeight * k;
    const double u = (local.x + shownW / 2) / shownW;
    const double v = (shownH / 2 - local.y) / shownH;
    if (u < 0 || u > 1 || v < 0 || v > 1)
        return std::nullopt;
    return Vec2{u, mirrored ? 1 - v : v};
}

} // namespace

void Scanner::FocusTap(Vec2 tap) {
    // Only a picture on show can be tapped, and only a camera that focuses on a point asked.
    if (!cam || !bConfigured || !cam->supportsFocusPoint())
        return;
    // The tap area lies over the preview; a difference of centres is allowed for.
    const Vec2 onPreview = tap + aPreviewTap.anchoredPosition() - gPreview.anchoredPosition();
    const auto point = previewToPicture(onPreview, gPreview, cam->width(), cam->height(),
                                        cam->videoVerticallyMirrored());
    if (!point || !cam->focusAt(point->x, point->y))
        return;
    tFocusMark.setAnchoredPosition(tap);
    tFocusMark.show();
    focusMarkUntil_ = scene().clock().time() + kFocusMarkSeconds;
}

void Scanner::DecodeQR() {
    try {
        if (!cam || !reader)
            return;
        int side = 0;
        const std::vector<std::uint8_t>* pixels = cam->centerSquareGrey(side);
        if (!pixels)
            return; // no frame big enough yet
        noteDarkness(*pixels);
        bProcessing = true;
        Liveness::Token alive = alive_.token();
        const int generation = cameraGeneration_;
        reader(*pixels, side, side,
               [this, alive, generation](const std::optional<std::string>& result) {
                   if (!alive)
                       return;
                   bProcessing = false;
                   // A result that comes back after its camera was let go belongs to no one.
                   if (!cam || generation != cameraGeneration_)
                       return;
                   runGuarded("QR result", [&] { ParseData(result); });
               });
    } catch (const std::exception& e) {
        // Nothing is in flight when the start failed; the next frame tries again.
        bProcessing = false;
        pDataStorage->msgProgress.forceSet(std::string(e.what()));
    }
}

void Scanner::noteDarkness(const std::vector<std::uint8_t>& grey) {
    // A sample of the square is enough to tell a picture too dark to read a code in.
    std::uint64_t sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < grey.size(); i += 61, ++n)
        sum += grey[i];
    const bool dark = n > 0 && sum < kDarkLevel * n;
    if (dark == dark_)
        return;
    dark_ = dark;
    if (dark)
        setStatus(cam && cam->hasTorch() ? "Слишком темно для кода: включите фонарик"
                                         : "Слишком темно для кода: нужен свет");
    else
        setStatus("Configured");
}

void Scanner::ParseData(const std::optional<std::string>& result) {
    if (!result)
        return;
    const QrPayload code = ParseQrPayload(*result);
    if (code.kind == QrPayload::Kind::WrongLength) {
        setStatus("неправильный QR код");
        return;
    }
    if (code.kind == QrPayload::Kind::BadNumber) {
        setStatus("Неправильный QR код(" + code.numberText + ")");
        return;
    }
    const auto number = std::optional<int>(code.number);
    const bool ascii = code.ascii;
    const char type = code.type;
    const std::string& typeText = code.typeText;

    if (!onDone) {
        if (ascii) {
            ShowMenu(type, *number);
        } else {
            // A code read replaces what the one before offered, also when it offers nothing.
            clearRing();
            setStatus("Не найден тип " + typeText);
        }
        StopScan();
        return;
    }
    if (ascii && type == cScanType) {
        setStatus("Прочитан код " + *result);
        auto done = onDone;
        done(*number);
        StopScan();
        return;
    }
    setStatus("Неверный тип QR кода " + typeText + " вместо " + std::string(1, cScanType));
}

void Scanner::ShowMenu(char t, int id) {
    // The code as printed: its type and six digits.
    std::string digits = std::to_string(id);
    if (digits.size() < 6)
        digits.insert(0, 6 - digits.size(), '0');
    const std::string read = "Прочитан код " + std::string(1, t) + digits;
    if (const auto why = codes_->refusal(t, id)) {
        clearRing();
        setStatus(read + ": " + *why);
        return;
    }
    if (const auto list = codes_->lookup(t, id)) {
        ShowActionList(*list, id);
        setStatus(list->empty() ? read + ": здесь нечего сделать" : read);
        return;
    }
    clearRing();
    setStatus("Не найден тип " + std::string(1, t));
}

void Scanner::clearRing() {
    while (!shown_.empty())
        closeShowing(std::prev(shown_.end()));
}

void Scanner::ShowActionList(const QRActionList& list, int id) {
    // Only the newest code's actions are on offer: an older button left on screen (or under the
    // new ones) would act on a code the player has moved on from.
    clearRing();
    const double r = Template.anchoredPosition().length();
    const std::size_t n = list.size();
    auto showing = std::make_unique<Showing>();
    showing->actions = list;
    Showing* s = showing.get();
    shown_.push_back(std::move(showing));

    for (std::size_t k = 0; k < n; ++k) {
        const QRActionPtr& a = list[k];
        if (!a)
            continue;
        const double t = std::clamp(static_cast<double>(k) / static_cast<double>(n), 0.0, 1.0);
        const double angle = 2 * std::numbers::pi * t;
        auto b = Template.cloneUnder<Button>(canvas());
        b.setAnchoredPosition(Vec2{r * std::sin(angle), r * std::cos(angle)});
        b.setName("QRAction-" + a->Name);
        b.setCaption(a->Name);
        std::weak_ptr<QRAction> weak = a;
        s->clicks += b.onClick([this, s, weak, id] {
            if (auto act = weak.lock())
                act->Run(id);
            // The action may have closed the list itself.
            const auto it = std::find_if(shown_.begin(), shown_.end(),
                                         [s](const auto& held) { return held.get() == s; });
            if (it == shown_.end())
                return;
            for (const auto& m : s->actions) {
                if (m)
                    m->Hide();
            }
            closeShowing(it);
        });
        s->buttons.push_back(b);
        a->button = b;
        b.show();
        if (a->Check)
            a->Check(b);
    }
}

void Scanner::HideActionList(const QRActionList& list) {
    for (const auto& a : list) {
        if (a)
            a->Hide();
    }
    // The newest showing of this list goes with it.
    for (auto it = shown_.end(); it != shown_.begin();) {
        --it;
        if ((*it)->actions == list) {
            closeShowing(it);
            return;
        }
    }
}

void Scanner::closeShowing(std::vector<std::unique_ptr<Showing>>::iterator it) {
    std::unique_ptr<Showing> done = std::move(*it);
    shown_.erase(it);
    // An action whose newest button goes with this list stops feeding it.
    for (const auto& a : done->actions) {
        if (!a || !a->button)
            continue;
        if (std::find(done->buttons.begin(), done->buttons.end(), *a->button) !=
            done->buttons.end()) {
            a->subs.dispose();
            a->button.reset();
        }
    }
    for (auto& b : done->buttons) {
        if (b.valid())
            b.destroy();
    }
}

} // namespace fb
