// GoogleTest main for every test executable: a headless QGuiApplication so timers, network
// replies and Qt Quick work, and the platform log quiet unless FIELDBOOK_TEST_LOG=1.

#include "platform/log.hpp"

#include <QGuiApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    // Keep tests away from the user's real settings and data folders.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("fieldbook-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("fieldbook-tests"));

    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    const char* logEnv = std::getenv("FIELDBOOK_TEST_LOG");
    fb::log::setEcho(logEnv != nullptr && std::strcmp(logEnv, "1") == 0);
    fb::log::installHandlerErrorSink();

    return RUN_ALL_TESTS();
}
