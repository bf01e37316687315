#pragma once

// The overlay above all screens: the one-line progress text, the scrolling error panel and the
// message box with its buttons, fed by the data store's three message values. And the small
// frame-rate label.

#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "platform/engine.hpp"

#include <vector>

namespace fb {

class Switcher;

class Progress : public SceneObject {
public:
    Progress(Scene& scene, const std::string& qmlSource);

    void Start() override;
    // Back does what the main-menu button does.
    void Update() override;

    // Shows msg, or closes the message box when msg is null.
    void ShowMessageNow(const MessagePtr& msg);
    void ScrollClose();
    // The whole error text in the message box, with the retry when there is one.
    void ShowErrorDetails();
    // The status line's text for a request status seen at nowMs.
    static std::string StatusText(const RequestStatus& s, std::int64_t nowMs);
    // Everything here follows notifications; no per-frame work.
    bool WantsFrames() const override { return false; }

    Text progText;
    // Where the app stands with the server: the last answer and how long ago.
    Text tStatus;
    Button ToMainMenu;
    Item Scroll;
    Text ScrollText;
    Button ScrollCloseButton;
    // Over the error text: shows the whole text in the message box.
    Button ScrollMore;
    // Sends the failed request once more, when the player asks.
    Button ScrollRetry;
    Item message;
    Text messageText;
    Button messageButtonTemplate;
    std::vector<Button> messageButtons;
    DataStorage* dst = nullptr;
    Switcher* pSwitcher = nullptr;

private:
    void updateStatus();

    SubscriptionSet subs_;
    SubscriptionSet buttonSubs_;
    RequestStatus status_;
};

// "v{version} {fps} fps {physics fps} ffps", rewritten every fUpdateInterval seconds.
class debug : public SceneObject {
public:
    // tFps is the text item of that name inside the canvas of `host`.
    debug(Scene& scene, SceneObject& host, const std::string& textName = "tFps");

    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    // The label counts the frames that run; it asks for none itself.
    bool WantsFrames() const override { return false; }

    Text tFps;
    double fUpdateInterval = 1.0;
    double accum = 0;
    int frames = 0;
    double fixAccum = 0;
    int fixFrames = 0;
    double timeLeft = 0;

private:
    SceneObject& host_;
    std::string textName_;
};

} // namespace fb
