/*
 * Turns features into typed items and shows them as buttons in a scroll list, with buttons only
 * for the rows near the viewport. A feature list goes through CreateItemByType to listItems;
 * ShowRows then picks the rows in reach, and Bind and Release move buttons between those rows and
 * a spare pool. items and rowButtons_ run in parallel by row, so both change together in listItems
 * and DestroyItems. Init comes before the first list, since the rows copy its template under its
 * content. A tap goes to the picked callback, not to the item's own OnClick.
 */
#include "inventory/inventorymenu.hpp"

#include "common/numbers.hpp"
#include "common/url.hpp"
#include "inventory/editor.hpp"
#include "platform/system.hpp"
#include "shell/switcher.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace fb {

namespace {

// A number as C# writes a float by default: shortest round trip, no trailing ".0".
std::string floatText(double v) {
    // Negative zero also compares equal to 0. Bind gets it for row 0 when the row height is 0.
    if (v == 0)
        v = 0; // no "-0"
    // to_chars writes no terminator, so the string is built from the range up to end. A y of -60.0
    // becomes "-60".
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc())
        return std::to_string(v);
    return std::string(buf, end);
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Byte length of the UTF-8 sequence that starts with c (1 for a stray byte).
std::size_t utf8Length(unsigned char c) {
    // The lead byte decides: the first byte of "Ф" is 0xD0, which gives 2. Continuation bytes
    // (0x80 to 0xBF) and values from 0xF8 up count as 1, so a caller stepping through broken text
    // still moves on.
    if (c >= 0xF0 && c < 0xF8)
        return 4;
    if (c >= 0xE0)
        return c < 0xF0 ? 3 : 1;
    if (c >= 0xC0)
        return 2;
    return 1;
}

// Byte offset of the last character of s (s not empty).
std::size_t lastCharStart(const std::string& s) {
    // On an empty string size() - 1 would wrap around. The loop steps back over continuation
    // bytes: in "aФ" (61 D0 A4) it goes from index 2 to 1 and stops at the lead byte.
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

// Null when the registry does not hold the type's number, so callers test the result before using
// it.
_FeatureType::TypePtr typeOf(const FetureDesc& fd) {
    return DataStorage::GetInstance().featureTypes.TryByPK(fd.type);
}

} // namespace

// ---- helpers ----------------------------------------------------------------------------------

bool IsWebUrl(const std::string& s) {
    const auto colon = s.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string scheme = lower(s.substr(0, colon));
    if (scheme != "http" && scheme != "https")
        return false;
    if (s.compare(colon + 1, 2, "//") != 0)
        return false;
    const std::size_t hostStart = colon + 3;
    const std::size_t hostEnd = s.find_first_of("/?#", hostStart);
    std::string authority =
        s.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    if (const auto at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    if (authority.empty() || authority.front() == ':')
        return false;
    // Covers the whole string, scheme included. A '%' needs two hex digits after it: "%2F" passes,
    // while "%2" at the end fails because i + 2 equals the size.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!IsUrlChar(c))
            return false;
        if (c == '%' && (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])))
            return false;
    }
    return true;
}

std::string FileTitle(const std::string& v) {
    if (v.empty())
        return {};
    // Text up to the first '}' is skipped together with the line breaks after it:
    // "{a}\nPlan\nMore" gives "Plan".
    const auto brace = v.find('}');
    std::size_t start = brace == std::string::npos ? 0 : brace + 1;
    while (start < v.size() && (v[start] == '\n' || v[start] == '\r'))
        ++start;
    // With nothing left after the brace the last character becomes the title: "{a}" gives "}".
    if (start >= v.size())
        start = lastCharStart(v);
    // At most 30 characters, up to the next line feed.
    std::size_t end = start;
    // Counts characters, not bytes, so 30 Cyrillic letters take 60 bytes. The min keeps a sequence
    // cut off at the end of v inside the string.
    for (int n = 0; n < 30 && end < v.size() && v[end] != '\n'; ++n)
        end = std::min(v.size(), end + utf8Length(static_cast<unsigned char>(v[end])));
    return v.substr(start, end - start);
}

std::int32_t ParseCharacterNumber(const OptText& v) {
    return v ? ParseWhole32(*v).value_or(0) : 0;
}

// ---- ItemBase ---------------------------------------------------------------------------------

ItemBase::~ItemBase() = default;

// A feature whose name is absent gives an empty string; "Unknown" stands for a missing feature.
std::string ItemBase::Name() const {
    if (!ft)
        return "Unknown";
    return ft->name.value_or("");
}

