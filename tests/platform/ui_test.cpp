// The typed item handles on our QML controls, driven through real input events.

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "support/ui_harness.hpp"

#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QVariant>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace fb;

namespace {

// Gives each test a freshly loaded screen, so clicks, clones and hidden items do not carry over.
// `ui` has to be declared before `screen`, because the reference is bound to what `ui` loads.
class Widgets : public testing::Test {
protected:
    Widgets() : screen(ui.loadScreen("tests/platform/qml/Widgets.qml")) { ui.lookAt(screen); }

    test::UiHarness ui;
    SceneObject& screen;
};

} // namespace

TEST_F(Widgets, AButtonFiresOnARealClickAtItsCentreButNotWhenHiddenOrDisabled) {
    auto go = screen.find<Button>("Go");
    int clicks = 0;
    auto sub = go.onClick([&] { ++clicks; });

    // The result of click says nothing about whether the button reacted: it is expected to be true
    // for the hidden and the disabled button too. Only the handler's count tells them apart.
    ASSERT_TRUE(ui.click(go));
    EXPECT_EQ(clicks, 1);

    go.hide();
    ASSERT_TRUE(ui.click(go));
    EXPECT_EQ(clicks, 1);

    go.show();
    go.setInteractable(false);
    EXPECT_FALSE(go.interactable());
    ASSERT_TRUE(ui.click(go));
    EXPECT_EQ(clicks, 1);

    go.setInteractable(true);
    ASSERT_TRUE(ui.click(go));
    EXPECT_EQ(clicks, 2);

    // A button inside a hidden canvas is not clickable either.
    screen.setActive(false);
    ASSERT_TRUE(ui.click(go));
    EXPECT_EQ(clicks, 2);
    screen.setActive(true);

    // The button is still visible and enabled here, so the count can stay at 2 only because the
    // subscription has ended.
    sub.dispose();
    ASSERT_TRUE(ui.click(go));
    EXPECT_EQ(clicks, 2);
}

// A button that cannot be used still covers what lies under it, for the mouse and for a finger;
// only the list it sits in may still take the press, so the list scrolls from it.
TEST_F(Widgets, ADisabledButtonKeepsItsPressFromWhatLiesUnderIt) {
    auto under = screen.find<Button>("Go");
    // The copy goes to the same position as the original. The first click proves the stacking
    // before anything is disabled: the copy counts 1 and the button under it 0.
    auto over = under.cloneUnder<Button>(screen.canvas());
    over.setAnchoredPosition(under.anchoredPosition());
    int underClicks = 0, overClicks = 0;
    auto subUnder = under.onClick([&] { ++underClicks; });
    auto subOver = over.onClick([&] { ++overClicks; });
    ASSERT_TRUE(ui.click(over));
    ASSERT_EQ(overClicks, 1);
    ASSERT_EQ(underClicks, 0);

    over.setInteractable(false);
    ASSERT_TRUE(ui.click(over));
    // Ours to delete: a device left registered is a leak at exit.
    std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QPointingDevice* finger = device.get();
    QQuickView* view = &ui.scene().view();
    const Vec2 c = over.windowCenter();
    // The centre is in window coordinates, which is what the touch events need, and the cast drops
    // the fraction because they take whole pixels.
    const QPoint at(static_cast<int>(c.x), static_cast<int>(c.y));
    QTest::touchEvent(view, finger).press(0, at);
    QTest::touchEvent(view, finger).release(0, at);
    ui.settle();
    EXPECT_EQ(overClicks, 1);
    EXPECT_EQ(underClicks, 0);
    // Once hidden it covers nothing.
    over.hide();
    ASSERT_TRUE(ui.click(under));
    EXPECT_EQ(underClicks, 1);

    // A drag that starts on a disabled row still scrolls its list.
    auto list = screen.find<ScrollView>("List");
    auto row = screen.find<Button>("ItemTemplate");
    // Makes the content taller than the view; without that there would be nothing to scroll.
    list.setContentHeight(1000);
    row.setInteractable(false);
    ui.settle();
    auto* viewport = list.raw()->findChild<QQuickItem*>("Viewport");
    ASSERT_NE(viewport, nullptr);
    const Vec2 r = row.windowCenter();
    QPoint p(static_cast<int>(r.x), static_cast<int>(r.y));
    QTest::touchEvent(view, finger).press(0, p);
    // Moves the finger up 120 pixels in twelve steps of 10, with short waits so that each move is
    // handled as part of a drag. Part of the way is used up before Qt takes the press for a drag,
    // so the check asks only for more than 20.
    for (int i = 0; i < 12; ++i) {
        p.ry() -= 10;
        QTest::qWait(5);
        QTest::touchEvent(view, finger).move(0, p);
    }
    QTest::touchEvent(view, finger).release(0, p);
    ui.settle();
    EXPECT_GT(viewport->property("contentY").toDouble(), 20.0);
}

