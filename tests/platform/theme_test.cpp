// The theme's colours: every text colour reads on every surface the controls draw it on, and a
// text's tone is drawn in the theme's colour for it.

#include "platform/engine.hpp"
#include "support/ui_harness.hpp"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace fb;

namespace {

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double luminance(const QColor& c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor toQColor(Color c) {
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

class ThemeColours : public testing::Test {
protected:
    ThemeColours() : screen(ui.loadScreen("tests/platform/qml/Widgets.qml")) {
        QQmlComponent component(ui.scene().view().engine());
        component.setData("import QtQml\nimport Fieldbook.Controls\nQtObject { property var t: Theme }",
                          QUrl());
        holder.reset(component.create());
        if (!holder)
            throw std::runtime_error(component.errorString().toStdString());
        theme = holder->property("t").value<QObject*>();
    }

    QColor colour(const char* name) const {
        const QColor c = theme->property(name).value<QColor>();
        EXPECT_TRUE(c.isValid()) << name;
        return c;
    }

    test::UiHarness ui;
    SceneObject& screen;
    std::unique_ptr<QObject> holder;
    QObject* theme = nullptr;
};

} // namespace

TEST_F(ThemeColours, EveryTextColourReadsOnEverySurfaceItIsDrawnOn) {
    ASSERT_NE(theme, nullptr);
    // Labels, hints, titles, outcomes and disabled captions lie on the page, on panels and on
    // raised controls; a control's caption also lies on its pressed (or highlighted) fill.
    std::vector<std::pair<const char*, const char*>> pairs;
    for (const char* text : {"text", "textDim", "textDisabled", "accent", "good", "bad"})
        for (const char* surface : {"background", "panel", "panelRaised"})
            pairs.emplace_back(text, surface);
    pairs.emplace_back("text", "accentPressed");
    for (const auto& [text, surface] : pairs)
        EXPECT_GE(contrast(colour(text), colour(surface)), 4.5) << text << " on " << surface;
}

TEST_F(ThemeColours, ATonedTextTakesTheThemesColourForIt) {
    ASSERT_NE(theme, nullptr);
    auto status = screen.find<Text>("Status");
    const QColor plain = toQColor(status.color());
    EXPECT_EQ(status.tone(), Tone::Plain);
    EXPECT_EQ(plain, colour("text"));

    status.setTone(Tone::Bad);
    EXPECT_EQ(status.tone(), Tone::Bad);
    EXPECT_EQ(toQColor(status.color()), colour("bad"));
    status.setTone(Tone::Good);
    EXPECT_EQ(toQColor(status.color()), colour("good"));
    status.setTone(Tone::Plain);
    EXPECT_EQ(toQColor(status.color()), plain);
}