// The button is stored before Label() runs, because SetLabelText ignores text while there is no
// button.
void ItemBase::RegisterButton(Button b) {
    btn = b;
    Label();
}

// The label source ends first, so a late name cannot write to the dying button. Resetting btn
// makes a second call harmless and tells Release that this button must not be reused.
void ItemBase::Destroy() {
    labelSub.dispose();
    buttonSubs.dispose();
    if (btn) {
        if (btn->valid())
            btn->destroy();
        btn.reset();
    }
}

fb::Text ItemBase::Text() const {
    if (!btn)
        throw std::logic_error("Item " + Name() + " has no button");
    return btn->captionText();
}

void ItemBase::SetLabelText(const std::string& text) {
    if (btn && btn->valid())
        btn->setCaption(text);
}

// ---- item kinds -------------------------------------------------------------------------------

void ItemFile::Label() {
    SetLabelText("Файл \n " + FileTitle(ft ? ft->value.value_or("") : std::string()) + " ");
}

// The editor receives the feature record itself, while the temporary copy serves only to read the
// text.
void ItemFile::OnClick() {
    if (!ft)
        return;
    // The text of the value as it is now (the record's own cache may predate a save).
    FetureDesc current;
    current.value = ft->value;
    const std::string& text = current.text();
    if (IsWebUrl(text)) {
        systemServices().openUrl(text);
        return;
    }
    Editor::GetDefault().Edit(ft);
}

void ItemPast::Label() {
    SetLabelText("Прошлое персонажа");
}

void ItemPast::OnClick() {
    const std::string value = ft ? ft->value.value_or("") : std::string();
    if (IsWebUrl(value)) {
        systemServices().openUrl(value);
        return;
    }
    DataStorage::GetInstance().ShowMessage(value);
}

void ItemPanacelin::Label() {
    SetLabelText("Панацелин");
}

// The actions capture the data storage and not the item, so the answer still works after the list
// has been rebuilt and this item is gone.
void ItemPanacelin::OnClick() {
    DataStorage* ds = &DataStorage::GetInstance();
    auto msg = std::make_shared<ShowMessage>("Применить панацелин к:");
    // "Ce" are Latin letters: the caption is matched as it is.
    msg->AddAction("Ceбе", [ds] {
        ds->ApplyTransition("Use-panacelin",
                            [ds](const CharacterPtr&) { ds->ReportDone("Панацелин применён"); });
    });
    msg->AddAction("Отмена", [] {});
    ds->msgAction.forceSet(msg);
}

void ItemKey::Label() {
    SetLabelText("Ключ");
}

// A running lookup is dropped first, so labelling again leaves one source at most. Absent,
// unreadable, zero and negative numbers share the unknown caption.
void ItemContact::Label() {
    labelSub.dispose();
    const std::int32_t id = ft ? ParseCharacterNumber(ft->value) : 0;
    if (id <= 0) {
        SetLabelText("Контакт с [Неизвестен]");
        return;
    }
    labelSub = DataStorage::GetInstance().NameCharChacheSubscribe(
        id, [this](const std::string& name) { SetLabelText("Контакт с " + name); });
}

// Prefers the type's name to the feature's own, which serves when the type is not in the registry.
// An integer type named "Ammo" with value 5 reads "Ammo(5)".
void ItemUnknown::Label() {
    if (!ft)
        return;
    const auto type = typeOf(*ft);
    std::string text = type ? type->name.value_or("") : Name();
    if (type && type->integer)
        text += "(" + ft->value.value_or("") + ")";
    SetLabelText(text);
}

// Unlike ItemUnknown, starts from the feature's own name and sets the amount off with a space:
// "Ammo 5".
void ItemSimple::Label() {
    if (!ft)
        return;
    std::string text = Name();
    const auto type = typeOf(*ft);
    if (type && type->integer)
        text += " " + ft->value.value_or("");
    SetLabelText(text);
}

// ---- InventoryMenu ----------------------------------------------------------------------------

InventoryMenu::~InventoryMenu() {
    // The subscriptions capture this, so they end before the rows they work on are torn down.
    viewportSub_.dispose();
    subs_.dispose();
    DestroyItems();
}

