/*
 * Turns command-line arguments and optional key = value files into a RunConfig, driven by one
 * table of options. Each table row carries the setter that stores its value, so files, flags and
 * the help text share the same names and checks. Parsing starts from RunConfig's defaults, applies
 * the config files, then walks the arguments, which is why a flag overrides a file. A setter
 * reports trouble by returning a text, empty on success; these texts are gathered in the result,
 * and readCommandLine prints them and picks the exit code.
 */
#include "app/run_config.hpp"

#include "common/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <iostream>

namespace fb {

// Each macro can only turn its switch on; without it the switch keeps the value _Configuration
// starts with. The result is just the starting value of RunConfig::switches, so a file or flag can
// still set it either way.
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
    // A blank string has no first character to keep, and substr(npos) would throw.
    if (b == std::string::npos)
        return {};
    // '\r' is in the set so that files with Windows line endings give the same values. For " a b "
    // b is 1 and e is 3, so three characters stay: "a b", inner space included.
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The match is exact and case-sensitive: "True" gives nullopt, which flag() turns into an error
// text.
std::optional<bool> parseBool(const std::string& v) {
    if (v == "1" || v == "true" || v == "on" || v == "yes")
        return true;
    if (v == "0" || v == "false" || v == "off" || v == "no")
        return false;
    return std::nullopt;
}

std::optional<double> parseDouble(const std::string& v) {
    double out = 0;
    const auto* end = v.data() + v.size();
    auto [p, ec] = std::from_chars(v.data(), end, out);
    // from_chars stops at the first character it cannot use, so p must have reached the end:
    // "0.5s" parses 0.5 but is refused for the "s". Empty input fails through ec.
    if (ec != std::errc() || p != end)
        return std::nullopt;
    return out;
}

using Setter = std::function<std::string(RunConfig&, const std::string&)>;

// Accepts whatever text it is given, the empty string included, so these options never report an
// error.
Setter text(std::string RunConfig::*field) {
    return [field](RunConfig& c, const std::string& v) {
        c.*field = v;
        return std::string();
    };
}

Setter flag(bool _Configuration::*field) {
    return [field](RunConfig& c, const std::string& v) -> std::string {
        const auto b = parseBool(v);
        if (!b)
            return "expects true or false";
        // Reached only with a valid value; after a bad one the switch keeps what the default or an
        // earlier setting gave it.
        c.switches.*field = *b;
        return {};
    };
}

// A fraction of a second or of a distance: above 0, at most 1.
Setter fraction(double RunConfig::*field, std::string error) {
    // field and error are captured by value because the setter lives on in the option table after
    // this call returns.
    return [field, error](RunConfig& c, const std::string& v) -> std::string {
        const auto d = parseDouble(v);
        if (!d || *d <= 0 || *d > 1)
            return error;
        c.*field = *d;
        return {};
    };
}

std::string setSize(RunConfig& c, const std::string& value) {
    // WIDTHxHEIGHT of the window in logical pixels.
    const auto x = value.find('x');
    // Without an 'x' both halves become nullopt, so the test below covers that case too. For
    // "360x640" x is 3, giving "360" and "640".
    const auto w = x == std::string::npos ? std::nullopt : ParseWhole32(value.substr(0, x));
    const auto h = x == std::string::npos ? std::nullopt : ParseWhole32(value.substr(x + 1));
    // Both sides are checked, 100 to 8000 inclusive, before either is stored, so a bad height
    // cannot leave a new width behind.
    if (!w || !h || *w < 100 || *h < 100 || *w > 8000 || *h > 8000)
        return "expects WIDTHxHEIGHT, for example 360x640";
    c.width = *w;
    c.height = *h;
    return {};
}

// The returned pointer points into options, so it holds only while that table is alive and
// unchanged. An unknown name gives nullptr.
const RunOption* findOption(const RunOptions& options, const std::string& name) {
    for (const auto& o : options) {
        if (o.name == name)
            return &o;
    }
    return nullptr;
}

void readFile(RunConfigResult& r, const RunOptions& options, const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        r.errors.push_back(path + ": cannot read");
        return;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the file.
        ++n;
        line = trim(line);
        // Only a whole line can be a comment; a '#' after a value stays part of that value.
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first '=', so a value may itself contain one.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            r.errors.push_back(path + ":" + std::to_string(n) + ": expected key = value");
            continue;
        }
        const auto key = trim(line.substr(0, eq));
        const RunOption* o = findOption(options, key);
        // An option that is not inFile is refused like an unknown key. That keeps demo, help and
        // config out of files, so one file cannot pull in another.
        const std::string err =
            o && o->inFile ? o->set(r.config, trim(line.substr(eq + 1))) : "unknown setting";
        if (!err.empty())
            r.errors.push_back(path + ":" + std::to_string(n) + ": " + key + ": " + err);
    }
}

