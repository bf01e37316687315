#pragma once

// The Bluetooth LE central the shield screen talks to. Two stacks stand behind this interface:
// Qt Bluetooth on a real adapter, and a simulator with shield props for tests and the demo.
//
// Contract of every implementation: callbacks run on the main thread, queued — never inside the
// call that caused them. UUIDs are lower case with hyphens and without braces, so they compare
// as plain strings.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fb::ble {

using Bytes = std::vector<std::uint8_t>;

// Text of the initialise error when the adapter is switched off.
inline constexpr const char* kNotEnabledError = "Bluetooth LE Not Enabled";

struct ConnectCallbacks {
    std::function<void(const std::string& address)> connected;
    std::function<void(const std::string& address, const std::string& service)> service;
    std::function<void(const std::string& address, const std::string& service,
                       const std::string& characteristic)>
        characteristic;
    // Also reported when a connection attempt fails, so the caller never waits for ever.
    std::function<void(const std::string& address)> disconnected;
};

using AdvertisementFunc = std::function<void(const std::string& address, const std::string& name,
                                             int rssi, const Bytes& advertisement)>;
using ReadFunc = std::function<void(const std::string& characteristic, const Bytes& value)>;
using ReadFailedFunc =
    std::function<void(const std::string& characteristic, const std::string& error)>;

class BleCentral {
public:
    virtual ~BleCentral() = default;

    // Exactly one of the two callbacks runs. The error text contains kNotEnabledError when
    // Bluetooth is off.
    virtual void initialise(bool asCentral, bool asPeripheral, std::function<void()> ok,
                            std::function<void(const std::string& error)> failed) = 0;
    // Asks the system to switch Bluetooth on (or off).
    virtual void enableBluetooth(bool on) = 0;
    // Scans without a service filter. Every advertisement is reported, repeats of a device
    // already seen included; finds of earlier scans are forgotten when this one starts.
    virtual void scanForPeripherals(AdvertisementFunc onAdvertisement) = 0;
    // No advertisement is reported after this returns.
    virtual void stopScan() = 0;
    // Connects, then discovers services and characteristics, reporting each once.
    virtual void connect(const std::string& address, ConnectCallbacks callbacks) = 0;
    // Ends the connection (or the attempt); `disconnected` is reported.
    virtual void disconnect(const std::string& address) = 0;
    // Exactly one of the two callbacks runs, unless the device never answers.
    virtual void read(const std::string& address, const std::string& service,
                      const std::string& characteristic, ReadFunc done, ReadFailedFunc failed) = 0;
    // Writes the first `length` bytes of `bytes`. `done` may be empty.
    virtual void write(const std::string& address, const std::string& service,
                       const std::string& characteristic, const std::uint8_t* bytes,
                       std::size_t length, bool withResponse, std::function<void()> done) = 0;

    // True for the simulator, so screens can say they are not talking to real props.
    virtual bool simulated() const = 0;
    // Engine side: lets queued work that runs on the scene's clock come due. Real stacks run on
    // Qt's event loop and do nothing here.
    virtual void pump(double /*now*/) {}
};

// Makes the Qt Bluetooth stack (a real adapter).
std::shared_ptr<BleCentral> makeQtBleCentral();

// The Bluetooth permissions a scan and a connection need (scan and connect on Android). Asked
// once; platforms without a permission model grant them.
class BluetoothPermission {
public:
    static void request();
    static bool granted();
};

} // namespace fb::ble