// May run again: rows and spare buttons are copies of the old template, so they are destroyed
// before the new one is taken.
void InventoryMenu::Init(Button tmpl) {
    pDataStorage = &DataStorage::GetInstance();
    DestroyItems();
    Template = tmpl;
    content = tmpl.parent();
    subs_.dispose();
    viewportSub_.dispose();

    view_ = scrollViewOfContent(content);
    if (view_) {
        for (const Item& child : view_.children()) {
            const std::string n = child.name();
            if (n != "Scrollbar Vertical" && n != "Scrollbar Horizontal")
                continue;
            // Scrolling the list must not swipe the view to another screen.
            subs_ += Scrollbar(child).onValueChanged([](double) {
                if (Switcher::HasInstance())
                    Switcher::GetInstance().LockWhileDragging(3);
            });
        }
        viewportSub_ = view_.onViewportChanged([this] { ShowRows(); });
    }
    // The creators are registered before the list is remade, otherwise its items would be made by
    // the old rules. The features are copied because ItemsUpdated assigns lastFeatures_ from its
    // argument.
    subs_ += pDataStorage->featureTypes.updated.subscribe([this] {
        FeaturesUpated();
        // The feature types load beside the character: a list made before they came is made
        // again, so its items get their kinds.
        if (lastFeatures_) {
            const auto features = *lastFeatures_;
            ItemsUpdated(features);
        }
    });
}

// Features carry their type as a number, so the name is resolved to that key here. An unknown name
// is skipped, and a later call for the same type replaces the earlier creator.
void InventoryMenu::_AddFeature(const std::string& name, ItemCreator crt) {
    if (!pDataStorage)
        pDataStorage = &DataStorage::GetInstance();
    if (const auto type = pDataStorage->featureTypes.TryByName(name))
        ItemTypes[type->pk] = std::move(crt);
}

void InventoryMenu::FeaturesUpated() {
    _AddFeature("File", [](const FeaturePtr& fd) { return std::make_shared<ItemFile>(fd); });
    _AddFeature("Прошлое", [](const FeaturePtr& fd) { return std::make_shared<ItemPast>(fd); });
    _AddFeature("Панацелин",
                [](const FeaturePtr& fd) { return std::make_shared<ItemPanacelin>(fd); });
    _AddFeature("Key", [](const FeaturePtr& fd) { return std::make_shared<ItemKey>(fd); });
    _AddFeature("Contact", [](const FeaturePtr& fd) { return std::make_shared<ItemContact>(fd); });
    _AddFeature("Report", [](const FeaturePtr& fd) { return std::make_shared<ItemFile>(fd); });
}

// A registered creator wins before the fallback rule is looked at, so its kinds appear even when
// the type is not tradable.
ItemPtr InventoryMenu::CreateItemByType(const FeaturePtr& fd) {
    if (!fd)
        return nullptr;
    if (auto it = ItemTypes.find(fd->type); it != ItemTypes.end())
        return it->second ? it->second(fd) : nullptr;
    if (!pDataStorage)
        pDataStorage = &DataStorage::GetInstance();
    const auto type = pDataStorage->featureTypes.TryByPK(fd->type);
    // A type the registry does not know cannot be shown sensibly: leave the feature out.
    if (!type)
        return nullptr;
    if ((type->name == "Credits" && !showCredits) || !type->tradable)
        return nullptr;
    return std::make_shared<ItemUnknown>(fd);
}

void InventoryMenu::ItemsUpdated(const std::vector<FeaturePtr>& features) {
    lastFeatures_ = features;
    std::vector<ItemPtr> made;
    made.reserve(features.size());
    for (const auto& fd : features) {
        if (auto item = CreateItemByType(fd))
            made.push_back(std::move(item));
    }
    listItems(made);
}

// The item and rowButtons_ hold handles to the same button, hence the valid() test before
// destroying through the second one.
void InventoryMenu::DestroyItems() {
    for (std::size_t row = 0; row < items.size(); ++row) {
        if (items[row])
            items[row]->Destroy();
    }
    for (Button& b : rowButtons_)
        if (b.valid())
            b.destroy();
    for (Button& b : spare_)
        if (b.valid())
            b.destroy();
    items.clear();
    rowButtons_.clear();
    spare_.clear();
}

void InventoryMenu::ItemsUpdated(const std::vector<ItemPtr>& newitems) {
    // Forgets the features, so a later update of the feature types does not replace this list with
    // an older one made from them.
    lastFeatures_.reset();
    listItems(newitems);
}

