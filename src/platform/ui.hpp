#pragma once

// Typed handles on the QML items of a canvas. Screens reach their items only through these:
// no screen touches a string-named property or a Qt type.
//
// A handle is a small value (copy it freely) that points at one item; it goes empty when the item
// is destroyed. Using an empty handle throws std::logic_error("Item handle is empty"). Making a
// typed handle from an item of another kind throws std::runtime_error("Item <name> is not a
// <kind>").
//
// Coordinates follow the engine: y points up. An item's anchored position is its centre relative
// to its parent's anchor point: the parent's centre, unless the parent declares another with a
// `childAnchor` property ("top", "bottom", "left", "right", "topLeft", "topRight", "bottomLeft",
// "bottomRight"); the content of a scroll view counts from its top centre (content grows
// downwards from its top). Rotation is in degrees, counter-clockwise positive.
//
// Callbacks (clicks, edits, value changes) run on the main thread inside fb::runGuarded, so a
// throwing handler is logged and the app goes on. Each returns a Subscription: keep it, because
// disposing it (or dropping it) disconnects the handler. A handler also ends when its item is
// destroyed.

#include "common/subscription.hpp"
#include "platform/geometry.hpp"

#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QQuickItem>

namespace fb {

class Item {
public:
    Item() = default;
    explicit Item(QQuickItem* item);

    bool valid() const;
    explicit operator bool() const { return valid(); }
    friend bool operator==(const Item& a, const Item& b) { return a.raw() == b.raw(); }

    std::string name() const;
    void setName(const std::string& name);

    // Own visibility, as set by show/hide (an item can be shown inside a hidden parent).
    bool visible() const;
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    void setVisible(bool on);
    // Whether the item and all its ancestors are shown.
    bool visibleInTree() const;

    // Interactable: a disabled item and its children take no input.
    bool interactable() const;
    void setInteractable(bool on);

    Vec2 anchoredPosition() const;
    void setAnchoredPosition(Vec2 p);

    // The item's rectangle in its own coordinates, centred on its centre.
    Rect rect() const;
    double width() const { return rect().width; }
    double height() const { return rect().height; }
    void setSize(double width, double height);
    void setWidth(double width);
    void setHeight(double height);

    // Scale about the centre; x and y may differ (a negative y mirrors vertically).
    Vec2 localScale() const;
    void setLocalScale(double uniform) { setLocalScale(Vec2{uniform, uniform}); }
    void setLocalScale(Vec2 scale);
    double rotation() const;
    void setRotation(double degreesCounterClockwise);

    Item parent() const;
    // First descendant with this name, depth first in stacking order; an empty handle if none.
    Item findChild(const std::string& name) const;
    // As findChild, but a missing child throws "Item <name> not found in <this item's name>".
    template <class T = Item> T child(const std::string& name) const {
        return T(requireChild(name));
    }
    std::vector<Item> children() const;

    // Removes the item from view at once and deletes it once control returns to the event loop,
    // so an item may destroy itself from its own click handler.
    void destroy();

    // A new item of this item's kind under parent, with this item's size, look, visibility,
    // anchored position and children. Named "<name>(Clone)" until renamed.
    template <class T = Item> T cloneUnder(const Item& parent) const { return T(cloneRaw(parent)); }

    // The item's centre in window coordinates (Qt's: origin top left), for input in tests.
    Vec2 windowCenter() const;

    // The words of the item's `tag` property (spaces separate them, or a list), as canvases
    // carry their tags; empty when it has none.
    std::vector<std::string> tags() const;
    bool hasTag(const std::string& tag) const;

    // Platform side only.
    QQuickItem* raw() const { return item_.data(); }
    QQuickItem* require() const;

protected:
    QQuickItem* requireKind(const char* kind, bool ok) const;

private:
    QQuickItem* requireChild(const std::string& name) const;
    QQuickItem* cloneRaw(const Item& parent) const;
    QPointer<QQuickItem> item_;
};

// A plain text (FbText or any item with `text` and `color`).
// The meaning a text's colour carries: none, a good outcome (a check passed, a game won), a
// bad one (a forgery found, a game lost).
enum class Tone { Plain, Good, Bad };

class Text : public Item {
public:
    Text() = default;
    explicit Text(QQuickItem* item);
    explicit Text(const Item& item) : Text(item.raw()) {}

