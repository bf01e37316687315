#pragma once

// The settings of one run: where the game server is, which optional screens exist, and the
// scene values. Read from an optional config file (key = value lines) and then from the command
// line, which wins. Fixed for the run once read.

#include "data/feature_types.hpp"

#include <optional>
#include <string>
#include <vector>

namespace fb {

struct RunConfig {
    std::string apiHost = "localhost";
    std::string cookieDomain; // empty: the parent domain of the API host
    std::optional<std::string> caFile;
    _Configuration switches = defaultSwitches();
    double fixedStep = 0.02;
    int Acceleration = 1;
    double fAutoZoomSpeed = 0.2;
    // Where the scanner takes its frames: "camera", or a folder / image file of QR codes.
    std::string cameraSource = "camera";
    // The Bluetooth LE stack of the shield screen: "qt" (the adapter) or "sim" (simulated
    // props). Empty means "qt", except in the demo, which simulates.
    std::string ble;
    // Part of the file name of the picture the image source starts at.
    std::string cameraFirst;
    // The window's size in logical pixels.
    int width = 540;
    int height = 960;
    // Settings and secrets live under this profile name, so the demo never touches a real login.
    std::string profile = "default";

    bool demo = false;
    std::optional<std::string> screenshotsDir;
    bool showHelp = false;

    // The switches this build ships with.
    static _Configuration defaultSwitches();
};

struct RunConfigResult {
    RunConfig config;
    std::vector<std::string> errors; // one line per bad option or file line
};

// Parses the arguments after the program name. "--config FILE" reads the file first.
RunConfigResult parseRunConfig(const std::vector<std::string>& args);

std::string runConfigHelp();

} // namespace fb
