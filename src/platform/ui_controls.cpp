/*
 * Gives typed access to QML items through their properties and signals rather than their C++
 * classes. A constructor checks that the item has the members its kind needs; the methods then get
 * the item from require() and read or write its properties by name, so the state stays in the
 * item. Handlers are attached through connectSignal, and those that report a value read it from
 * the item when the signal arrives. A Dropdown keeps the choice in selectedIndex and derives
 * currentIndex from it, while a ScrollView works through its Viewport child.
 */
#include "platform/ui.hpp"

#include "common/handler_errors.hpp"
#include "platform/ui_detail.hpp"

#include <QColor>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <stdexcept>

// The kinds of item a screen uses: texts, buttons, input fields, drop-downs, images, scroll
// views.

namespace fb {

using namespace ui_detail;

// ---- Text -------------------------------------------------------------------------------------

Text::Text(QQuickItem* item) : Item(item) {
    // The null test comes first, so hasProperty is not called without an item. The other
    // constructors follow the same order.
    requireKind("text", item && hasProperty(item, "text") && hasProperty(item, "color"));
}

std::string Text::text() const {
    return ss(require()->property("text").toString());
}
void Text::setText(const std::string& text) {
    require()->setProperty("text", qs(text));
}

Color Text::color() const {
    const QColor c = require()->property("color").value<QColor>();
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}
void Text::setColor(Color c) {
    require()->setProperty("color", QColor::fromRgbF(c.r, c.g, c.b, c.a));
}

namespace {

const char* toneName(Tone t) {
    switch (t) {
    case Tone::Good:
        return "good";
    case Tone::Bad:
        return "bad";
    case Tone::Plain:
        break;
    }
    return "";
}

} // namespace

Tone Text::tone() const {
    QQuickItem* it = require();
    if (!hasProperty(it, "tone"))
        throw std::runtime_error(describe(it) + " has no tone");
    const QString t = it->property("tone").toString();
    // A string other than the two known names reads as Plain.
    return t == "good" ? Tone::Good : t == "bad" ? Tone::Bad : Tone::Plain;
}
void Text::setTone(Tone t) {
    QQuickItem* it = require();
    // setProperty on an undeclared name would quietly add a dynamic property that no binding sees,
    // so the missing tone is reported instead.
    if (!hasProperty(it, "tone"))
        throw std::runtime_error(describe(it) + " has no tone");
    it->setProperty("tone", QString::fromLatin1(toneName(t)));
}

// ---- Button -----------------------------------------------------------------------------------

Button::Button(QQuickItem* item) : Item(item) {
    requireKind("button", item && hasSignal(item, "clicked()"));
}

Subscription Button::onClick(std::function<void()> handler) const {
    QQuickItem* it = require();
    return connectSignal(it, "clicked()", "click " + describe(it), std::move(handler));
}

// The caption is a separate item, the child named Text; caption and setCaption both go through it.
Text Button::captionText() const {
    return child<Text>("Text");
}
std::string Button::caption() const {
    return captionText().text();
}
void Button::setCaption(const std::string& text) {
    captionText().setText(text);
}

// ---- InputField -------------------------------------------------------------------------------

InputField::InputField(QQuickItem* item) : Item(item) {
    requireKind("input field",
                item && hasProperty(item, "readOnly") && hasSignal(item, "editingFinished()"));
}

std::string InputField::text() const {
    return ss(require()->property("text").toString());
}
void InputField::setText(const std::string& text) {
    require()->setProperty("text", qs(text));
}
bool InputField::readOnly() const {
    return require()->property("readOnly").toBool();
}
void InputField::setReadOnly(bool on) {
    require()->setProperty("readOnly", on);
}
void InputField::setNumericKeypad(bool secret) {
    // The hints are built from scratch and replace whatever was set before, so calling again with
    // secret false drops the hidden and sensitive flags. Only the input method is told; how the
    // field itself shows its text is not changed here.
    Qt::InputMethodHints hints = Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText;
    if (secret)
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase;
    require()->setProperty("inputMethodHints", static_cast<int>(hints));
}
bool InputField::numericKeypad() const {
    const int hints = require()->property("inputMethodHints").toInt();
    // Tests one bit, so the answer is true for both the plain and the secret keypad.
    return (hints & Qt::ImhDigitsOnly) != 0;
}

Subscription InputField::onEndEdit(std::function<void(const std::string&)> handler) const {
    QQuickItem* it = require();
    // The relay holds the item weakly: it does not keep it alive, and the handler is skipped once
    // the item is gone.
    QPointer<QQuickItem> weak(it);
    return connectSignal(it, "editingFinished()", "end of edit " + describe(it),
                         [weak, handler = std::move(handler)] {
                             if (weak)
                                 handler(ss(weak->property("text").toString()));
                         });
}

// ---- Dropdown ---------------------------------------------------------------------------------

Dropdown::Dropdown(QQuickItem* item) : Item(item) {
    requireKind("dropdown", item && hasProperty(item, "selectedIndex") &&
                                hasProperty(item, "model") && hasSignal(item, "optionPicked(int)"));
}

namespace {
// Brings the displayed row in line with selectedIndex; the methods that write the model call it
// afterwards, because a combo box may move currentIndex when its model changes. An index outside
// the list shows as -1, no row, while selectedIndex itself is kept. With selectedIndex 2, clearing
// three options shows -1, and adding three again shows row 2.
void showSelected(QQuickItem* it) {
    const int count = static_cast<int>(it->property("model").toStringList().size());
    const int sel = it->property("selectedIndex").toInt();
    it->setProperty("currentIndex", sel >= 0 && sel < count ? sel : -1);
}
} // namespace

void Dropdown::clearOptions() {
    QQuickItem* it = require();
    it->setProperty("model", QStringList{});
    showSelected(it);
}

void Dropdown::addOption(const std::string& text) {
    // The whole model is read and written for one entry, so addOptions is cheaper for several.
    addOptions({text});
}

void Dropdown::addOptions(const std::vector<std::string>& texts) {
    QQuickItem* it = require();
    QStringList list = it->property("model").toStringList();
    for (const auto& t : texts)
        list << qs(t);
    it->setProperty("model", list);
    showSelected(it);
}

void Dropdown::setOptions(const std::vector<std::string>& texts) {
    // Builds the list anew and writes the model once, without an empty state in between. The
    // selection is kept by index, not by text.
    QQuickItem* it = require();
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& t : texts)
        list << qs(t);
    it->setProperty("model", list);
    showSelected(it);
}