    std::string text() const;
    void setText(const std::string& text);
    Color color() const;
    void setColor(Color c);
    // What the text tells, drawn in the theme's colour for it (a text without the `tone`
    // property, one not made from FbText, throws).
    Tone tone() const;
    void setTone(Tone t);
};

// A push button (FbButton). Its caption is the text of its child item named "Text".
class Button : public Item {
public:
    Button() = default;
    explicit Button(QQuickItem* item);
    explicit Button(const Item& item) : Button(item.raw()) {}

    [[nodiscard]] Subscription onClick(std::function<void()> handler) const;
    std::string caption() const;
    void setCaption(const std::string& text);
    Text captionText() const;
};

// A single-line text input (FbInputField).
class InputField : public Item {
public:
    InputField() = default;
    explicit InputField(QQuickItem* item);
    explicit InputField(const Item& item) : InputField(item.raw()) {}

    std::string text() const;
    void setText(const std::string& text);
    bool readOnly() const;
    void setReadOnly(bool on);
    // Called with the text when editing ends (enter pressed or focus left).
    [[nodiscard]] Subscription onEndEdit(std::function<void(const std::string&)> handler) const;
    // Asks the phone for a digits keypad; `secret` also hides what is typed from the keyboard's
    // prediction and memory (for a PIN).
    void setNumericKeypad(bool secret);
    bool numericKeypad() const;
};

// A drop-down list (FbDropdown). The selected index is a value of its own: it stays as it is
// while the options are cleared and refilled (shown once it is in range again), and it changes
// only by a pick or by setSelectedIndex. The value-changed handlers hear every change, from the
// user or from code, with the new index; setting the same index again notifies nobody.
class Dropdown : public Item {
public:
    Dropdown() = default;
    explicit Dropdown(QQuickItem* item);
    explicit Dropdown(const Item& item) : Dropdown(item.raw()) {}

    void clearOptions();
    void addOption(const std::string& text);
    void addOptions(const std::vector<std::string>& texts);
    // Replaces every option at once: one change of the list instead of a clear and an add.
    void setOptions(const std::vector<std::string>& texts);
    // Replaces the text of one option; an index out of range changes nothing.
    void setOption(int index, const std::string& text);
    std::vector<std::string> options() const;
    int selectedIndex() const;
    void setSelectedIndex(int index);
    // With reportNow the handler is called at once with the current index.
    [[nodiscard]] Subscription onValueChanged(std::function<void(int)> handler,
                                              bool reportNow = false) const;
};

// An image (FbImage). A live picture (the camera preview) goes into liveLayer(), an empty item
// that fills the image and sits above the picture.
class Image : public Item {
public:
    Image() = default;
    explicit Image(QQuickItem* item);
    explicit Image(const Item& item) : Image(item.raw()) {}

    // Whether the item is of the image kind (so that Image(item) accepts it).
    static bool accepts(const Item& item);

    // A qrc:/, file: or image URL; empty clears the picture.
    std::string source() const;
    void setSource(const std::string& url);
    Item liveLayer() const;
};

// A scroll bar of a scroll view. Its value is the scroll position, 0..1.
class Scrollbar : public Item {
public:
    Scrollbar() = default;
    explicit Scrollbar(QQuickItem* item);
    explicit Scrollbar(const Item& item) : Scrollbar(item.raw()) {}

    double value() const;
    [[nodiscard]] Subscription onValueChanged(std::function<void(double)> handler) const;
};

// A scroll view (FbScrollView): the scroll view item has a viewport child whose content holds
// the scrolled items, and two scroll bar children named "Scrollbar Vertical" and
// "Scrollbar Horizontal". So content().parent().parent() is the scroll view.
class ScrollView : public Item {
public:
    ScrollView() = default;
    explicit ScrollView(QQuickItem* item);
    explicit ScrollView(const Item& item) : ScrollView(item.raw()) {}

    Item content() const;
    Scrollbar verticalScrollbar() const;
    Scrollbar horizontalScrollbar() const;
    // The content's height; it grows downwards from the viewport's top. Setting the content's
    // lower edge offset to -h is setContentHeight(h).
    double contentHeight() const;
    void setContentHeight(double height);
    // The visible part: the viewport's height and how far the content is scrolled up (0 at
    // the top), both in pixels.
    double viewportHeight() const;
    double scrollOffset() const;
    // Called whenever either of the two changes.
    [[nodiscard]] Subscription onViewportChanged(std::function<void()> handler) const;
};

// The scroll view whose content is `content` (content.parent().parent()), or an empty handle.
ScrollView scrollViewOfContent(const Item& content);

} // namespace fb
