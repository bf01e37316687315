#pragma once

// The document editor: shows a document's text for editing, saves it back, shows who signed
// it, and lets skilled characters forge the author or expose a forgery.
//
// A document value is a compact JSON header up to the first "}", a line feed and the text.
// Saving keeps the document open until the server answers the save: a success closes it (the
// list then shows what the server holds); a refused save or a network failure leaves the
// player's text in place to try again. Leaving the screen (the main menu, Back) closes an open
// document and keeps its unsaved text as a draft, which the next Edit of it brings back.

#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/engine.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace fb {

class Editor : public SceneObject {
public:
    static constexpr const char* SaveCaption = "Сохранить";
    static constexpr const char* SavingCaption = "Сохранение...";

    // Registers DefaultEditor. The canvas is an overlay above the screens unless told otherwise.
    Editor(Scene& scene, const std::string& qmlSource, CanvasSpace space = CanvasSpace::Overlay);
    ~Editor() override;

    // The editor singleton; nullptr while none exists.
    static Editor* DefaultEditor;
    // DefaultEditor, made through the maker when there is none yet; throws "DefaultEditor not
    // initialized yet" when there is none and no maker.
    static Editor& GetDefault();
    // How the app makes its editor when first needed (empty: nobody makes one).
    static void setMaker(std::function<void()> make);

    void Start() override;
    bool WantsFrames() const override { return false; }

    void Edit(const FeaturePtr& ft);
    void OnCharacteterUpdated(const CharacterPtr& ch);
    void UpdateSigField();
    void StartForge();
    void DoForge(const ItemPtr& item);
    void SaveData();
    void Close();
    // Closes the contact picker without forging.
    void CancelForge();
    // Closes the document, keeping the text and header as they are as its draft.
    void CloseKeepingDraft();
    // Whether an unsaved draft of the document with this resource is kept.
    bool HasDraft(std::int32_t resource) const { return drafts_.count(resource) != 0; }

    // Whether a document is open (the editor is shown).
    bool IsOpen() const { return canvas().visible(); }
    // Whether a save is waiting for the server.
    bool IsSaving() const { return saving_; }

    InputField Field;
    Text Signatrue;
    Button Save;
    Button Cancel;
    Button Forge;
    Button bCheck;
    Item ForgeMenu;
    Button MenuTemplate;
    Button ForgeCancel;
    Text ForgeEmpty;
    std::unique_ptr<InventoryMenu> menu;
    FeaturePtr Content;
    std::optional<NestedDesc> nested;
    int ForgeLevel = 0;
    int DetectLevel = 0;
    bool Check = false;
    SubscriptionSet disps;
    DataStorage* pDataStorage = nullptr;

private:
    // Finds the items and the store; safe to call more than once.
    void bind();
    void setSaving(bool on);

    struct Draft {
        std::string text;
        std::optional<NestedDesc> nested;
    };

    bool bound_ = false;
    bool saving_ = false;
    std::string savingValue_;
    // Marks the save in flight; a new save, a Close or the editor's end retires it.
    std::shared_ptr<int> saveToken_;
    std::map<std::int32_t, Draft> drafts_;
    // The open document came back from its draft: closing it without saving throws that away.
    bool fromDraft_ = false;
    Subscription sigSub_;
    SubscriptionSet saveSubs_;
    SubscriptionSet buttons_;
};

} // namespace fb
