#pragma once

// System services the app asks of the device. Replaceable, so tests record "open this URL" or
// "end the app" instead of doing it.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fb {

class SystemServices {
public:
    virtual ~SystemServices() = default;
    virtual void openUrl(const std::string& url) = 0;
    virtual void quit() = 0;
    virtual std::string versionText() const = 0;
    virtual double dotsPerInch() const = 0;
    std::mt19937& random() { return rng_; }
    void seed(std::uint32_t s) { rng_.seed(s); }

private:
    std::mt19937 rng_{std::random_device{}()};
};

// The services in use; a Qt-backed default until one is installed.
SystemServices& systemServices();
// Installs services (not owned); nullptr restores the default.
void setSystemServices(SystemServices* services);

// Lets the calling thread yield to the others (the main thread above all): for background work
// that must not slow down what the player sees. Does nothing where threads have no priority
// of their own.
void lowerThreadPriority();

// Records what the app asked for; for tests.
class RecordingSystemServices : public SystemServices {
public:
    void openUrl(const std::string& url) override { openedUrls.push_back(url); }
    void quit() override { ++quitCount; }
    std::string versionText() const override { return version; }
    double dotsPerInch() const override { return dpi; }

    std::vector<std::string> openedUrls;
    int quitCount = 0;
    std::string version = "0.0.0-test";
    double dpi = 160.0;
};

} // namespace fb
