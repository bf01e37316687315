// The app: one scene in a phone-sized window, driven by the real-time loop.

#include "app/app_session.hpp"
#include "app/run_config.hpp"

#include <iostream>

int main(int argc, char** argv) {
    // The arguments first: --help and a bad flag need no display.
    fb::RunConfig config;
    if (const auto exit = fb::readCommandLine(argc, argv, "fieldbook", fb::runOptions(), config))
        return *exit;
    try {
        fb::AppSession app(argc, argv, config);
        app.show();
        return app.exec();
    } catch (const fb::AppSession::StartError& e) {
        std::cerr << "fieldbook: " << e.what() << '\n';
        return 1;
    }
}