// "--config FILE" or "--config=FILE", wherever it stands.
void readConfigFiles(RunConfigResult& r, const RunOptions& options,
                     const std::vector<std::string>& args) {
    // Several files are applied in the order given, a later one overwriting the same keys of an
    // earlier one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A --config standing last has no file to read here; parseRunConfig reports it as needing
        // a value.
        if (args[i] == "--config" && i + 1 < args.size())
            readFile(r, options, args[++i]);
        else if (args[i].rfind("--config=", 0) == 0)
            readFile(r, options, args[i].substr(9));
    }
}

} // namespace

RunOptions runOptions() {
    // By the time the argument loop meets --config its file has been applied, so the setter does
    // nothing. The row is still needed: it makes the loop accept the option and step over the file
    // name, and it puts it in the help.
    auto none = [](RunConfig&, const std::string&) { return std::string(); };
    return {
        {"demo", "", "start the built-in demo server and play against it", false,
         [](RunConfig& c, const std::string&) {
             c.demo = true;
             return std::string();
         }},
        {"help", "", "print this help and quit (also -h)", false,
         [](RunConfig& c, const std::string&) {
             c.showHelp = true;
             return std::string();
         }},
        // Read before all the others (see parseRunConfig).
        {"config", "FILE", "read key = value settings from FILE (flags win)", false, none},
        {"api-host", "HOST[:PORT]", "game server", true, text(&RunConfig::apiHost)},
        {"cookie-domain", "DOMAIN", "domain of the login cookie (default: the API host's parent)",
         true, text(&RunConfig::cookieDomain)},
        {"ca-file", "PEM", "extra trusted certificate authority for the server", true,
         [](RunConfig& c, const std::string& v) {
             // text() takes a pointer to a plain std::string member, and caFile is an optional,
             // hence a setter of its own.
             c.caFile = v;
             return std::string();
         }},
        {"trade", "true|false", "the trade screen", true, flag(&_Configuration::bIsTrade)},
        {"hacking", "true|false", "the hacking screen", true, flag(&_Configuration::bIsHacking)},
        {"skills", "true|false", "the skills screen", true, flag(&_Configuration::bIsSkiils)},
        {"shield", "true|false", "the shield screen", true, flag(&_Configuration::bIsShield)},
        {"simple-skills", "true|false", "the skills screen's simple mode", true,
         flag(&_Configuration::bIsSimpleSkill)},
        {"fixed-step", "SECONDS", "physics step (default 0.02)", true,
         fraction(&RunConfig::fixedStep, "expects seconds between 0 and 1")},
        {"acceleration", "N", "pinch zoom gain (default 1)", true,
         [](RunConfig& c, const std::string& v) -> std::string {
             const auto i = ParseWhole32(v);
             if (!i)
                 return "expects a whole number";
             c.Acceleration = *i;
             return {};
         }},
        {"auto-zoom-speed", "F", "fraction of the fitting error closed per step (default 0.2)",
         true, fraction(&RunConfig::fAutoZoomSpeed, "expects a fraction between 0 and 1")},
        {"camera", "camera|PATH", "frames from the camera or from QR images in PATH", true,
         text(&RunConfig::cameraSource)},
        {"camera-first", "NAME",
         "the image source starts at the picture whose file name\n"
         "contains NAME (each scan then goes on to the next one)",
         true, text(&RunConfig::cameraFirst)},
        {"size", "WxH", "window size in logical pixels (default 540x960)", true, setSize},
        {"profile", "NAME", "settings profile (the demo uses its own)", true,
         text(&RunConfig::profile)},
        {"ble", "qt|sim",
         "shield props over the Bluetooth adapter (qt, the default)\n"
         "or simulated ones (sim, the demo's default)",
         true,
         [](RunConfig& c, const std::string& v) -> std::string {
             // The empty default, which leaves the choice to the kind of run, cannot be given
             // explicitly.
             if (v != "qt" && v != "sim")
                 return "expects qt or sim";
             c.ble = v;
             return {};
         }},
        {"lang", "ru|en",
         "the app's language (default: the system's if it is one of them,\n"
         "else Russian)",
         true,
         [](RunConfig& c, const std::string& v) -> std::string {
             if (v != "ru" && v != "en")
                 return "expects ru or en";
             c.lang = v;
             return {};
         }},
    };
}

