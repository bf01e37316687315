// A long item list: ItemsUpdated of 500 features on the inventory screen's list, up to the next
// frame drawn, against a QML ListView of the same 500 rows (the same button control) given its
// new model, up to its next frame. Each iteration lists the other of two different feature sets,
// so every one is a real re-list. Frames are drawn with grabWindow, the same on both sides.

#include "data/datastorage.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/scene.hpp"
#include "platform/settings.hpp"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Measures how long a list of 500 rows takes from new data to a drawn frame, once through the
// inventory menu and once through a plain QML ListView. Both sides live in a single Fixture, made
// on first use, which needs the QGuiApplication that main creates first. Each benchmark alternates
// between two prepared feature sets, grabs a frame inside the measure and clears deferred
// deletions outside it. With LIST_BENCH_SHOTS set, main also saves a picture of each side before
// measuring.
const char* kTypes = R"([{"pk":9,"name":"Патроны","tradable":true,"integer":true},
                         {"pk":11,"name":"Gadget","tradable":true}])";

// The set number keeps keys and values of the two sets apart: set 1 runs from 1000 to 1499, set 2
// from 2000 to 2499. Types 9 and 11 alternate, so half of the rows show a count.
std::vector<fb::FeaturePtr> features(int set) {
    std::vector<fb::FeaturePtr> out;
    for (int i = 0; i < 500; ++i) {
        auto f = std::make_shared<fb::FetureDesc>();
        f->type = i % 2 == 0 ? 9 : 11;
        f->pk = f->resource = 1000 * set + i;
        f->name = "Ряд " + std::to_string(i);
        f->value = std::to_string(set * 1000 + i);
        out.push_back(std::move(f));
    }
    return out;
}

// What the ListView shows for the same rows: the label the list gives each feature.
QStringList labels(const std::vector<fb::FeaturePtr>& fs) {
    // The names must match those in kTypes. Row 0 of set 1 becomes "Патроны(1000)"; rows of type
    // 11 read the same in both sets.
    QStringList out;
    for (const auto& f : fs)
        out << (f->type == 9 ? QStringLiteral("Патроны(%1)").arg(QString::fromStdString(*f->value))
                             : QStringLiteral("Gadget"));
    return out;
}

struct Fixture {
    fb::Scene scene{540, 960};
    fb::MemorySettingsStore settings;
    fb::MemorySecretStore secrets;
    // Built from settings and secrets, so it must stay declared after them.
    fb::DataStorage store{fb::DataStorage::Options{}, settings, secrets};
    fb::InventoryMenu menu;
    fb::SceneObject* screen = nullptr;
    std::vector<fb::FeaturePtr> sets[2] = {features(1), features(2)};

    // Declared before listView, so the folder outlives the view that loads its QML from there.
    QTemporaryDir dir;
    QQuickView listView;

    Fixture() {
        screen = &scene.create<fb::SceneObject>("List", "qrc:/fieldbook/screens/Inventory.qml");
        scene.show();
        scene.camera().moveTo(screen->position().xy());
        // Half the scaled height, as the size is measured from the camera's centre: a height of
        // 960 at scale 1 gives 480.
        scene.camera().setOrthographicSize(screen->rect().height * screen->localScale() / 2);
        // The menu gets the screen's own button as its pattern; hiding it keeps it from showing as
        // an extra row.
        fb::Button tmpl = screen->find<fb::Button>("template");
        menu.Init(tmpl);
        tmpl.hide();
        store.featureTypes.LoadByJson(kTypes, store.jsonSerializerSettings);

        const QString qml = dir.filePath(QStringLiteral("list.qml"));
        QFile f(qml);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the ListView baseline");
        // At 88 pixels a row, about 8 rows fit into the height of 700, and a ListView makes
        // delegates only for rows in or near view.
        f.write(R"(import QtQuick
import Fieldbook.Controls
ListView {
    width: 500; height: 700
    property var rows: []
    model: rows
    delegate: FbButton {
        required property string modelData
        width: ListView.view.width; height: 88
        text: modelData
        fontPixelSize: Theme.fontSizeSmall
    }
}
)");
        // Closing flushes the text to disk before setSource reads it.
        f.close();
        // Must come before setSource, or the import of Fieldbook.Controls is not found there.
        listView.engine()->addImportPath(QStringLiteral("qrc:/fieldbook/qml"));
        listView.resize(540, 960);
        listView.setSource(QUrl::fromLocalFile(qml));
        // The root stays null when the QML fails to load, and the ListView benchmark uses it
        // unchecked.
        if (!listView.rootObject())
            throw std::runtime_error("the ListView baseline did not load");
        listView.show();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ItemsUpdated500(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        f.menu.ItemsUpdated(f.sets[i++ % 2]);
        QImage frame = f.scene.view().grabWindow();
        benchmark::DoNotOptimize(frame);
        // No event loop runs between iterations, so released objects would pile up unless flushed
        // here.
        state.PauseTiming();
        // Buttons released by the list are deleted by the event loop, outside the measure.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (f.menu.items.size() != 500)
            state.SkipWithError("not every feature was listed");
        state.ResumeTiming();
    }
}

void BM_ListView500(benchmark::State& state) {
    Fixture& f = fixture();
    // Labels are made ahead, so formatting them is not charged to the ListView.
    const QStringList rows[2] = {labels(f.sets[0]), labels(f.sets[1])};
    int i = 0;
    for (auto _ : state) {
        // The model is bound to rows, so setting the property replaces the whole model.
        f.listView.rootObject()->setProperty("rows", rows[i++ % 2]);
        QImage frame = f.listView.grabWindow();
        benchmark::DoNotOptimize(frame);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ItemsUpdated500)->Name("BM_List/ItemsUpdated500")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListView500)->Name("BM_List/ListView500")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Both defaults must be in place before QGuiApplication is constructed; a value set by the
    // caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    if (const char* shots = std::getenv("LIST_BENCH_SHOTS")) {
        Fixture& f = fixture();
        f.menu.ItemsUpdated(f.sets[0]);
        f.scene.view().grabWindow().save(QString::fromLocal8Bit(shots) + "/ours.png");
        f.listView.rootObject()->setProperty("rows", labels(f.sets[0]));
        f.listView.grabWindow().save(QString::fromLocal8Bit(shots) + "/listview.png");
    }
    // Takes the library's own flags out of argv, so whatever is left is reported as unknown.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