void Dropdown::setOption(int index, const std::string& text) {
    QQuickItem* it = require();
    QStringList list = it->property("model").toStringList();
    // The range is tested before list[index] is read. An unchanged text returns early and spares a
    // rewrite of the model.
    if (index < 0 || index >= list.size() || list[index] == qs(text))
        return;
    list[index] = qs(text);
    it->setProperty("model", list);
    showSelected(it);
}

std::vector<std::string> Dropdown::options() const {
    std::vector<std::string> out;
    for (const QString& s : require()->property("model").toStringList())
        out.push_back(ss(s));
    return out;
}

int Dropdown::selectedIndex() const {
    return require()->property("selectedIndex").toInt();
}

void Dropdown::setSelectedIndex(int index) {
    QQuickItem* it = require();
    const int count = static_cast<int>(it->property("model").toStringList().size());
    // Clamps to the list: with three options, 7 becomes 2 and -4 becomes 0. With no options the
    // first step gives -1 and the second 0, so selectedIndex is 0 while showSelected displays no
    // row.
    if (index >= count)
        index = count - 1;
    if (index < 0)
        index = 0;
    // Choosing the current index again emits nothing, so handlers hear only real changes from
    // here; the display is still refreshed.
    if (index == selectedIndex()) {
        showSelected(it);
        return;
    }
    it->setProperty("selectedIndex", index);
    showSelected(it);
    const QMetaObject* mo = it->metaObject();
    // Invoking a signal's meta-method emits it. This comes after selectedIndex is written, because
    // the relay in onValueChanged reads that property and not the signal's argument.
    mo->method(mo->indexOfSignal("optionPicked(int)")).invoke(it, Q_ARG(int, index));
}

Subscription Dropdown::onValueChanged(std::function<void(int)> handler, bool reportNow) const {
    QQuickItem* it = require();
    QPointer<QQuickItem> weak(it);
    // One handler serves both the signal relay and the immediate report, so state it captures is
    // shared between them.
    auto shared = std::make_shared<std::function<void(int)>>(std::move(handler));
    Subscription sub =
        connectSignal(it, "optionPicked(int)", "value change " + describe(it), [weak, shared] {
            if (weak)
                (*shared)(weak->property("selectedIndex").toInt());
        });
    // The report runs after connecting, so a selection change made inside the handler is heard
    // too. runGuarded covers this direct call, which does not pass through the relay of
    // connectSignal.
    if (reportNow) {
        const int current = selectedIndex();
        runGuarded(("value change " + describe(it)).c_str(), [&] { (*shared)(current); });
    }
    return sub;
}