// Goes on after a bad argument, so one run reports every problem found. The config in the result
// may then be partly filled and should be used only when errors is empty.
RunConfigResult parseRunConfig(const std::vector<std::string>& args, const RunOptions& options) {
    RunConfigResult r;
    readConfigFiles(r, options, args);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i] == "-h" ? std::string("--help") : args[i];
        if (a.rfind("--", 0) != 0) {
            r.errors.push_back(a + ": unexpected argument");
            continue;
        }
        std::string key = a.substr(2);
        std::optional<std::string> value;
        if (auto eq = key.find('='); eq != std::string::npos) {
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
        }
        const RunOption* o = findOption(options, key);
        // A switch does not consume the next argument: in "--demo true" the "true" is then
        // reported as unexpected.
        if (o && o->arg.empty()) {
            if (value)
                r.errors.push_back("--" + key + ": takes no value");
            else
                o->set(r.config, {});
            continue;
        }
        // Unknown options come through here as well and take the next argument with them, so
        // "--foo bar" yields one error instead of two.
        if (!value) {
            if (i + 1 >= args.size()) {
                r.errors.push_back(a + ": needs a value");
                continue;
            }
            value = args[++i];
        }
        const std::string err = o ? o->set(r.config, *value) : "unknown setting";
        if (!err.empty())
            r.errors.push_back("--" + key + ": " + err);
    }
    return r;
}

std::string runConfigHelp(const std::string& program, const RunOptions& options) {
    // The longest name plus argument, without the dashes. left adds two characters, so the padding
    // of width + 3 - left.size() is at least 1 and the unsigned subtraction cannot wrap. With
    // "simple-skills true|false" width is 24: that row has 26 characters and gets one space,
    // "--demo" has 6 and gets 21.
    std::size_t width = 0;
    for (const auto& o : options)
        width = std::max(width, o.name.size() + (o.arg.empty() ? 0 : o.arg.size() + 1));
    auto lines = [&](bool inFile) {
        std::string out;
        for (const auto& o : options) {
            if (o.inFile != inFile)
                continue;
            std::string left = "--" + o.name + (o.arg.empty() ? "" : " " + o.arg);
            std::string help = o.help;
            for (std::size_t nl; (nl = help.find('\n')) != std::string::npos;) {
                out += "  " + left + std::string(width + 3 - left.size(), ' ') +
                       help.substr(0, nl) + "\n";
                // Further help lines have no option in front; with left empty the padding is the
                // full width + 3, which keeps them in the same column.
                left.clear();
                help = help.substr(nl + 1);
            }
            out += "  " + left + std::string(width + 3 - left.size(), ' ') + help + "\n";
        }
        return out;
    };
    return "Usage: " + program + " [--demo] [--config FILE] [--KEY VALUE ...]\n" + lines(false) +
           "Settings (in the file without the leading --):\n" + lines(true);
}

std::optional<int> readCommandLine(int argc, char** argv, const std::string& program,
                                   const RunOptions& options, RunConfig& config) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const auto parsed = parseRunConfig(args, options);
    // Tested before the errors, so --help beside a bad flag still prints the help and ends with 0.
    if (parsed.config.showHelp) {
        std::cout << runConfigHelp(program, options);
        return 0;
    }
    if (!parsed.errors.empty()) {
        for (const auto& e : parsed.errors)
            std::cerr << program << ": " << e << '\n';
        std::cerr << runConfigHelp(program, options);
        return 2;
    }
    // The caller's config is replaced as a whole, and only on this path; after help or errors it
    // is left as it was.
    config = parsed.config;
    return std::nullopt;
}

} // namespace fb