TEST_F(Widgets, AThrowingClickHandlerIsLoggedAndOtherHandlersStillRun) {
    log::Capture capture;
    auto go = screen.find<Button>("Go");
    int clicks = 0;
    // Subscribed first on purpose: if its exception ended the round of calls, the counting handler
    // after it would not run. The log line must carry both the button's name and the exception's
    // text.
    auto bad = go.onClick([] { throw std::runtime_error("bad click"); });
    auto good = go.onClick([&] { ++clicks; });
    ASSERT_TRUE(ui.click(go));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(capture.contains("error in click Go: bad click"));
}

TEST_F(Widgets, ButtonCaptionIsTheTextOfItsChildText) {
    auto go = screen.find<Button>("Go");
    EXPECT_EQ(go.caption(), "Go");
    go.setCaption("Сканировать QR");
    // The caption is not stored separately, so setting it must show in the child text and reading
    // it must give the same string.
    EXPECT_EQ(go.child<Text>("Text").text(), "Сканировать QR");
    EXPECT_EQ(go.caption(), "Сканировать QR");
}

TEST_F(Widgets, AClonedTemplateKeepsSizeLookCaptionVisibilityAndChildren) {
    auto tmpl = screen.find<Button>("Template");
    auto right = screen.find("Right");
    // Changes the template at run time before cloning, so a copy rebuilt from the QML declaration
    // alone would come out with the wrong caption and colour.
    tmpl.setCaption("Changed by code");
    tmpl.captionText().setColor({0.6f, 0, 0, 1});

    auto copy = tmpl.cloneUnder<Button>(right);
    EXPECT_EQ(copy.parent(), right);
    EXPECT_EQ(copy.name(), "Template(Clone)");
    EXPECT_EQ(copy.rect(), tmpl.rect());
    EXPECT_EQ(copy.anchoredPosition(), tmpl.anchoredPosition());
    // The hidden state is copied as well, so whoever clones a hidden template has to show the
    // copy.
    EXPECT_FALSE(copy.visible());
    EXPECT_EQ(copy.caption(), "Changed by code");
    EXPECT_EQ(copy.captionText().color(), (Color{0.6f, 0, 0, 1}));
    EXPECT_EQ(copy.raw()->property("fillColor"), tmpl.raw()->property("fillColor"));
    EXPECT_EQ(copy.raw()->property("fontPixelSize").toInt(), 31);
    EXPECT_EQ(copy.captionText().raw()->property("font"),
              tmpl.captionText().raw()->property("font"));

    // The copy is a working button of its own.
    copy.show();
    int copyClicks = 0;
    auto sub = copy.onClick([&] { ++copyClicks; });
    ASSERT_TRUE(ui.click(copy));
    EXPECT_EQ(copyClicks, 1);
    // Showing and clicking the copy must leave the template hidden.
    EXPECT_FALSE(tmpl.visible());

    // Children declared inside a template come along, also when copying a copy.
    auto row = screen.find<InputField>("Row");
    auto rowCopy = row.cloneUnder<InputField>(right);
    EXPECT_EQ(rowCopy.text(), "row");
    auto label = rowCopy.child<Text>("Label");
    EXPECT_EQ(label.text(), "Имя");
    EXPECT_EQ(label.rect(), row.child("Label").rect());
    EXPECT_EQ(label.color(), Text(row.child("Label")).color());
    auto second = rowCopy.cloneUnder<InputField>(screen.canvas());
    EXPECT_EQ(second.child<Text>("Label").text(), "Имя");
    // Equal counts show that copying a copy neither loses children nor adds them a second time.
    EXPECT_EQ(second.children().size(), rowCopy.children().size());
}

