// A character reload on the assembled app: the main thread's time from the character's answer
// (its body read as a record and published) to the next frame drawn, for characters of 25, 500
// and 2000 features, each without contacts and with about 30 % of its features contacts (whose
// names are cached, as on every reload after the first). The baseline is the same character
// without contacts, in the same run.
//
//   QT_QPA_PLATFORM=offscreen build/bench/reload_bench [reloads per case, default 15]

#include "app/demo.hpp"
#include "bench/wait.hpp"
#include "app/run_config.hpp"
#include "app/world.hpp"
#include "data/codec.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "platform/settings.hpp"
#include "shell/switcher.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using fb::bench::waitFor;

void runFor(int ms) {
    QTimer::singleShot(ms, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// The loaded character with `count` features in place of its own extra ones: `contacts` of
// them contacts of distinct characters, the rest items and documents.
std::string characterBody(const fb::CharacterDesc& base, const fb::_FeatureType& types, int count,
                          int contacts) {
    fb::CharacterDesc c = base;
    std::vector<std::shared_ptr<fb::FetureDesc>> fs;
    if (base.features) {
        for (const auto& f : *base.features)
            fs.push_back(std::make_shared<fb::FetureDesc>(*f));
    }
    const auto key = [&](const char* name) {
        const auto t = types.TryByName(name);
        return t ? t->pk : 0;
    };
    const std::int32_t kinds[] = {key("Запчасти"), key("Амулет"), key("File"), key("Артефакт")};
    const std::int32_t contact = key("Contact");
    for (int i = 0; i < count; ++i) {
        auto f = std::make_shared<fb::FetureDesc>();
        f->pk = f->resource = 500000 + i;
        if (i < contacts) {
            f->type = contact;
            f->name = "Контакт";
            f->value = std::to_string(900000 + i);
        } else {
            f->type = kinds[i % 4];
            f->name = "Вещь " + std::to_string(i);
            f->value = std::to_string(1 + i % 7);
        }
        fs.push_back(std::move(f));
    }
    c.features = std::move(fs);
    return fb::json::write(c, fb::Form::Full);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median main-thread time of one reload, in ms.
double reloadMs(fb::World& world, fb::Scene& scene, const std::string& body, int reloads) {
    fb::DataStorage& store = world.store();
    std::vector<double> times;
    for (int i = 0; i < reloads + 1; ++i) {
        QElapsedTimer t;
        t.start();
        auto c = std::make_shared<fb::CharacterDesc>(
            fb::json::parse<fb::CharacterDesc>(body, store.jsonSerializerSettings));
        store.character.forceSet(c);
        QCoreApplication::sendPostedEvents();
        QImage frame = scene.view().grabWindow();
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (frame.isNull())
            std::cerr << "reload_bench: no frame drawn\n";
        // Widgets let go of by the reload are deleted outside the measure.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (i > 0) // the first one of a case makes the rows the others reuse
            times.push_back(ms);
    }
    return median(times);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    const int reloads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    fb::log::setEcho(false);

    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::cerr << "reload_bench: no scratch folder\n";
        return 1;
    }
    const std::string dir = scratch.path().toStdString();
    fb::DemoServer demo(dir);
    fb::RunConfig config;
    demo.configure(config);
    fb::FileSettingsStore settings(dir + "/bench.ini");
    fb::FileSecretStore secrets(dir + "/bench-secrets.json");

    fb::Scene scene(540, 960);
    fb::World world(scene, config, settings, secrets);
    scene.show();
    scene.start();
    world.buildRest();
    world.store().RequestCookie(2, "2222");
    fb::DataStorage& store = world.store();
    if (!waitFor([&] { return store.character.get() && store.transitions.size() > 0; }, 20000)) {
        std::cerr << "reload_bench: the demo character did not load\n";
        return 1;
    }
    world.switcher().FocusOn("MainMenu");
    runFor(1500);
    const fb::CharacterDesc base = *store.character.get();
    // Every contact's name is known, as on any reload after the first.
    for (int i = 0; i < 2000; ++i)
        store.charNameCache.set(900000 + i, "Игрок " + std::to_string(i));

    for (const int count : {25, 500, 2000}) {
        const int contacts = count * 297 / 1000;
        const double bare =
            reloadMs(world, scene, characterBody(base, store.featureTypes, count, 0), reloads);
        const double with = reloadMs(
            world, scene, characterBody(base, store.featureTypes, count, contacts), reloads);
        std::printf("features=%d contacts=%d with_ms=%.3f without_ms=%.3f\n", count, contacts, with,
                    bare);
    }
    return 0;
}
