#include "app/run_config.hpp"

#include <charconv>
#include <fstream>
#include <functional>
#include <map>

namespace fb {

_Configuration RunConfig::defaultSwitches() {
    _Configuration c;
#ifdef FIELDBOOK_DEFAULT_HACKING
    c.bIsHacking = true;
#endif
#ifdef FIELDBOOK_DEFAULT_SHIELD
    c.bIsShield = true;
#endif
#ifdef FIELDBOOK_DEFAULT_SKILLS
    c.bIsSkiils = true;
#endif
#ifdef FIELDBOOK_DEFAULT_TRADE
    c.bIsTrade = true;
#endif
#ifdef FIELDBOOK_DEFAULT_SIMPLE_SKILLS
    c.bIsSimpleSkill = true;
#endif
    return c;
}

namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::optional<bool> parseBool(const std::string& v) {
    if (v == "1" || v == "true" || v == "on" || v == "yes")
        return true;
    if (v == "0" || v == "false" || v == "off" || v == "no")
        return false;
    return std::nullopt;
}

template <class T> std::optional<T> parseNumber(const std::string& v) {
    T out{};
    const auto* end = v.data() + v.size();
    auto [p, ec] = std::from_chars(v.data(), end, out);
    if (ec != std::errc() || p != end)
        return std::nullopt;
    return out;
}

// Applies one key = value setting; returns an error text or empty.
std::string apply(RunConfig& c, const std::string& key, const std::string& value) {
    auto setBool = [&](bool& field) -> std::string {
        auto b = parseBool(value);
        if (!b)
            return "expects true or false";
        field = *b;
        return {};
    };
    if (key == "api-host")
        c.apiHost = value;
    else if (key == "cookie-domain")
        c.cookieDomain = value;
    else if (key == "ca-file")
        c.caFile = value;
    else if (key == "trade")
        return setBool(c.switches.bIsTrade);
    else if (key == "hacking")
        return setBool(c.switches.bIsHacking);
    else if (key == "skills")
        return setBool(c.switches.bIsSkiils);
    else if (key == "shield")
        return setBool(c.switches.bIsShield);
    else if (key == "simple-skills")
        return setBool(c.switches.bIsSimpleSkill);
    else if (key == "fixed-step") {
        auto d = parseNumber<double>(value);
        if (!d || *d <= 0 || *d > 1)
            return "expects seconds between 0 and 1";
        c.fixedStep = *d;
    } else if (key == "acceleration") {
        auto i = parseNumber<int>(value);
        if (!i)
            return "expects a whole number";
        c.Acceleration = *i;
    } else if (key == "auto-zoom-speed") {
        auto d = parseNumber<double>(value);
        if (!d || *d <= 0 || *d > 1)
            return "expects a fraction between 0 and 1";
        c.fAutoZoomSpeed = *d;
    } else if (key == "camera")
        c.cameraSource = value;
    else if (key == "camera-first")
        c.cameraFirst = value;
    else if (key == "size") {
        // WIDTHxHEIGHT of the window in logical pixels.
        const auto x = value.find('x');
        const auto w = x == std::string::npos ? std::nullopt : parseNumber<int>(value.substr(0, x));
        const auto h =
            x == std::string::npos ? std::nullopt : parseNumber<int>(value.substr(x + 1));
        if (!w || !h || *w < 100 || *h < 100 || *w > 8000 || *h > 8000)
            return "expects WIDTHxHEIGHT, for example 360x640";
        c.width = *w;
        c.height = *h;
    } else if (key == "profile")
        c.profile = value;
    else if (key == "ble") {
        if (value != "qt" && value != "sim")
            return "expects qt or sim";
        c.ble = value;
    } else
        return "unknown setting";
    return {};
}

void readFile(RunConfigResult& r, const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        r.errors.push_back(path + ": cannot read");
        return;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            r.errors.push_back(path + ":" + std::to_string(n) + ": expected key = value");
            continue;
        }
        const auto key = trim(line.substr(0, eq));
        if (auto err = apply(r.config, key, trim(line.substr(eq + 1))); !err.empty())
            r.errors.push_back(path + ":" + std::to_string(n) + ": " + key + ": " + err);
    }
}

} // namespace

RunConfigResult parseRunConfig(const std::vector<std::string>& args) {
    RunConfigResult r;
    // The config file first, so that flags override it wherever they stand.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--config")
            readFile(r, args[i + 1]);
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--demo") {
            r.config.demo = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            r.config.showHelp = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) {
            r.errors.push_back(a + ": unexpected argument");
            continue;
        }
        std::string key = a.substr(2);
        std::string value;
        if (auto eq = key.find('='); eq != std::string::npos) {
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            r.errors.push_back(a + ": needs a value");
            continue;
        }
        if (key == "config")
            continue;
        if (key == "screenshots") {
            r.config.screenshotsDir = value;
            continue;
        }
        if (auto err = apply(r.config, key, value); !err.empty())
            r.errors.push_back("--" + key + ": " + err);
    }
    return r;
}

std::string runConfigHelp() {
    return "Usage: fieldbook [--demo] [--config FILE] [--KEY VALUE ...]\n"
           "  --demo                 start the built-in demo server and play against it\n"
           "  --screenshots DIR      render every screen to DIR/*.png and quit\n"
           "  --size WxH             window size in logical pixels (default 540x960)\n"
           "  --config FILE          read key = value settings from FILE (flags win)\n"
           "Settings (in the file without the leading --):\n"
           "  --api-host HOST[:PORT] game server\n"
           "  --cookie-domain DOMAIN domain of the login cookie (default: the API host's parent)\n"
           "  --ca-file PEM          extra trusted certificate authority for the server\n"
           "  --trade|--hacking|--skills|--shield|--simple-skills true|false\n"
           "  --fixed-step SECONDS   physics step (default 0.02)\n"
           "  --acceleration N       pinch zoom gain (default 1)\n"
           "  --auto-zoom-speed F    fraction of the fitting error closed per step (default 0.2)\n"
           "  --camera camera|PATH   frames from the camera or from QR images in PATH\n"
           "  --camera-first NAME    the image source starts at the picture whose file name\n"
           "                         contains NAME (each scan then goes on to the next one)\n"
           "  --profile NAME         settings profile (the demo uses its own)\n"
           "  --ble qt|sim           shield props over the Bluetooth adapter (qt, the default)\n"
           "                         or simulated ones (sim, the demo's default)\n";
}

} // namespace fb