TEST_F(Widgets, AnchoredPositionsAreCentresFromTheParentsAnchorWithYUp) {
    auto left = screen.find("Left");   // 240 x 200, anchored at its centre
    auto right = screen.find("Right"); // 240 x 300, declares childAnchor "top"
    auto list = screen.find<ScrollView>("List");
    auto tmpl = screen.find("Template"); // x 30, y 20, 180 x 60 inside Left

    // Read from the QML layout: centre (120, 50) against Left's centre (120, 100).
    EXPECT_EQ(tmpl.anchoredPosition(), (Vec2{0, 50}));

    // One placement: an anchored position with y pointing up, and the top-left corner Qt should
    // then hold with y pointing down. For an item of 180 x 60 that corner is anchor x + x - 90 and
    // anchor y - y - 30.
    struct Case {
        const char* what;
        Item parent;
        Vec2 anchored;
        QPointF qtTopLeft; // what Qt must hold for a 180 x 60 item
    };
    // The centre case has its anchor at (120, 100), so {10, -20} gives x = 120 + 10 - 90 = 40 and
    // y = 100 + 20 - 30 = 90. In the scroll case the anchor is the middle of the content's top
    // edge, (250, 0), and y = 25 - 30 = -5, so an item may stick out above the content.
    const Case cases[] = {
        {"centre anchor", left, {10, -20}, {120 + 10 - 90, 100 + 20 - 30}},
        {"top anchor", right, {0, -30}, {120 - 90, 0}},
        {"left anchor", screen.find("LeftAnchored"), {120, 0}, {120 - 90, 50 - 30}},
        {"scroll content", list.content(), {-100, -25}, {250 - 100 - 90, 25 - 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new clone per case keeps the template in place and the cases independent of each
        // other.
        auto item = tmpl.cloneUnder(c.parent);
        item.setAnchoredPosition(c.anchored);
        EXPECT_EQ(item.anchoredPosition(), c.anchored);
        EXPECT_DOUBLE_EQ(item.raw()->x(), c.qtTopLeft.x());
        EXPECT_DOUBLE_EQ(item.raw()->y(), c.qtTopLeft.y());
    }

    // An item laid out with QML anchors can still be placed from code.
    auto label = screen.find("Status");
    QQuickItem* raw = label.raw();
    raw->setProperty("anchors.centerIn", QVariant());
    label.setAnchoredPosition({5, 5});
    EXPECT_EQ(label.anchoredPosition(), (Vec2{5, 5}));
}

TEST_F(Widgets, ScaleRotationAndSizeKeepTheCentre) {
    auto status = screen.find<Text>("Status");
    const Vec2 centre = status.anchoredPosition();
    status.setSize(300, 80);
    EXPECT_EQ(status.anchoredPosition(), centre);
    // The rectangle is measured from the item's own centre, so 300 x 80 starts at (-150, -40).
    // Since Qt stores the top-left corner, that corner has to move when the size changes, or the
    // centre would drift.
    EXPECT_EQ(status.rect(), (Rect{-150, -40, 300, 80}));
    // A negative factor mirrors the item, so its sign must survive being stored.
    status.setLocalScale(Vec2{1, -1});
    EXPECT_EQ(status.localScale(), (Vec2{1, -1}));
    status.setLocalScale(2);
    EXPECT_EQ(status.localScale(), (Vec2{2, 2}));
    status.setRotation(90);
    EXPECT_DOUBLE_EQ(status.rotation(), 90);
    // Neither scale nor rotation may leak into the position, which still reads as it did before
    // the resize.
    EXPECT_EQ(status.anchoredPosition(), centre);
}

// Qt's own isVisible reports false for a child of a hidden parent, so visible() has to answer from
// the item's own setting and visibleInTree() from the whole chain above it.
TEST_F(Widgets, OwnVisibilityIsKeptApartFromTheParents) {
    auto left = screen.find("Left");
    auto row = screen.find("Row");
    left.hide();
    EXPECT_TRUE(row.visible());
    EXPECT_FALSE(row.visibleInTree());
    row.hide();
    EXPECT_FALSE(row.visible());
    EXPECT_FALSE(left.visible()); // asking did not change the parent
    left.show();
    // The parent is shown again, but the row was hidden in its own right meanwhile and must stay
    // so until its own show().
    EXPECT_FALSE(row.visibleInTree());
    row.show();
    EXPECT_TRUE(row.visibleInTree());
}

TEST_F(Widgets, TextAndColour) {
    auto status = screen.find<Text>("Status");
    EXPECT_EQ(status.text(), "ready");
    status.setText("Неверный тип QR кода a вместо p");
    EXPECT_EQ(status.text(), "Неверный тип QR кода a вместо p");
    status.setColor({0, 0.6f, 0, 1});
    const Color c = status.color();
    // Compared with a tolerance because 0.6 has no exact binary form and a channel may be rounded
    // when it is stored.
    EXPECT_NEAR(c.r, 0, 1e-3);
    EXPECT_NEAR(c.g, 0.6, 1e-3);
    EXPECT_NEAR(c.a, 1, 1e-3);
}

TEST_F(Widgets, TypingIntoAnInputFieldEndsTheEditWithTheTextUnlessReadOnly) {
    auto number = screen.find<InputField>("Number");
    std::vector<std::string> ended;
    auto sub = number.onEndEdit([&](const std::string& t) { ended.push_back(t); });
    ASSERT_TRUE(ui.type(number, "1234"));
    EXPECT_EQ(number.text(), "1234");
    // Only the last report is compared, so the edit may end more than once without failing the
    // test.
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended.back(), "1234");

    // Read-only stops the user and not the program: typing "99" leaves "1234", while setText still
    // replaces it.
    number.setReadOnly(true);
    EXPECT_TRUE(number.readOnly());
    ASSERT_TRUE(ui.type(number, "99"));
    EXPECT_EQ(number.text(), "1234");
    number.setText("set by code");
    EXPECT_EQ(number.text(), "set by code");
}

TEST_F(Widgets, DropdownKeepsItsSelectionWhileRefilledAndReportsChanges) {
    auto race = screen.find<Dropdown>("Race");
    EXPECT_EQ(race.options(), (std::vector<std::string>{"first", "second"}));
    std::vector<int> heard;
    // The second argument asks for a call at once with the current index, which is why 0 is heard
    // before any change.
    auto sub = race.onValueChanged([&](int i) { heard.push_back(i); }, true);
    EXPECT_EQ(heard, (std::vector<int>{0})); // reported at once

    race.clearOptions();
    race.addOptions({"Не выбран", "Человек", "Эльдар"});
    race.setSelectedIndex(2);
    EXPECT_EQ(race.selectedIndex(), 2);
    race.setSelectedIndex(2); // unchanged: nobody hears it
    // Clearing and refilling must not be reported on the way; only the move to 2 is.
    EXPECT_EQ(heard, (std::vector<int>{0, 2}));

    race.clearOptions();
    // The index outlives the options it pointed at. While one or two options are back it is still
    // out of range, and the third makes it valid again, with no report to the listeners.
    EXPECT_EQ(race.selectedIndex(), 2);
    race.addOption("Не выбран");
    race.addOption("Человек");
    race.addOption("Эльдар");
    EXPECT_EQ(race.selectedIndex(), 2);
    EXPECT_EQ(race.raw()->property("currentIndex").toInt(), 2); // shown again
    EXPECT_EQ(heard, (std::vector<int>{0, 2}));

    // With three options 7 becomes 2, which is already selected, so nothing is heard until the
    // move to 0 below.
    race.setSelectedIndex(7); // clamped to the last option
    EXPECT_EQ(race.selectedIndex(), 2);
    race.setSelectedIndex(0);
    EXPECT_EQ(heard, (std::vector<int>{0, 2, 0}));
}

TEST_F(Widgets, DropdownPickedByTheUserReportsTheNewIndex) {
    auto race = screen.find<Dropdown>("Race");
    std::vector<int> heard;
    // Without the second argument there is no call at once, so the list holds nothing but the
    // user's pick.
    auto sub = race.onValueChanged([&](int i) { heard.push_back(i); });
    // Open the list with a click and pick the second option where the popup shows it.
    ASSERT_TRUE(ui.click(race));
    // Searches the window's whole item tree depth first, so it does not matter where the popup
    // puts its rows. The dropdown itself is left out because its own text could match. The lambda
    // is held in a std::function so that it can call itself.
    std::function<QQuickItem*(QQuickItem*)> optionText = [&](QQuickItem* at) -> QQuickItem* {
        for (QQuickItem* c : at->childItems()) {
            if (c->isVisible() && c->property("text").toString() == QLatin1String("second") &&
                c != race.raw())
                return c;
            if (QQuickItem* d = optionText(c))
                return d;
        }
        return nullptr;
    };
    QQuickItem* option = optionText(ui.scene().view().contentItem());
    ASSERT_NE(option, nullptr);
    ASSERT_TRUE(ui.click(Item(option)));
    EXPECT_EQ(race.selectedIndex(), 1);
    EXPECT_EQ(heard, (std::vector<int>{1}));
}

TEST_F(Widgets, ScrollViewContentScrollbarsAndHeight) {
    auto list = screen.find<ScrollView>("List");
    auto tmpl = screen.find<Button>("ItemTemplate");
    Item content = list.content();
    EXPECT_EQ(tmpl.parent(), content);
    // The viewport sits between the content and the list, hence two steps up; scrollViewOfContent
    // goes the same way back.
    EXPECT_EQ(content.parent().parent(), list);
    EXPECT_EQ(scrollViewOfContent(content), list);
    EXPECT_EQ(list.verticalScrollbar().name(), "Scrollbar Vertical");
    EXPECT_EQ(list.horizontalScrollbar().name(), "Scrollbar Horizontal");
    EXPECT_EQ(list.verticalScrollbar().parent(), list);

    // The item-list layout: first button at -h/2 under the content's top.
    tmpl.setAnchoredPosition({0, -25});
    // The centre is 25 below the top of the content and the row is 50 high, so its top edge lands
    // at 0.
    EXPECT_DOUBLE_EQ(tmpl.raw()->y(), 0);

    std::vector<double> values;
    auto sub = list.verticalScrollbar().onValueChanged([&](double v) { values.push_back(v); });
    list.setContentHeight(1000);
    EXPECT_DOUBLE_EQ(list.contentHeight(), 1000);
    list.raw()->findChild<QQuickItem*>("Viewport")->setProperty("contentY", 400);
    ui.settle();
    ASSERT_FALSE(values.empty());
    // The value is the offset as a share of the full content height, 400 / 1000 = 0.4, and not of
    // the distance that can be scrolled.
    EXPECT_NEAR(values.back(), 0.4, 1e-9);
}

TEST_F(Widgets, AnItemCanDestroyItselfFromItsOwnClick) {
    auto go = screen.find<Button>("Go");
    Button handle = go;
    int clicks = 0;
    auto sub = go.onClick([&] {
        ++clicks;
        // Runs while the click is still being delivered, so the item must not be freed under the
        // code that is calling the handler.
        handle.destroy();
    });
    ASSERT_TRUE(ui.click(go));
    EXPECT_EQ(clicks, 1);
    // A handle to a destroyed item turns invalid at once, before the event loop runs again, and
    // using it throws instead of touching the dead item.
    EXPECT_FALSE(go.valid());
    EXPECT_FALSE(screen.tryFind("Go").valid());
    EXPECT_THROW(go.show(), std::logic_error);
    // Lets a deletion that was put off to the event loop run before the raw pointer is expected to
    // be null.
    ui.settle();
    EXPECT_EQ(go.raw(), nullptr);
}

TEST_F(Widgets, ImageSourceAndLiveLayer) {
    auto picture = screen.find<Image>("Picture");
    EXPECT_EQ(picture.source(), "");
    picture.setSource("qrc:/nothing.png");
    // The source reads back as it was set, even though this picture does not load.
    EXPECT_EQ(picture.source(), "qrc:/nothing.png");
    EXPECT_EQ(picture.liveLayer().parent(), picture);
    EXPECT_EQ(picture.liveLayer().rect(), picture.rect());
}

TEST_F(Widgets, ItemTagsAndTheImageKind) {
    // Loaded next to the fixture's screen, which stays usable: the Picture check below still reads
    // from it.
    auto& tagged = ui.loadScreen("tests/platform/qml/Tagged.qml");
    // The tags must come back in this order, since the vectors are compared element by element.
    EXPECT_EQ(tagged.canvas().tags(), (std::vector<std::string>{"PosHorizontal", "Extra", "More"}));
    EXPECT_TRUE(tagged.canvas().hasTag("More"));
    const Item marker = tagged.find("Marker");
    // Tags belong to the item that declares them, so the canvas does not pass its own on to
    // Marker.
    EXPECT_TRUE(marker.tags().empty());
    EXPECT_FALSE(marker.hasTag("PosHorizontal"));
    EXPECT_FALSE(Image::accepts(marker));
    EXPECT_TRUE(Image::accepts(screen.find("Picture")));
    // An empty handle is refused with false and not with an exception, so accepts can be asked
    // before checking validity.
    EXPECT_FALSE(Image::accepts(Item()));
}
