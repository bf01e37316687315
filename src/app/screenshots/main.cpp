// fieldbook-screenshots: the app as it starts, with every screen rendered to --out DIR (at the
// window's size and at each of --sizes) and then the end of the run. Takes the app's options as well (--demo logs in as player 2).

#include "app/app_session.hpp"
#include "app/run_config.hpp"
#include "app/screenshots/screenshots.hpp"
#include "app/screenshots/shots.hpp"

#include <iostream>

int main(int argc, char** argv) {
    const std::string program = "fieldbook-screenshots";
    std::string out;
    fb::RunOptions options = fb::runOptions();
    options.insert(options.begin(), {"out", "DIR", "write the pictures to DIR/*.png (needed)",
                                     false, [&out](fb::RunConfig&, const std::string& v) {
                                         out = v;
                                         return std::string();
                                     }});
    options.insert(options.begin() + 1,
                   {"sizes", "WxH,...",
                    "the phone sizes of the shots (default 360x640,1080x2340,640x360)", false,
                    [](fb::RunConfig&, const std::string& v) {
                        const auto sizes = fb::shots::parsePhoneSizes(v);
                        if (!sizes)
                            return std::string("expects WIDTHxHEIGHT,... for example 360x640");
                        fb::shots::setPhoneSizes(*sizes);
                        return std::string();
                    }});
    fb::RunConfig config;
    if (const auto exit = fb::readCommandLine(argc, argv, program, options, config))
        return *exit;
    if (out.empty()) {
        std::cerr << program << ": --out DIR is needed\n" << fb::runConfigHelp(program, options);
        return 2;
    }
    try {
        fb::AppSession app(argc, argv, config);
        app.show();
        fb::ScreenshotRun shots(app.scene(), app.world(), out, app.config().demo);
        app.start();
        return shots.run();
    } catch (const fb::AppSession::StartError& e) {
        std::cerr << program << ": " << e.what() << '\n';
        return 1;
    }
}
