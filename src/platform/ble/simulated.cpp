/*
 * Simulates a Bluetooth LE central on an event queue driven by a caller-supplied clock. Requests
 * such as connecting, reading or scanning record their state at once and push a delayed closure
 * through schedule(). pump() then runs the closures in due order, and they report back through the
 * caller's callbacks. Closures cannot be taken out of the queue, so scans, links and live updates
 * each carry a generation number, captured when work is queued and compared when it runs, which
 * turns outdated work into a no-op. Closures capture this, so the object must stay at its address
 * while work is queued.
 */
#include "platform/ble/simulated.hpp"

#include <algorithm>

namespace fb::ble {

namespace {

// The shield prop's own interface: one service, six one-byte values.
constexpr const char* kShieldService = "c272318f-93bc-4e34-8b8a-81e2706f106a";
// shieldProp() starts each current value equal to its full value. liveStep() uses the full shield
// and full tech values as the points where the current ones wrap round; the hits pair is left
// alone there.
constexpr const char* kFullHits = "148bae7b-9d77-4a23-83cc-2bbf5b003b48";
constexpr const char* kFullTech = "8d5de9ae-b4d4-47f0-a3f0-c8702914a1c7";
constexpr const char* kFullShield = "5657e13e-215c-4885-872c-ce32031a336c";
constexpr const char* kNowHits = "89d6717f-039c-4e6b-b68d-b2468c846057";
constexpr const char* kNowTech = "8c611193-e464-4e12-8dfb-a1982ccf9071";
constexpr const char* kNowShield = "15298eda-49b2-4fca-a3e2-f63d8cad817e";

// Searches across all services and returns the first match, so a UUID used in two services
// resolves to the earlier one. The pointer goes into the prop's vectors and is good only until
// they change.
SimCharacteristic* findCharacteristic(SimProp& p, const std::string& uuid) {
    for (auto& s : p.services) {
        for (auto& c : s.characteristics) {
            if (c.uuid == uuid)
                return &c;
        }
    }
    return nullptr;
}

} // namespace

SimulatedBle::SimulatedBle(std::vector<SimProp> props, SimTimings timings)
    : props_(std::move(props)), timings_(timings) {}

SimProp SimulatedBle::shieldProp(const std::string& address, std::uint8_t fullHits,
                                 std::uint8_t fullTech, std::uint8_t fullShield) {
    SimProp p;
    p.address = address;
    p.name = "Shield";
    p.advertisement = {0x02, 0x01, 0x06};
    SimService s;
    s.uuid = kShieldService;
    s.characteristics = {{kFullHits, {fullHits}},     {kFullTech, {fullTech}},
                         {kFullShield, {fullShield}}, {kNowHits, {fullHits}},
                         {kNowTech, {fullTech}},      {kNowShield, {fullShield}}};
    p.services.push_back(std::move(s));
    return p;
}

std::vector<SimProp> SimulatedBle::demoProps() {
    std::vector<SimProp> out;
    out.push_back(shieldProp("5A:11:E1:D0:00:01", 12, 6, 20));
    out.push_back(shieldProp("5A:11:E1:D0:00:02", 8, 10, 15));
    // The first shield keeps the default of -60, so the two differ in signal strength.
    out.back().rssi = -78;
    // Near misses of the name: a shield screen must not list them.
    SimProp second = shieldProp("5A:11:E1:D0:00:03", 5, 5, 5);
    second.name = "Shield-2";
    out.push_back(second);
    SimProp lower = shieldProp("5A:11:E1:D0:00:04", 5, 5, 5);
    lower.name = "shield";
    out.push_back(lower);
    SimProp band;
    band.address = "C4:7F:51:0A:2B:9E";
    band.name = "HR Band";
    band.rssi = -70;
    out.push_back(band);
    return out;
}

// A negative delay counts as zero. The sequence number breaks ties between events due at the same
// time, so they run in the order they were queued, and it also tells pump() which events existed
// when it began.
void SimulatedBle::schedule(double delay, std::function<void()> run) {
    queue_.push_back(Event{now_ + std::max(0.0, delay), seq_++, std::move(run)});
}

// The clock never runs backwards: an earlier time than the current one still delivers what is
// already due. During pump(1.0), an event due at 0.2 sets the clock to 0.2, so a read it starts
// with a 0.05 delay is due at 0.25, not 1.05, though it is delivered by the next pump.
void SimulatedBle::pump(double now) {
    const double target = std::max(now_, now);
    // Events queued from here on get this number or higher and are skipped below. Without that
    // bound, a callback that keeps queuing zero-delay work would keep this loop from ending.
    const std::uint64_t limit = seq_;
    for (;;) {
        auto next = queue_.end();
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (it->seq >= limit || it->due > target)
                continue;
            if (next == queue_.end() || it->due < next->due ||
                (it->due == next->due && it->seq < next->seq))
                next = it;
        }
        if (next == queue_.end())
            break;
        // Work runs at its own time, so what it schedules keeps exact intervals.
        now_ = std::max(now_, next->due);
        // The closure is moved out and its entry erased before it runs, because it may call
        // schedule(), and growing the queue would invalidate the iterator.
        auto run = std::move(next->run);
        queue_.erase(next);
        if (run)
            run();
    }
    now_ = target;
}

