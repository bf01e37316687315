/*
 * Gives the inventory tests a common ground: builders for stub answers, features and characters, a
 * small registry of feature types, and a fixture that sets up the store, the scene and the editor.
 * A test usually adds its screens, starts the UI, loads the types and then hands over features or
 * a character. The type numbers, the registry text and the builders belong together, since a
 * feature finds its kind through its type number.
 */
#pragma once

// A scene with the data store against the stub server, the feature types of the game and the
// editor overlay; screens under test are added by each test.

#include "inventory/editor.hpp"
#include "inventory/inventorymenu.hpp"
#include "support/pump.hpp"
#include "support/screen_bench.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fb::test {

inline StubAnswer Answer(int status, std::string body,
                         std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    StubAnswer a = answer(status, std::move(body));
    a.delay = delay;
    return a;
}

// Type numbers of the registry below.
enum TypeNo : std::int32_t {
    // Each number must equal the pk of its entry in kFeatureTypes; change both together.
    TFile = 1,
    TReport = 2,
    TPast = 3,
    TPanacelin = 4,
    TKey = 5,
    TContact = 6,
    TCredits = 7,
    TSkill = 8,
    TAmmo = 9,
    TSecret = 10,
    TGadget = 11,
};

// The flags steer the lists: integer types show their amount, and a type that has no item kind is
// listed only if tradable. Skill and Secret have neither, so they stay hidden.
inline const char* kFeatureTypes = R"([
    {"pk":1,"name":"File","tradable":true},
    {"pk":2,"name":"Report","tradable":true},
    {"pk":3,"name":"Прошлое"},
    {"pk":4,"name":"Панацелин","tradable":true},
    {"pk":5,"name":"Key"},
    {"pk":6,"name":"Contact"},
    {"pk":7,"name":"Credits","tradable":true,"integer":true},
    {"pk":8,"name":"Skill"},
    {"pk":9,"name":"Патроны","tradable":true,"integer":true},
    {"pk":10,"name":"Secret"},
    {"pk":11,"name":"Gadget","tradable":true}
])";

inline FeaturePtr Feature(std::int32_t type, std::string name, std::string value,
                          std::int32_t resource = 0) {
    auto f = std::make_shared<FetureDesc>();
    f->type = type;
    f->name = std::move(name);
    f->value = std::move(value);
    f->resource = resource;
    // One number serves as both pk and resource. Tests that track a document by its resource, as
    // drafts do, must pass one, because the default 0 is shared.
    f->pk = resource;
    return f;
}

inline CharacterPtr Character(std::int32_t pk, std::vector<FeaturePtr> features) {
    auto c = std::make_shared<CharacterDesc>();
    c->pk = pk;
    c->name = "Персонаж " + std::to_string(pk);
    c->features = std::move(features);
    return c;
}

class SceneFixture : public ScreenTest {
protected:
    // The editor needs the scene, so it comes last. The UI is not started here, which leaves
    // derived fixtures room to add screens first.
    void SetUp() override {
        makeStore();
        makeUi();
        editor = &ui->scene().create<Editor>("qrc:/fieldbook/screens/Editor.qml");
    }

    void loadTypes() { ScreenBench::loadTypes(kFeatureTypes); }

    // The name the stub's character record gives.
    void serveName(std::int32_t id, const std::string& name) {
        // The name goes into the JSON as it is, so it must not contain quotes or backslashes.
        stub.on("GET", "/api/character/" + std::to_string(id) + "/",
                Answer(200, R"({"pk":)" + std::to_string(id) + R"(,"name":")" + name + "\"}"));
    }

    std::vector<RecordedRequest> requestsTo(const std::string& method,
                                            const std::string& path) const {
        // Returns copies in the order the stub lists them; method and path must match exactly.
        std::vector<RecordedRequest> out;
        for (const auto& r : stub.requests()) {
            if (r.method == method && r.path == path)
                out.push_back(r);
        }
        return out;
    }

    Editor* editor = nullptr;
};

} // namespace fb::test