// ---- Image ------------------------------------------------------------------------------------

Image::Image(QQuickItem* item) : Item(item) {
    requireKind("image", item && hasProperty(item, "source"));
}

// Lets a caller test an item before building an Image from it; validity is checked before the raw
// pointer is used.
bool Image::accepts(const Item& item) {
    return item.valid() && hasProperty(item.raw(), "source");
}

std::string Image::source() const {
    return ss(require()->property("source").toUrl().toString());
}
void Image::setSource(const std::string& url) {
    require()->setProperty("source", QUrl(qs(url)));
}
Item Image::liveLayer() const {
    return child("Live");
}

// ---- Scrollbar and ScrollView ------------------------------------------------------------------

Scrollbar::Scrollbar(QQuickItem* item) : Item(item) {
    requireKind("scroll bar",
                item && hasProperty(item, "position") && hasSignal(item, "positionChanged()"));
}

double Scrollbar::value() const {
    return require()->property("position").toDouble();
}

Subscription Scrollbar::onValueChanged(std::function<void(double)> handler) const {
    QQuickItem* it = require();
    QPointer<QQuickItem> weak(it);
    return connectSignal(it, "positionChanged()", "scroll " + describe(it),
                         [weak, handler = std::move(handler)] {
                             if (weak)
                                 handler(weak->property("position").toDouble());
                         });
}

namespace {
// Needs both the name and the Flickable class, and looks at direct children only. The accessors
// look the viewport up again on each call and use it without a null test, relying on the
// constructor's check.
QQuickItem* viewportOf(QQuickItem* view) {
    for (QQuickItem* c : view->childItems())
        if (c->objectName() == QLatin1String("Viewport") && c->inherits("QQuickFlickable"))
            return c;
    return nullptr;
}
// Stays at one level, so a bar belonging to a scroll view nested in the content is not taken for
// this view's own.
QQuickItem* directChild(QQuickItem* parent, const char* name) {
    for (QQuickItem* c : parent->childItems())
        if (c->objectName() == QLatin1String(name))
            return c;
    return nullptr;
}
} // namespace

ScrollView::ScrollView(QQuickItem* item) : Item(item) {
    requireKind("scroll view", item && viewportOf(item));
}

Item ScrollView::content() const {
    // A Flickable holds its scrolled items in contentItem, so that is the parent for new content,
    // not the Flickable.
    return Item(viewportOf(require())->property("contentItem").value<QQuickItem*>());
}
Scrollbar ScrollView::verticalScrollbar() const {
    return Scrollbar(directChild(require(), "Scrollbar Vertical"));
}
Scrollbar ScrollView::horizontalScrollbar() const {
    return Scrollbar(directChild(require(), "Scrollbar Horizontal"));
}
double ScrollView::contentHeight() const {
    return viewportOf(require())->property("contentHeight").toDouble();
}
void ScrollView::setContentHeight(double height) {
    viewportOf(require())->setProperty("contentHeight", height);
}

double ScrollView::viewportHeight() const {
    return viewportOf(require())->height();
}
double ScrollView::scrollOffset() const {
    return viewportOf(require())->property("contentY").toDouble();
}
Subscription ScrollView::onViewportChanged(std::function<void()> handler) const {
    QQuickItem* vp = viewportOf(require());
    // Both connections call the same handler, which gets no argument and has to read the offset or
    // height itself. A change of the content height alone is not reported.
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    auto scrolled = std::make_shared<Subscription>(connectSignal(
        vp, "contentYChanged()", "scroll " + describe(vp), [shared] { (*shared)(); }));
    auto resized = std::make_shared<Subscription>(
        connectSignal(vp, "heightChanged()", "resize " + describe(vp), [shared] { (*shared)(); }));
    // One subscription stands for the pair: disposing it ends both connections.
    return Subscription([scrolled, resized] {
        scrolled->dispose();
        resized->dispose();
    });
}

// The reverse of content(): the parent of contentItem is the Flickable, and the parent of that is
// the view. An empty handle comes back when either step fails or the item reached has no Viewport.
ScrollView scrollViewOfContent(const Item& content) {
    if (!content.valid())
        return {};
    Item p = content.parent();
    if (!p.valid())
        return {};
    Item view = p.parent();
    if (!view.valid() || !viewportOf(view.raw()))
        return {};
    return ScrollView(view);
}

} // namespace fb
