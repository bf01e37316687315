/*
 * Ties the data store's message values to the overlay's widgets through subscriptions made in
 * Start. The error panel can hand its text on to the message box, and its retry goes back to the
 * store. The last request status is kept, so that the status line can be written again as it ages.
 * The debug class stands apart: it gathers frame and physics rates and writes their averages once
 * per interval.
 */
#include "shell/progress.hpp"

#include "platform/system.hpp"
#include "shell/switcher.hpp"

#include <QLocale>

#include <QString>
#include <algorithm>

namespace fb {

namespace {
// Space kept between two message buttons, in the overlay's units.
constexpr double kButtonGap = 12;
} // namespace

Progress::Progress(Scene& scene, const std::string& qmlSource)
    : SceneObject(scene, "MenuProgress", qmlSource, CanvasSpace::Overlay) {}

void Progress::Start() {
    dst = &DataStorage::GetInstance();
    pSwitcher = &Switcher::GetInstance();
    progText = find<Text>("progText");
    tStatus = find<Text>("tStatus");
    ScrollRetry = find<Button>("ScrollRetry");
    ToMainMenu = find<Button>("ToMainMenu");
    Scroll = find<Item>("Scroll");
    ScrollText = find<Text>("ScrollText");
    ScrollCloseButton = find<Button>("ScrollClose");
    ScrollMore = find<Button>("ScrollMore");
    message = find<Item>("message");
    messageText = find<Text>("messageText");
    messageButtonTemplate = find<Button>("messageButtonTemplate");

    subs_ +=
        dst->msgProgress.subscribe([this](const OptText& t) { progText.setText(t.value_or("")); });
    subs_ += ToMainMenu.onClick([this] { pSwitcher->FocusOn("MainMenu"); });
    // A game that steers by finger moves holds the view until it ends: the way out is its own.
    subs_ += pSwitcher->lockedWithoutEnd.subscribe(
        [this](bool held) { ToMainMenu.setInteractable(!held); });
    subs_ += ScrollCloseButton.onClick([this] { ScrollClose(); });
    subs_ += ScrollMore.onClick([this] { ShowErrorDetails(); });
    // The panel closes before the request is sent again, so a text that arrives during the retry
    // can open it anew.
    subs_ += ScrollRetry.onClick([this] {
        ScrollClose();
        dst->RetryFailed();
    });
    subs_ += dst->msgText.subscribe([this](const OptText& t) {
        if (!t || t->empty()) {
            ScrollClose();
            return;
        }
        // A failed request is named in the player's words and may be sent again.
        const bool retry = dst->CanRetry();
        ScrollText.setText(retry ? "Не удалось: " + dst->FailedRequest() + "\n" + *t : *t);
        ScrollRetry.setVisible(retry);
        Scroll.show();
    });
    subs_ += dst->requestStatus.subscribe([this](const RequestStatus& st) {
        status_ = st;
        updateStatus();
    });
    subs_ += dst->msgAction.subscribe([this](const MessagePtr& m) { ShowMessageNow(m); });
}

void Progress::Update() {
    // Back is ignored while the view is locked without end, just as the main-menu button is
    // disabled then; pSwitcher is null until Start has run.
    if (scene().input().backPressed() && pSwitcher && !pSwitcher->lockedWithoutEnd.get())
        pSwitcher->FocusOn("MainMenu");
    // "How long ago" moves on with the clock; the text changes at most once a second.
    updateStatus();
}

void Progress::updateStatus() {
    const std::string text = StatusText(status_, DataStorage::NowMs());
    if (tStatus.text() != text)
        tStatus.setText(text);
}

std::string Progress::StatusText(const RequestStatus& s, std::int64_t nowMs) {
    if (!s.any)
        return {};
    // A clock set back would give a negative age; it counts as 0. The divisions below round down:
    // 125 s reads as 2 minutes and 7300 s as 2 hours.
    const std::int64_t secs = std::max<std::int64_t>(0, (nowMs - s.atMs) / 1000);
    std::string ago;
    if (secs < 5)
        ago = "только что";
    else if (secs < 60)
        ago = std::to_string(secs) + " с назад";
    else if (secs < 3600)
        ago = std::to_string(secs / 60) + " мин назад";
    else
        ago = std::to_string(secs / 3600) + " ч назад";
    if (s.ok)
        return "На связи, " + ago;
    // The server answered but refused, as opposed to the last case, where it was not reached.
    if (s.reached)
        return "Отказ: " + s.what + ", " + ago;
    return "Нет связи: " + s.what + ", " + ago;
}

void Progress::ShowErrorDetails() {
    auto details = std::make_shared<fb::ShowMessage>(ScrollText.text());
    if (dst->CanRetry()) {
        details->AddAction("Повторить", [this] {
            ScrollClose();
            dst->RetryFailed();
        });
    }
    // An empty action: its button just closes the box.
    details->AddAction("OK", {});
    dst->msgAction.forceSet(details);
}

void Progress::ScrollClose() {
    Scroll.hide();
    ScrollRetry.hide();
}

void Progress::ShowMessageNow(const MessagePtr& msg) {
    if (!msg) {
        buttonSubs_.dispose();
        for (auto& b : messageButtons)
            b.destroy();
        messageButtons.clear();
        message.hide();
        return;
    }
    messageText.setText(msg->text);
    message.show();
    const double w = message.rect().width;
    const std::size_t n = msg->actions.size();
    // n buttons split the width into n + 1 steps: 400 wide with 3 actions gives a step of 100 and
    // centres at -100, 0 and 100, with buttons at most 88 wide.
    const double step = w / static_cast<double>(n + 1);
    const double y = messageButtonTemplate.anchoredPosition().y;
    // The centres stay k steps apart; a button is as wide as the template, but never wider
    // than its step less a gap, so neighbours never touch.
    const double width = std::max(1.0, std::min(messageButtonTemplate.width(), step - kButtonGap));
    for (std::size_t k = 1; k <= n; ++k) {
        const auto& act = msg->actions[k - 1];
        auto b = messageButtonTemplate.cloneUnder<Button>(message);
        b.setName("Button-" + act.name);
        b.setCaption(act.name);
        b.setWidth(width);
        // k steps from the panel's left edge; anchored positions count from its centre.
        b.setAnchoredPosition(Vec2{static_cast<double>(k) * step - w / 2, y});
        // The handler keeps its own copy of the action, so it does not depend on msg, and runs it
        // before the box closes.
        MessageAction action = act.action;
        buttonSubs_ += b.onClick([this, action] {
            if (action)
                action();
            ShowMessageNow(nullptr);
        });
        b.show();
        messageButtons.push_back(b);
    }
    messageButtonTemplate.hide();
}

// host is kept by reference and must outlive this object; its text item is looked up in Start.
debug::debug(Scene& scene, SceneObject& host, const std::string& textName)
    : SceneObject(scene, "debug"), host_(host), textName_(textName) {}

void debug::Start() {
    tFps = host_.find<Text>(textName_);
    timeLeft = fUpdateInterval;
}

void debug::Update() {
    const Clock& c = scene().clock();
    const double dt = c.deltaTime();
    timeLeft -= dt;
    // Averages the rates of single frames, not frames over time: at time scale 1, frames of 0.01 s
    // and 0.03 s give (100 + 33.3) / 2 = 66.7, not 50. A frame with dt 0 adds no rate but is still
    // counted.
    if (dt > 0)
        accum += c.timeScale() / dt;
    ++frames;
    if (timeLeft <= 0) {
        const QLocale locale = QLocale::system();
        const QString fps = locale.toString(frames ? accum / frames : 0.0, 'f', 2);
        // No physics step in the interval gives 0 instead of a division by zero.
        const QString ffps = locale.toString(fixFrames ? fixAccum / fixFrames : 0.0, 'f', 2);
        tFps.setText("v" + systemServices().versionText() + " " + fps.toStdString() + " fps " +
                     ffps.toStdString() + " ffps");
        timeLeft = fUpdateInterval;
        accum = 0;
        frames = 0;
        fixAccum = 0;
        fixFrames = 0;
    }
}

void debug::FixedUpdate() {
    const Clock& c = scene().clock();
    if (c.fixedDeltaTime() > 0)
        fixAccum += c.timeScale() / c.fixedDeltaTime();
    ++fixFrames;
}

} // namespace fb
