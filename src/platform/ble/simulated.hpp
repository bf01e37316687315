#pragma once

// A simulated Bluetooth LE central with simulated props around it, for tests and the demo. It
// runs on whatever clock pump() is given (the scene's manual clock in tests), so every timing is
// exact: callbacks come due at pump time, never inside the call that asked for them.

#include "platform/ble/ble.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fb::ble {

struct SimCharacteristic {
    std::string uuid;
    Bytes value;
};

struct SimService {
    std::string uuid;
    std::vector<SimCharacteristic> characteristics;
};

struct SimProp {
    std::string address;
    std::string name;
    int rssi = -60;
    Bytes advertisement;
    std::vector<SimService> services;
    bool advertising = true;
};

struct SimTimings {
    double initialise = 0;
    double advertisementInterval = 0.25;
    double connect = 0.2;
    // Each discovery step: the service, then each characteristic.
    double discovery = 0.05;
    double read = 0.05;
    // A connection attempt to a prop that does not answer ends after this.
    double connectTimeout = 2.0;
    double enable = 0.5;
};

// What a write delivered to a prop.
struct SimWrite {
    double time = 0;
    std::string address;
    std::string service;
    std::string characteristic;
    Bytes bytes;
    bool withResponse = false;
};

struct SimRead {
    double time = 0;
    std::string address;
    std::string characteristic;
};

class SimulatedBle : public BleCentral {
public:
    explicit SimulatedBle(std::vector<SimProp> props = {}, SimTimings timings = {});

    // The shield service and its six characteristics, full values first, each one byte.
    static SimProp shieldProp(const std::string& address, std::uint8_t fullHits,
                              std::uint8_t fullTech, std::uint8_t fullShield);
    // Two shields and props whose names only look like a shield's.
    static std::vector<SimProp> demoProps();

    void initialise(bool asCentral, bool asPeripheral, std::function<void()> ok,
                    std::function<void(const std::string&)> failed) override;
    void enableBluetooth(bool on) override;
    void scanForPeripherals(AdvertisementFunc onAdvertisement) override;
    void stopScan() override;
    void connect(const std::string& address, ConnectCallbacks callbacks) override;
    void disconnect(const std::string& address) override;
    void read(const std::string& address, const std::string& service,
              const std::string& characteristic, ReadFunc done, ReadFailedFunc failed) override;
    void write(const std::string& address, const std::string& service,
               const std::string& characteristic, const std::uint8_t* bytes, std::size_t length,
               bool withResponse, std::function<void()> done) override;
    bool simulated() const override { return true; }
    // Delivers, in time order, everything that came due by `now` and was queued before the
    // call; work queued by those callbacks waits for the next pump.
    void pump(double now) override;

    // ---- the props and the knobs of the simulation ----
    std::vector<SimProp>& props() { return props_; }
    SimProp* prop(const std::string& address);
    // The value a prop holds; nothing when it has no such characteristic.
    std::optional<Bytes> value(const std::string& address, const std::string& characteristic) const;
    void setValue(const std::string& address, const std::string& characteristic, Bytes value);
    void setAdvertising(const std::string& address, bool on);
    // The adapter is switched off: initialise fails with kNotEnabledError until enabled.
    void setAdapterOn(bool on) { adapterOn_ = on; }
    bool adapterOn() const { return adapterOn_; }
    // Initialise fails with this text (the adapter state aside).
    void setInitialiseError(std::optional<std::string> error) { initError_ = std::move(error); }
    // The prop drops the connection, as when it goes out of range.
    void dropConnection(const std::string& address);
    // Reads of this characteristic are never answered / are answered with an error.
    void setReadHangs(const std::string& characteristic, bool on);
    void setReadFails(const std::string& characteristic, bool on);
    // Every `period` seconds the props change their current values on their own (the demo's
    // living props); 0 stops it.
    void setLiveValues(double period);

    // ---- what happened ----
    const std::vector<SimWrite>& writes() const { return writes_; }
    const std::vector<SimRead>& reads() const { return reads_; }
    const std::vector<double>& scanStarts() const { return scanStarts_; }
    int enableRequests() const { return enableRequests_; }
    bool scanning() const { return scanning_; }
    bool connected(const std::string& address) const { return connected_.count(address) > 0; }
    double now() const { return now_; }

private:
    struct Event {
        double due;
        std::uint64_t seq;
        std::function<void()> run;
    };
    void schedule(double delay, std::function<void()> run);
    void scheduleAdvertisement(std::size_t propIndex, double delay);
    void liveStep();

    std::vector<SimProp> props_;
    SimTimings timings_;
    std::vector<Event> queue_;
    std::uint64_t seq_ = 0;
    double now_ = 0;
    bool adapterOn_ = true;
    std::optional<std::string> initError_;
    bool scanning_ = false;
    // Advertisements of an earlier scan are dropped when they come due in a later one.
    std::uint64_t scanGeneration_ = 0;
    AdvertisementFunc onAdvertisement_;
    std::set<std::string> connected_;
    // Connection attempts and connections: a later one for the same address replaces them.
    std::map<std::string, std::uint64_t> linkGeneration_;
    std::map<std::string, ConnectCallbacks> links_;
    std::set<std::string> readHangs_;
    std::set<std::string> readFails_;
    double livePeriod_ = 0;
    std::uint64_t liveGeneration_ = 0;
    std::vector<SimWrite> writes_;
    std::vector<SimRead> reads_;
    std::vector<double> scanStarts_;
    int enableRequests_ = 0;
};

} // namespace fb::ble
