#pragma once

// Everything a screen needs of the engine: the scene and its objects, clock, view camera, input
// and the typed item handles (the platform core library).

#include "platform/clock.hpp"
#include "platform/geometry.hpp"
#include "platform/input.hpp"
#include "platform/scene.hpp"
#include "platform/ui.hpp"
#include "platform/view_camera.hpp"
