#pragma once

// The QR scanner screen: reads game codes with the camera and offers, as a ring of buttons, the
// actions registered for the code's type. A screen may instead ask for exactly one code of a type
// and get its number back.

#include "character/code_actions.hpp"
#include "common/liveness.hpp"
#include "common/subscription.hpp"
#include "platform/engine.hpp"
#include "platform/camera/qr_camera.hpp"
#include "platform/qr/decoder.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fb {

class DataStorage;

// What the scanner needs of the device, so tests can hand in fakes.
struct ScannerPlatform {
    using ReaderFactory = std::function<std::unique_ptr<QrCameraReader>()>;
    using DecodeDone = std::function<void(const std::optional<std::string>&)>;
    // Starts decoding the centre square (grey, one byte a pixel) off the main thread; done runs
    // later on the main thread.
    using Decode = std::function<void(const std::vector<std::uint8_t>& grey, int width, int height,
                                      DecodeDone done)>;

    ReaderFactory makeReader;
    // Called once at start; the decoder lives as long as the scanner.
    std::function<Decode()> makeDecoder;
    std::function<void()> requestPermission;
    std::function<bool()> permissionGranted;
    // What the frames will come from, shown before the first scan.
    std::string sourceName;
};

// The device camera (or the image source named in settings), the zxing worker and the
// platform's camera permission.
ScannerPlatform defaultScannerPlatform(const QrCameraSettings& settings);

class Scanner : public SceneObject {
public:
    // Registers the singleton. The code actions come from codes, shared with whoever fills
    // them; without one the scanner keeps its own.
    Scanner(Scene& scene, const std::string& qmlSource, ScannerPlatform platform,
            std::shared_ptr<CodeActions> codes = nullptr);
    ~Scanner() override;

    // The scanner; one is made through the maker when there is none yet. Fails with "Scanner
    // not initialized yet" when there is none and no maker.
    static Scanner& getInstance();
    static bool hasInstance();
    // How the app makes its scanner when first needed (empty: nobody makes one).
    static void setMaker(std::function<void()> make);

    void Start() override;
    void Update() override;
    // The camera and the decoder run in frames.
    bool WantsFrames() const override { return cam != nullptr || bProcessing; }

    void setReaderFactory(ScannerPlatform::ReaderFactory factory);
    const ScannerPlatform::ReaderFactory& readerFactory() const { return platform_.makeReader; }

    CodeActions& codes() { return *codes_; }
    void RegisterQRAction(char c, std::string Name, std::function<void(int)> act);
    void RegisterDynAction(char c, DynActionList act);
    void RequestQR(char type, std::function<void(int)> done);
    // Gives up a pending one-shot request of this type (no answer will come); a camera that
    // ran only for it stops. Nothing happens when no request of the type is pending.
    void CancelRequest(char type);
    void StartScan();
    void StopScan();
    // Asks for the actions of a code of type t and shows them.
    void ShowMenu(char t, int id);
    void ShowActionList(const QRActionList& list, int id);
    void HideActionList(const QRActionList& list);
    void DecodeQR();
    // Handles one decoder result on the main thread. Also the way to feed a text in tests.
    void ParseData(const std::optional<std::string>& result);
    // A tap on the live picture, relative to the tap area's centre (y up): the camera is asked
    // to focus on that point of the picture where it can, and the mark shows where it took it.
    void FocusTap(Vec2 tap);

private:
    std::shared_ptr<CodeActions> codes_;

public:
    // The registry's tables (see CodeActions).
    std::map<char, QRActionList>& Actions;
    std::map<char, DynActionList>& DynActions;
    std::function<void(int)> onDone;
    char cScanType = '.';
    bool bWorking = false;
    bool bConfigured = false;
    bool bProcessing = false;
    std::unique_ptr<QrCameraReader> cam;
    ScannerPlatform::Decode reader;
    DataStorage* pDataStorage = nullptr;
    Button bStart;
    // Stops a running scan; shown instead of bStart while the camera runs.
    Button bStop;
    // Moves a picture source on to its next picture; shown only for such a source.
    Button bNext;
    // The camera's lamp, shown while a camera with one is running.
    Button bTorch;
    Button Template;
    Image gPreview;
    // Takes taps on the live picture; below every button.
    TapArea aPreviewTap;
    // Shown for a moment where the camera took a focus point.
    Item tFocusMark;
    Item tScanned;
    Text textScanner;
    // Names the frame source in use.
    Text tSource;

    // Average grey level (0-255) below which the picture is too dark to read a code.
    static constexpr std::uint64_t kDarkLevel = 40;
    // How long the focus mark stays, in seconds of the frame clock.
    static constexpr double kFocusMarkSeconds = 0.8;

private:
    void setStatus(const std::string& text);
    void noteDarkness(const std::vector<std::uint8_t>& grey);
    bool dark_ = false;
    void hideFocusMark();
    double focusMarkUntil_ = 0;
    // Lets go of the camera, keeping a pending request (for the background).
    void releaseCamera();
    bool inFocus() const;

    // The list on screen: its actions and the buttons and taps made for it. Each list shown
    // replaces the one before, so at most one is held.
    struct Showing {
        QRActionList actions;
        std::vector<Button> buttons;
        SubscriptionSet clicks;
    };
    void closeShowing(std::vector<std::unique_ptr<Showing>>::iterator it);
    // Takes every action button off the screen.
    void clearRing();

    ScannerPlatform platform_;
    SubscriptionSet subs_;
    // The scan was running when the app went to the background.
    bool resumeOnForeground_ = false;
    // Counts the cameras let go; a decode result of an earlier camera's frame is dropped.
    int cameraGeneration_ = 0;
    std::vector<std::unique_ptr<Showing>> shown_;
    // Tells a decode result that arrives after the scanner is gone to do nothing.
    Liveness alive_;
    static Scanner* instance_;
};

} // namespace fb