void InventoryMenu::listItems(const std::vector<ItemPtr>& newitems) {
    // Must come before items changes: Release looks up the row's old item. The freed buttons then
    // serve the new list.
    for (std::size_t row = 0; row < rowButtons_.size(); ++row)
        Release(row);
    items.clear();
    // Empty entries are left out, because Bind uses its item without a test.
    for (const auto& item : newitems)
        if (item)
            items.push_back(item);
    rowButtons_.assign(items.size(), Button());
    rowHeight_ = Template.rect().height;
    rowX_ = Template.anchoredPosition().x;
    ShowRows();
    if (view_)
        view_.setContentHeight(std::abs(rowHeight_) * static_cast<double>(items.size()));
}

void InventoryMenu::ShowRows() {
    // Rows in reach: the viewport and one viewport's height above and below it, so a fling
    // finds its buttons ready. Before the view is laid out, a screenful of rows is assumed.
    std::size_t first = 0;
    // Without a view or a row height every row gets a button. With rows 40 high, a viewport of 400
    // and an offset of 1000, top is 600 and bottom 1800, so rows 15 to 44 are in reach.
    std::size_t last = items.size();
    const double h = std::abs(rowHeight_);
    if (view_.valid() && h > 0) {
        double viewport = view_.viewportHeight();
        if (viewport <= 0)
            viewport = 32 * h;
        const double offset = std::max(0.0, view_.scrollOffset());
        const double top = offset - viewport;
        const double bottom = offset + 2 * viewport;
        // A negative double must not be cast to an unsigned type, so a top above the content gives
        // row 0.
        first = top <= 0 ? 0 : static_cast<std::size_t>(top / h);
        last = std::min(items.size(), static_cast<std::size_t>(std::ceil(bottom / h)));
        // A list that became shorter than the scroll offset would put first beyond last; this
        // makes the range empty.
        first = std::min(first, last);
    }
    // Rows out of reach give up their buttons first, so the loop below can reuse them in the same
    // pass.
    for (std::size_t row = 0; row < rowButtons_.size(); ++row)
        if ((row < first || row >= last) && rowButtons_[row].valid())
            Release(row);
    for (std::size_t row = first; row < last; ++row)
        if (!rowButtons_[row].valid())
            Bind(row);
}

void InventoryMenu::Bind(std::size_t row) {
    const ItemPtr& item = items[row];
    Button b;
    // Spare handles whose button has been destroyed meanwhile are discarded on the way.
    while (!b.valid() && !spare_.empty()) {
        b = spare_.back();
        spare_.pop_back();
    }
    // Anything else that is changed on a row's button stays with it in its next row unless it is
    // reset here too.
    if (b.valid()) {
        // A button back from an earlier row looks like the template again.
        b.setSize(Template.width(), Template.height());
        b.setInteractable(Template.interactable());
        b.setLocalScale(Template.localScale());
        b.setRotation(Template.rotation());
        b.captionText().setColor(Template.captionText().color());
    } else {
        b = Template.cloneUnder<Button>(content);
    }
    // Centres the row in its slot, counting down from the top: with a height of 40, rows 0, 1 and
    // 2 lie at -20, -60 and -100.
    const double y = -rowHeight_ / 2 - static_cast<double>(row) * rowHeight_;
    b.setName("ctn-btton-" + item->Name() + "-" + floatText(y));
    rowButtons_[row] = b;
    item->RegisterButton(b);
    // The item owns this subscription, so a strong pointer would keep the item alive through
    // itself. The lock holds it while the tap is handled, even if the list is replaced meanwhile.
    std::weak_ptr<ItemBase> weak = item;
    item->buttonSubs += b.onClick([this, weak] {
        if (auto it = weak.lock())
            OnClick(it);
    });
    b.setAnchoredPosition(Vec2{rowX_, y});
    b.show();
}

// Needs items to be still the list this row was bound from.
void InventoryMenu::Release(std::size_t row) {
    Button b = rowButtons_[row];
    rowButtons_[row] = Button();
    const ItemPtr& item = items[row];
    // An item that destroyed its button itself (Destroy) keeps it out of reuse.
    const bool stillItsButton = item && item->btn && *item->btn == b;
    if (stillItsButton) {
        // Ends the name lookup too, or a late answer would write this item's label on a button
        // that now shows another row.
        item->labelSub.dispose();
        item->buttonSubs.dispose();
        item->btn.reset();
    }
    if (stillItsButton && b.valid()) {
        b.hide();
        b.setName("ctn-spare"); // not found under a listed row's name while it waits
        spare_.push_back(b);
    }
}

void InventoryMenu::OnClick(const ItemPtr& item) {
    if (picked)
        picked(item);
}

} // namespace fb
