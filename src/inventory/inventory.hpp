#pragma once

// The inventory screen: the character's features as items of the shared list, each tap running
// the item's own behaviour, and the creation of new documents.

#include "common/liveness.hpp"
#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/engine.hpp"

#include <memory>
#include <string>

namespace fb {

class Editor;

class Inventory : public SceneObject {
public:
    // fileEditor opens the new documents; without one the editor singleton is taken at start.
    Inventory(Scene& scene, const std::string& qmlSource, Editor* fileEditor = nullptr);
    ~Inventory() override;

    void Start() override;
    bool WantsFrames() const override { return false; }

    void CharUpdated(const CharacterPtr& ch);
    void CreateNewFile();

    InputField credits;
    Button Template;
    Button NewFile;
    Editor* fileEditor = nullptr;
    std::unique_ptr<InventoryMenu> Menu;
    DataStorage* pDataStorage = nullptr;

private:
    SubscriptionSet subs_;
    Liveness liveness_;
};

} // namespace fb
