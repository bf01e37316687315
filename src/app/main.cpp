// The app: one scene in a phone-sized window, driven by the real-time loop.

#include "platform/log.hpp"
#include "platform/scene.hpp"

#include <QGuiApplication>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("fieldbook"));
    QCoreApplication::setApplicationName(QStringLiteral("fieldbook"));
    fb::log::installHandlerErrorSink();

    fb::Scene scene(540, 960);
    scene.create<fb::SceneObject>("Placeholder", "qrc:/fieldbook/app/Placeholder.qml");
    scene.show();
    scene.start();
    scene.runRealTime();
    return QGuiApplication::exec();
}
