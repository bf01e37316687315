#pragma once

// The trade screen on a scripted store: the store talks to the stub server, deals and the
// character are handed to it the way its loads publish them, and the screen is driven through
// its real QML with real clicks.

#include "character/fakes.hpp"
#include "character/scanner.hpp"
#include "data/codec.hpp"
#include "data/datastorage.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "platform/system.hpp"
#include "shell/switcher.hpp"
#include "support/pump.hpp"
#include "support/store_options.hpp"
#include "support/stub_server.hpp"
#include "support/ui_harness.hpp"
#include "trade/trade.hpp"
#include "trade/trade_actions.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace fb::test {

// The demo world's keys for the types the screen uses; type 1 is what an operation's
// Copy/Trade number would wrongly be read as.
inline const char* kTradeTypes = R"([
    {"pk":1,"name":"Inited"},
    {"pk":10,"name":"Credits","tradable":true,"integer":true},
    {"pk":13,"name":"Contact"},
    {"pk":14,"name":"File","tradable":true,"replicable":true},
    {"pk":20,"name":"Панацелин","tradable":true},
    {"pk":22,"name":"Запчасти","tradable":true,"integer":true}
])";

constexpr std::int32_t kMe = 12;

struct OpSpec {
    int pk = 0;
    int buyer = 0;
    int feature = 0;
    int amount = 0;
    int resource = 0;
    int type = 1; // Trade
};

inline nlohmann::json opJson(int deal, const OpSpec& o) {
    return {{"pk", o.pk},
            {"type", o.type},
            {"deal", deal},
            {"buyer", o.buyer},
            {"operation", o.type == 0 ? "Copy" : "Trade"},
            {"feature", o.feature},
            {"amount", o.amount},
            {"resource", o.resource}};
}

struct DealSpec {
    int pk = 5;
    int initiator = kMe;
    int acceptor = 103;
    int price = 0;
    int status = 0;
    std::vector<OpSpec> ops;
    std::string lastModified = "2026-05-01T10:00:00Z";
    bool initiatorAccepted = false;
    bool acceptorAccepted = false;

    std::string json() const {
        nlohmann::json o = nlohmann::json::array();
        for (const auto& op : ops)
            o.push_back(opJson(pk, op));
        return nlohmann::json{{"pk", pk},
                              {"initiator", initiator},
                              {"acceptor", acceptor},
                              {"price", price},
                              {"operations", o},
                              {"initiator_accepted", initiatorAccepted},
                              {"acceptor_accepted", acceptorAccepted},
                              {"status", status},
                              {"last_modified", lastModified}}
            .dump();
    }
};

class TradeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setSystemServices(&system);
        _Configuration sw;
        sw.bIsTrade = tradeOn;
        store = std::make_unique<DataStorage>(storeOptionsFor(stub, sw), settings, secrets);
        store->featureTypes.LoadByJson(kTradeTypes, store->jsonSerializerSettings);
        ui = std::make_unique<UiHarness>();
        Scene& scene = ui->scene();
        switcher = &scene.create<Switcher>();
        switcher->setActive(false); // the startup machine is not under test here
        scanner = &scene.create<Scanner>("qrc:/fieldbook/screens/Scanner.qml", fake.make());
        trade = &scene.create<Trade>("qrc:/fieldbook/screens/Trade.qml");
        RegisterTradeActions(scanner->codes(), store->Configuration, [t = trade] { return t; });
        scanner->setPosition(Vec3{600, 0, 0});
        switcher->Screens = {trade, scanner};
        ui->start();
        ui->lookAt(*trade);
        names();
    }
    void TearDown() override {
        ui.reset();
        store.reset();
        setSystemServices(nullptr);
    }

    // The user's character 12 with these contacts and a small inventory.
    void publishCharacter(const std::vector<std::string>& contacts = {"103", "104"}) {
        nlohmann::json fs = nlohmann::json::array();
        int res = 1;
        for (const auto& c : contacts) {
            fs.push_back(
                {{"pk", res}, {"type", 13}, {"name", "Contact"}, {"value", c}, {"resource", res}});
            ++res;
        }
        fs.push_back(
            {{"pk", 60}, {"type", 10}, {"name", "Credits"}, {"value", "500"}, {"resource", 60}});
        fs.push_back({{"pk", 70},
                      {"type", 14},
                      {"name", "File"},
                      {"value", "{\"Author\":12}\nПропуск\nНа склад"},
                      {"resource", 70}});
        fs.push_back(
            {{"pk", 80}, {"type", 22}, {"name", "Запчасти"}, {"value", "4"}, {"resource", 80}});
        fs.push_back(
            {{"pk", 90}, {"type", 20}, {"name", "Панацелин"}, {"value", "1"}, {"resource", 90}});
        const nlohmann::json ch{{"pk", kMe}, {"name", "Вектор"}, {"features", fs}};
        store->character.forceSet(std::make_shared<CharacterDesc>(
            json::parse<CharacterDesc>(ch.dump(), store->jsonSerializerSettings)));
    }

    DealPtr parseDeal(const DealSpec& d) {
        return std::make_shared<DealDesc>(
            json::parse<DealDesc>(d.json(), store->jsonSerializerSettings));
    }
    // As the deal list load adds a deal, or a newer copy of it: the store holds one per key.
    DealPtr addDeal(const DealSpec& d) {
        auto p = parseDeal(d);
        if (const int i = store->GetDealIdx(p->pk); i >= 0)
            store->deals.replace(static_cast<std::size_t>(i), p);
        else
            store->deals.add(p);
        return p;
    }
    // Adds the deal and puts it on show, as a pick in the deal list does.
    DealPtr showDeal(const DealSpec& d) {
        auto p = addDeal(d);
        store->lastDeal.forceSet(p->pk);
        return p;
    }

    void names() {
        store->charNameCache.set(103, "Орма");
        store->charNameCache.set(104, "Сэль");
    }

    std::vector<std::string> captions(const InventoryMenu& menu) const {
        std::vector<std::string> out;
        for (const auto& item : menu.items)
            out.push_back(item->btn ? item->btn->caption() : std::string("<none>"));
        return out;
    }

    std::vector<RecordedRequest> requestsTo(const std::string& method,
                                            const std::string& path) const {
        std::vector<RecordedRequest> out;
        for (const auto& r : stub.requests()) {
            if (r.method == method && r.path == path)
                out.push_back(r);
        }
        return out;
    }
    // Waits for one request of method and path and returns its body as JSON.
    nlohmann::json waitBody(const std::string& method, const std::string& path) {
        EXPECT_TRUE(pumpUntil([&] { return !requestsTo(method, path).empty(); }))
            << method << " " << path;
        const auto rs = requestsTo(method, path);
        return rs.empty() ? nlohmann::json() : nlohmann::json::parse(rs.back().body);
    }

    bool tradeOn = true;
    StubHttpsServer stub;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    RecordingSystemServices system;
    log::Capture logs;
    FakePlatform fake;
    std::unique_ptr<DataStorage> store;
    std::unique_ptr<UiHarness> ui;
    Switcher* switcher = nullptr;
    Scanner* scanner = nullptr;
    Trade* trade = nullptr;
};

} // namespace fb::test
