#pragma once

// The document editor: shows a document's text for editing, saves it back, shows who signed
// it, and lets skilled characters forge the author or expose a forgery.
//
// A document value is a compact JSON header up to the first "}", a line feed and the text.
// Saving keeps the document open until the store publishes the character holding the saved
// value; a refused save or a network failure leaves the player's text in place to try again.

#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/engine.hpp"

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
    // DefaultEditor, or throws "DefaultEditor not initialized yet".
    static Editor& GetDefault();

    void Start() override;
    bool WantsFrames() const override { return false; }

    void Edit(const FeaturePtr& ft);
    void OnCharacteterUpdated(const CharacterPtr& ch);
    void UpdateSigField();
    void StartForge();
    void DoForge(const ItemPtr& item);
    void SaveData();
    void Close();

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
    void saveConfirmedBy(const CharacterPtr& ch);

    bool bound_ = false;
    bool saving_ = false;
    std::string savingValue_;
    Subscription sigSub_;
    SubscriptionSet saveSubs_;
    SubscriptionSet buttons_;
};

} // namespace fb