SimProp* SimulatedBle::prop(const std::string& address) {
    for (auto& p : props_) {
        if (p.address == address)
            return &p;
    }
    return nullptr;
}

std::optional<Bytes> SimulatedBle::value(const std::string& address,
                                         const std::string& characteristic) const {
    // The cast only lets the non-const lookup be shared; nothing is modified, and the value is
    // returned as a copy.
    auto* self = const_cast<SimulatedBle*>(this);
    if (SimProp* p = self->prop(address)) {
        if (auto* c = findCharacteristic(*p, characteristic))
            return c->value;
    }
    return std::nullopt;
}

// An unknown address or characteristic is ignored. No callback fires on a change; a client sees it
// at its next read.
void SimulatedBle::setValue(const std::string& address, const std::string& characteristic,
                            Bytes v) {
    if (SimProp* p = prop(address)) {
        if (auto* c = findCharacteristic(*p, characteristic))
            c->value = std::move(v);
    }
}

// Also decides whether a new connect() is answered. A link that is already up is not affected.
void SimulatedBle::setAdvertising(const std::string& address, bool on) {
    if (SimProp* p = prop(address))
        p->advertising = on;
}

// Keyed by characteristic alone, so it applies to every prop that has it.
void SimulatedBle::setReadHangs(const std::string& characteristic, bool on) {
    if (on)
        readHangs_.insert(characteristic);
    else
        readHangs_.erase(characteristic);
}

void SimulatedBle::setReadFails(const std::string& characteristic, bool on) {
    if (on)
        readFails_.insert(characteristic);
    else
        readFails_.erase(characteristic);
}

// The outcome is fixed at the time of the call and only reported later, so switching the adapter
// in between does not alter it. A forced error wins over the adapter state, which wins over the
// role check.
void SimulatedBle::initialise(bool asCentral, bool /*asPeripheral*/, std::function<void()> ok,
                              std::function<void(const std::string&)> failed) {
    std::optional<std::string> error;
    if (initError_)
        error = initError_;
    else if (!adapterOn_)
        error = std::string(kNotEnabledError) + ": the adapter is switched off";
    else if (!asCentral)
        error = "Bluetooth LE: only the central role is simulated";
    schedule(timings_.initialise, [ok = std::move(ok), failed = std::move(failed), error] {
        if (error) {
            if (failed)
                failed(*error);
        } else if (ok) {
            ok();
        }
    });
}

void SimulatedBle::enableBluetooth(bool on) {
    // Counted at the time of the call, whereas the adapter state changes only when the delay has
    // passed.
    ++enableRequests_;
    // As on a phone, the system switches the adapter after a moment (the player agreed).
    schedule(timings_.enable, [this, on] { adapterOn_ = on; });
}

