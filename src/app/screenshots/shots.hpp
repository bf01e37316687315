#pragma once

// The pieces of the screenshot run that stand on their own: waiting on the loop, grabbing at
// phone sizes, and the shots that need a set-up of their own (quests and healing, the retry of
// a failed load, the scanner's torch).

#include "platform/engine.hpp"
#include "platform/scene.hpp"

#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QQuickWindow;

namespace fb {

class World;

namespace shots {

// Lets the loop run until cond holds or the time is up.
bool waitFor(const std::function<bool()>& cond, int timeoutMs);
// The phone sizes the shots are taken at: a small phone, a long one and a phone turned on its
// side, unless the run names others.
using PhoneSize = std::pair<int, int>;
const std::vector<PhoneSize>& phoneSizes();
void setPhoneSizes(std::vector<PhoneSize> sizes);
// "360x640,1080x2340": the sizes, or nothing when the text is not such a list.
std::optional<std::vector<PhoneSize>> parsePhoneSizes(const std::string& text);
// "-360x640"
std::string sizeSuffix(const PhoneSize& size);

// Saves the canvas at the window's size as <path>.png and at each phone size.
int grabBoth(Scene& scene, const SceneObject& s, const std::string& path);
// Saves grab() at each phone size as <path>-<w>x<h>.png and puts the window's size back.
int grabAtPhoneSizes(Scene& scene, const std::function<QImage()>& grab, const std::string& path);
// A press and a release at a point of the window, as a finger's tap arrives.
void tapWindowAt(QQuickWindow& window, Vec2 at);

int questAndHealingShots(Scene& scene, World& world, const std::string& dir);
int retryShots(Scene& scene, World& world, const std::string& dir);
int torchShots(Scene& scene, World& world, const std::string& dir);

} // namespace shots
} // namespace fb
