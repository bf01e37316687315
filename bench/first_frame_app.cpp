// The app as `fieldbook` starts it, ending at its first frame on screen: the start-up bench's
// measured side. Prints "first frame" then, and takes the app's options (the bench passes
// --demo).

#include "app/app_session.hpp"
#include "app/run_config.hpp"
#include "platform/scene.hpp"

#include <QCoreApplication>
#include <QQuickView>

#include <iostream>

int main(int argc, char** argv) {
    fb::RunConfig config;
    if (const auto exit =
            fb::readCommandLine(argc, argv, "first_frame_app", fb::runOptions(), config))
        return *exit;
    try {
        fb::AppSession app(argc, argv, config);
        app.show();
        QObject::connect(&app.scene().view(), &QQuickWindow::frameSwapped, [] {
            std::cout << "first frame" << std::endl;
            QCoreApplication::quit();
        });
        return app.exec();
    } catch (const fb::AppSession::StartError& e) {
        std::cerr << "first_frame_app: " << e.what() << '\n';
        return 1;
    }
}