// With the adapter off the call has no effect: no callback is kept and no scan start is recorded.
// A new scan replaces a running one, since the raised generation retires the old advertisement
// chains.
void SimulatedBle::scanForPeripherals(AdvertisementFunc onAdvertisement) {
    if (!adapterOn_)
        return;
    onAdvertisement_ = std::move(onAdvertisement);
    scanning_ = true;
    ++scanGeneration_;
    scanStarts_.push_back(now_);
    // Props advertise out of step with each other, as real ones do.
    for (std::size_t i = 0; i < props_.size(); ++i) {
        // With the default interval of 0.25, the first five props start at 0, 0.05, 0.10, 0.15 and
        // 0.20, and the sixth starts at 0 again.
        const double phase = timings_.advertisementInterval * static_cast<double>(i % 5) / 5.0;
        scheduleAdvertisement(i, phase);
    }
}

// Each prop has its own chain, where one advertisement queues the next until the generation
// changes.
void SimulatedBle::scheduleAdvertisement(std::size_t propIndex, double delay) {
    const std::uint64_t generation = scanGeneration_;
    schedule(delay, [this, propIndex, generation] {
        if (!scanning_ || generation != scanGeneration_ || propIndex >= props_.size())
            return;
        // A copy, because the callback may change the list of props while it is using these
        // strings.
        const SimProp p = props_[propIndex];
        // Queued even when the prop is silent, so it is heard again in the same scan once its
        // advertising is switched back on.
        scheduleAdvertisement(propIndex, timings_.advertisementInterval);
        if (p.advertising && onAdvertisement_) {
            // The callback may call stopScan(), which clears the stored function; the local copy
            // keeps the running one alive.
            AdvertisementFunc cb = onAdvertisement_;
            cb(p.address, p.name, p.rssi, p.advertisement);
        }
    });
}

void SimulatedBle::stopScan() {
    scanning_ = false;
    ++scanGeneration_;
    onAdvertisement_ = nullptr;
}

// Raising the generation makes this attempt supersede any earlier one for the address, whose
// pending steps then do nothing. Whether the prop answers is decided now, not when the delay ends:
// an unknown or silent prop, or an adapter that is off, leads to the disconnected callback after
// the timeout.
void SimulatedBle::connect(const std::string& address, ConnectCallbacks callbacks) {
    const std::uint64_t generation = ++linkGeneration_[address];
    links_[address] = callbacks;
    auto current = [this, address, generation] {
        auto it = linkGeneration_.find(address);
        return it != linkGeneration_.end() && it->second == generation;
    };
    SimProp* p = prop(address);
    if (!p || !p->advertising || !adapterOn_) {
        schedule(timings_.connectTimeout, [this, address, current] {
            if (!current())
                return;
            // Copied out before the erase, which destroys the stored callbacks. Erasing first also
            // lets the callback call connect() again without its new link being removed.
            auto cb = links_[address].disconnected;
            links_.erase(address);
            if (cb)
                cb(address);
        });
        return;
    }
    schedule(timings_.connect, [this, address, current] {
        if (!current())
            return;
        connected_.insert(address);
        if (auto cb = links_[address].connected)
            cb(address);
        // Looked up again because the props may have changed during the delay or in the connected
        // callback.
        SimProp* prop = this->prop(address);
        if (!prop)
            return;
        // Offsets accumulate from the moment of connection. With the defaults, a shield reports
        // its service at 0.05 and its six characteristics from 0.10 to 0.35. Each step checks the
        // link again, so a disconnect part way ends the discovery.
        double at = 0;
        for (const auto& s : prop->services) {
            at += timings_.discovery;
            schedule(at, [this, address, current, svc = s.uuid] {
                if (!current() || !connected_.count(address))
                    return;
                if (auto cb = links_[address].service)
                    cb(address, svc);
            });
            for (const auto& c : s.characteristics) {
                at += timings_.discovery;
                schedule(at, [this, address, current, svc = s.uuid, ch = c.uuid] {
                    if (!current() || !connected_.count(address))
                        return;
                    if (auto cb = links_[address].characteristic)
                        cb(address, svc, ch);
                });
            }
        }
    });
}

// Also cancels an attempt still in progress. Without a link nothing is reported, so a second call
// in a row does not produce a second callback.
void SimulatedBle::disconnect(const std::string& address) {
    auto it = links_.find(address);
    if (it == links_.end())
        return;
    auto cb = it->second.disconnected;
    links_.erase(it);
    connected_.erase(address);
    // Invalidates the discovery steps and reads still queued for the old link, even if the address
    // is connected again before they come due.
    ++linkGeneration_[address];
    schedule(0, [address, cb] {
        if (cb)
            cb(address);
    });
}

