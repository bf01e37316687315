/*
 * Shows the character's credits and features, and lets the player add a file. Each update of the
 * store's character goes through CharUpdated into the field and the menu; picking an entry calls
 * its own OnClick. A new file is requested as a transition, and its answer opens the result in the
 * document editor.
 */
#include "inventory/inventory.hpp"

#include "inventory/editor.hpp"

namespace fb {

Inventory::Inventory(Scene& scene, const std::string& qmlSource, Editor* editor)
    : SceneObject(scene, "Inventory", qmlSource), fileEditor(editor) {}

Inventory::~Inventory() {
    subs_.dispose();
}

void Inventory::Start() {
    pDataStorage = &DataStorage::GetInstance();
    credits = find<InputField>("credits");
    Template = find<Button>("template");
    NewFile = find<Button>("NewFile");
    // GetDefault throws when there is neither an editor nor a maker for one.
    if (!fileEditor)
        fileEditor = &Editor::GetDefault();

    Menu = std::make_unique<InventoryMenu>();
    Menu->Init(Template);
    Menu->PickMode([](const ItemPtr& item) { item->OnClick(); });
    Template.hide();
    // CharUpdated writes to credits and Menu, so both are set up before subscribing.
    subs_ += pDataStorage->character.subscribe([this](const CharacterPtr& ch) { CharUpdated(ch); });
    subs_ += NewFile.onClick([this] { CreateNewFile(); });
    fileEditor->canvas().hide();
}

void Inventory::CharUpdated(const CharacterPtr& ch) {
    if (!ch) {
        credits.setText("-");
        return;
    }
    // The field is labelled "Кредиты": a loaded character's balance belongs in it.
    credits.setText(std::to_string(ch->GetNumericFeature("Credits")));
    // A character without features gives the menu an empty list.
    Menu->ItemsUpdated(ch->features.value_or(std::vector<FeaturePtr>{}));
}

void Inventory::CreateNewFile() {
    const Liveness::Token alive = liveness_.token();
    pDataStorage->ApplyTransition("Create-File", [this, alive](const CharacterPtr& ch) {
        // The answer may come after this screen is gone, so the token is tested before any member
        // is touched.
        if (!alive.alive() || !ch || !ch->features || !fileEditor)
            return;
        Editor* editor = fileEditor;
        for (const auto& f : *ch->features) {
            // value is optional; a file without one compares unequal and is passed over.
            if (f && f->name == "File" && f->value == "NEWFILE")
                editor->Edit(f);
        }
    });
}

} // namespace fb
