#pragma once

// A scene with the data store (against a stub server), the switcher and plain screens, on the
// manual clock.

#include "platform/engine.hpp"
#include "support/pump.hpp"
#include "support/screen_bench.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace fb::test {

class ShellFixture : public ScreenTest {
protected:
    void SetUp() override {
        makeStore();
        makeUi();
        makeSwitcher();
    }

    // A plain screen of the given size and tag at a world position, known to the switcher.
    SceneObject& screen(const std::string& name, Vec3 pos, double w = 540, double h = 960,
                        const std::string& tag = {}) {
        auto& s = ui->scene().create<SceneObject>(name, sourcePath("tests/shell/qml/Screen.qml"));
        s.setPosition(pos);
        s.setRectSize(w, h);
        if (!tag.empty())
            s.addTag(tag);
        sw->Screens.push_back(&s);
        return s;
    }

    // Scripted answers for a player 7 with character 12.
    void scriptPlayer(const std::string& characterFeatures = R"([{"pk":1,"name":"Inited"}])") {
        stub.on("GET", "/api/character/feature-types/",
                answer(200, R"([{"pk":1,"name":"Skill"}])"));
        stub.on("GET", "/api/player/7/", answer(200, R"({"pk":7,"character":12,"real_name":"И"})"));
        stub.on("GET", "/api/character/12/",
                answer(200, R"({"pk":12,"name":"Гор","features":)" + characterFeatures + "}"));
        stub.on("GET", "/api/character/deals/", answer(200, "[]"));
        stub.on("GET", "/api/character/transitions/", answer(200, R"([{"key":"Init"}])"));
    }
    void scriptLogin(int status = 200) {
        stub.on("POST", "/api/login/",
                status == 200 ? answer(200, R"({"success":true})",
                                       {{"Set-Cookie", "csrftoken=c; Path=/"},
                                        {"Set-Cookie", "django_vellum_ssid=tok; HttpOnly; Path=/"}})
                              : answer(status, "Неверный номер игрока или PIN"));
    }

    std::size_t requestsTo(const std::string& method, const std::string& path) const {
        return stub.count(method, path);
    }
};

} // namespace fb::test
