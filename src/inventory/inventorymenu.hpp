#pragma once

// The item list shared by the screens that show what a character owns or can pick: features
// become typed items, each shown as a copy of a template button inside a scroll view. A tap
// reports the item to the owner of the list; the list never runs an item's own behaviour.

#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "platform/engine.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fb {

using FeaturePtr = std::shared_ptr<FetureDesc>;

// One entry of a list.
class ItemBase {
public:
    explicit ItemBase(FeaturePtr fd = nullptr) : ft(std::move(fd)) {}
    virtual ~ItemBase();
    ItemBase(const ItemBase&) = delete;
    ItemBase& operator=(const ItemBase&) = delete;

    // Writes the button text.
    virtual void Label() = 0;
    // The item's own tap behaviour.
    virtual void OnClick() = 0;
    // ft->name, or "Unknown" without a feature.
    virtual std::string Name() const;

    // Stores b as the item's button and writes its text.
    void RegisterButton(Button b);
    // Destroys the button (if any) and ends everything tied to it.
    void Destroy();
    // The caption text inside btn; throws when there is no button.
    fb::Text Text() const;

    std::optional<Button> btn;
    FeaturePtr ft;
    // Subscriptions that live as long as the button (the tap wiring).
    SubscriptionSet buttonSubs;

protected:
    friend class InventoryMenu; // hands buttons to items and takes them back as the list scrolls

    // Sets the caption when the button is still there (late answers may outlive it).
    void SetLabelText(const std::string& text);
    // A live source of the label (a name lookup); ends with the button.
    Subscription labelSub;
};

using ItemPtr = std::shared_ptr<ItemBase>;
using PickedFunc = std::function<void(const ItemPtr&)>;
using ItemCreator = std::function<ItemPtr(const FeaturePtr&)>;

// True for an absolute, well-formed http or https URL: the only addresses the app hands to the
// system browser. Text written by players may hold any scheme, so everything else is text.
bool IsWebUrl(const std::string& s);

// The title of a document value as its list button shows it.
std::string FileTitle(const std::string& v);

// Reads a character number the way feature values hold it; 0 when it is not a 32-bit integer.
std::int32_t ParseCharacterNumber(const OptText& v);

// A document or report: opens in the browser when its text is a web address, else in the
// document editor.
class ItemFile : public ItemBase {
public:
    using ItemBase::ItemBase;
    void Label() override;
    void OnClick() override;
};

// The character's past: a web address opens in the browser, anything else is shown as a message.
class ItemPast : public ItemBase {
public:
    using ItemBase::ItemBase;
    void Label() override;
    void OnClick() override;
};

// Offers to use the panacelin on oneself.
class ItemPanacelin : public ItemBase {
public:
    using ItemBase::ItemBase;
    void Label() override;
    void OnClick() override;
};

class ItemKey : public ItemBase {
public:
    using ItemBase::ItemBase;
    void Label() override;
    void OnClick() override {}
};

// A contact: labelled with the contact's character name as the name cache delivers it.
class ItemContact : public ItemBase {
public:
    using ItemBase::ItemBase;
    void Label() override;
    void OnClick() override {}
};

// A tradable feature without an item kind of its own: the type's name (and the amount).
class ItemUnknown : public ItemBase {
public:
    using ItemBase::ItemBase;
    void Label() override;
    void OnClick() override {}
};

// A feature by its own name (and the amount for integer types).
class ItemSimple : public ItemBase {
public:
    using ItemBase::ItemBase;
    void Label() override;
    void OnClick() override {}
};

// The list. A plain object owned by its screen.
class InventoryMenu {
public:
    InventoryMenu() = default;
    virtual ~InventoryMenu();
    InventoryMenu(const InventoryMenu&) = delete;
    InventoryMenu& operator=(const InventoryMenu&) = delete;

    // Prepares the list around tmpl, a template button inside a scroll view's content.
    void Init(Button tmpl);

    // Registers the item creators (the base ones here). Bound to the feature-type registry's
    // update through this slot, so an override runs.
    virtual void FeaturesUpated();
    // The creator registered for fd's type, else the fallback rule: tradable types (credits
    // only with showCredits) become ItemUnknown; anything else, and a type the registry does
    // not know, gives none.
    virtual ItemPtr CreateItemByType(const FeaturePtr& fd);

    // Stores crt under the number of the type called name, when the registry knows it.
    void _AddFeature(const std::string& name, ItemCreator crt);

    // Shows the items made from the features, skipping those that give none.
    void ItemsUpdated(const std::vector<FeaturePtr>& features);
    // Shows exactly these items, in this order, stacked from the content's top; the scroll
    // content is as tall as all of them. Only rows in or near the view have a button (btn):
    // buttons are handed to rows as they scroll into reach and taken back from rows that
    // leave it, so a long list costs what its visible part costs. A row gets its button
    // named, labelled (Label()) and wired as it comes into reach.
    void ItemsUpdated(const std::vector<ItemPtr>& newitems);

    // Reports item to picked, when set.
    void OnClick(const ItemPtr& item);
    void PickMode(PickedFunc p) { picked = std::move(p); }

    std::vector<ItemPtr> items;
    Item content;
    Button Template;
    bool showCredits = false;
    PickedFunc picked;
    std::map<std::int32_t, ItemCreator> ItemTypes;
    DataStorage* pDataStorage = nullptr;

private:
    void DestroyItems();
    void listItems(const std::vector<ItemPtr>& newitems);
    // Gives buttons to the rows in reach of the view and takes them from the others.
    void ShowRows();
    void Bind(std::size_t row);
    void Release(std::size_t row);

    SubscriptionSet subs_;
    Subscription viewportSub_;
    ScrollView view_;
    double rowHeight_ = 0;
    double rowX_ = 0;
    std::vector<Button> rowButtons_; // by row of items; an empty handle while a row has none
    std::vector<Button> spare_;      // hidden buttons waiting for a row
    // The features of the latest list made from features, to make it again when the feature
    // types change.
    std::optional<std::vector<FeaturePtr>> lastFeatures_;
};

} // namespace fb
