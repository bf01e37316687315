/*
 * Answers the app's requests to the device through Qt, and holds one process-wide pointer that can
 * put another implementation in Qt's place. The pointer is read afresh on each systemServices()
 * call, so a caller that keeps the returned reference goes on using the old object after a later
 * setSystemServices().
 */
#include "platform/system.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include <atomic>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#ifndef FIELDBOOK_VERSION
#define FIELDBOOK_VERSION "0.0.0"
#endif

namespace fb {
namespace {

class QtSystemServices : public SystemServices {
public:
    void openUrl(const std::string& url) override {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    }

    // Queued, so the handler that asked finishes before the event loop ends.
    void quit() override {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }

    std::string versionText() const override { return FIELDBOOK_VERSION; }

    double dotsPerInch() const override {
        // The cast fails when there is no application or only a non-GUI one, so no screen is asked
        // for and the fixed 160 is returned.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                const double dpi = screen->physicalDotsPerInch();
                if (dpi > 0)
                    return dpi;
            }
        }
        return 160.0;
    }
};

QtSystemServices& defaultServices() {
    static QtSystemServices services;
    return services;
}

// Never deleted here, so an installed object must outlive its use. The atomic covers only the swap
// of the pointer.
std::atomic<SystemServices*> installed{nullptr};

} // namespace

SystemServices& systemServices() {
    SystemServices* s = installed.load();
    return s != nullptr ? *s : defaultServices();
}

void setSystemServices(SystemServices* services) {
    installed.store(services);
}

void lowerThreadPriority() {
#if defined(__linux__)
    // On Linux (and so on Android) the nice value belongs to the calling thread alone.
    (void)setpriority(PRIO_PROCESS, 0, 10);
#endif
}

} // namespace fb