void SimulatedBle::dropConnection(const std::string& address) {
    disconnect(address);
}

void SimulatedBle::read(const std::string& address, const std::string& /*service*/,
                        const std::string& characteristic, ReadFunc done, ReadFailedFunc failed) {
    // Logged before any check, so reads that hang or fail are recorded too.
    reads_.push_back(SimRead{now_, address, characteristic});
    // Hanging is decided at the time of the request and only on a live link; without one the read
    // goes on to fail as not connected.
    if (readHangs_.count(characteristic) && connected_.count(address))
        return;
    const std::uint64_t generation = linkGeneration_[address];
    schedule(timings_.read, [this, address, characteristic, generation, done = std::move(done),
                             failed = std::move(failed)] {
        // A reconnect in the meantime raises the generation, so a read begun on the old link fails
        // instead of being answered on the new one.
        const bool live = connected_.count(address) && linkGeneration_[address] == generation;
        SimProp* p = prop(address);
        SimCharacteristic* c = p ? findCharacteristic(*p, characteristic) : nullptr;
        if (!live || !c || readFails_.count(characteristic)) {
            if (failed)
                failed(characteristic, live ? "Characteristic read error" : "Not connected");
            return;
        }
        // The value is taken when the read completes, so a setValue() made during the delay is
        // what the reader gets.
        if (done)
            done(characteristic, c->value);
    });
}

// The value changes at once, and only the acknowledgement is delayed. Without a connection or a
// matching characteristic the write is dropped: it is not logged and done is not called. The bytes
// are copied, so the caller's buffer is not needed after the return.
void SimulatedBle::write(const std::string& address, const std::string& service,
                         const std::string& characteristic, const std::uint8_t* bytes,
                         std::size_t length, bool withResponse, std::function<void()> done) {
    if (!connected_.count(address))
        return;
    SimProp* p = prop(address);
    SimCharacteristic* c = p ? findCharacteristic(*p, characteristic) : nullptr;
    if (!c)
        return;
    Bytes data(bytes, bytes + length);
    c->value = data;
    writes_.push_back(SimWrite{now_, address, service, characteristic, data, withResponse});
    if (withResponse && done)
        schedule(timings_.read, std::move(done));
}

// Raising the generation ends the previous chain; otherwise two would run side by side and change
// the values too often. The first change comes one period after the call.
void SimulatedBle::setLiveValues(double period) {
    livePeriod_ = period;
    ++liveGeneration_;
    if (period > 0)
        liveStep();
}

void SimulatedBle::liveStep() {
    const std::uint64_t generation = liveGeneration_;
    schedule(livePeriod_, [this, generation] {
        if (generation != liveGeneration_)
            return;
        // The shield charges up point by point and, once full, takes a hit that empties it;
        // the tech drains and is topped up again.
        for (auto& p : props_) {
            SimCharacteristic* full = findCharacteristic(p, kFullShield);
            SimCharacteristic* now = findCharacteristic(p, kNowShield);
            // The empty checks protect the first-byte accesses, as setValue() and write() can
            // store an empty value. With a full shield of 20 the value goes 19, 20, 0, 1. The
            // increment happens only below the full value, so it cannot overflow the byte.
            if (full && now && !full->value.empty() && !now->value.empty())
                now->value = {static_cast<std::uint8_t>(
                    now->value[0] >= full->value[0] ? 0 : now->value[0] + 1)};
            SimCharacteristic* fullTech = findCharacteristic(p, kFullTech);
            SimCharacteristic* tech = findCharacteristic(p, kNowTech);
            // Counts the other way: with a full tech of 6 it goes 1, 0, 6, 5.
            if (fullTech && tech && !fullTech->value.empty() && !tech->value.empty())
                tech->value = {static_cast<std::uint8_t>(tech->value[0] == 0 ? fullTech->value[0]
                                                                             : tech->value[0] - 1)};
        }
        liveStep();
    });
}

} // namespace fb::ble
