#pragma once

// The settings of one run: where the game server is, which optional screens exist, and the
// scene values. Read from an optional config file (key = value lines) and then from the command
// line, which wins. Fixed for the run once read.

#include "data/feature_types.hpp"

#include <functional>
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
    // The app's language, "ru" or "en"; empty: the system's (see systemLanguage()).
    std::string lang;

    bool demo = false;
    bool showHelp = false;

    // The switches this build ships with.
    static _Configuration defaultSwitches();
};

struct RunConfigResult {
    RunConfig config;
    std::vector<std::string> errors; // one line per bad option or file line
};

// One option of a command line: what it is called, what it takes, its line of --help and what
// it sets. The table both parses and prints the help.
struct RunOption {
    std::string name;    // without the leading "--"
    std::string arg;     // what it takes, as --help shows it; empty: a switch without a value
    std::string help;    // "\n" goes on in the help's next line
    bool inFile = false; // also a key = value setting of the config file
    // Applies the value; returns an error text or empty.
    std::function<std::string(RunConfig&, const std::string&)> set;
};
using RunOptions = std::vector<RunOption>;

// The app's options: --demo, --help (or -h), --config FILE and the settings of a run.
RunOptions runOptions();

// Parses the arguments after the program name. "--config FILE" reads the file first, so that
// flags win wherever they stand.
RunConfigResult parseRunConfig(const std::vector<std::string>& args,
                               const RunOptions& options = runOptions());

std::string runConfigHelp(const std::string& program = "fieldbook",
                          const RunOptions& options = runOptions());

// Reads the command line into config. Returns the exit code when the program should end now:
// 0 after printing --help, 2 after printing the errors and the help to stderr.
std::optional<int> readCommandLine(int argc, char** argv, const std::string& program,
                                   const RunOptions& options, RunConfig& config);

} // namespace fb
