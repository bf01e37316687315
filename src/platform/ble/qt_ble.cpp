// The Bluetooth LE central on Qt Bluetooth: the local adapter for its state, the discovery agent
// with the low-energy method for scans, one controller per connection for discovery, reads and
// writes. Kept thin: everything it does is a direct call or signal of Qt Bluetooth.

#include "platform/ble/ble.hpp"
#include "platform/ble/pending.hpp"
#include "platform/log.hpp"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QObject>
#include <QPointer>

#include <deque>
#include <map>
#include <memory>

namespace fb::ble {

namespace {

// This form is used for the service keys and the pending requests as well as for the callbacks, so
// plain string comparison finds them.
std::string uuidText(const QBluetoothUuid& u) {
    return u.toString(QUuid::WithoutBraces).toLower().toStdString();
}

// Text that is not a UUID gives a null one, which matches no characteristic and ends in the
// not-available branch of read or write.
QBluetoothUuid uuidOf(const std::string& s) {
    return QBluetoothUuid(QString::fromStdString(s));
}

// Apple platforms hide the address and name the device by a UUID instead.
std::string addressOf(const QBluetoothDeviceInfo& info) {
    if (!info.address().isNull())
        return info.address().toString().toStdString();
    return uuidText(info.deviceUuid());
}

// Qt does not hand out the raw advertisement: the manufacturer and service data stand for it.
Bytes advertisementOf(const QBluetoothDeviceInfo& info) {
    // Manufacturer values come first, then service values, without their identifiers: 2 bytes and
    // 3 bytes give 5. Qt keeps both in hashes, so the order among several entries of one kind is
    // not fixed.
    Bytes out;
    auto append = [&](const QByteArray& a) {
        out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(a.constData()),
                   reinterpret_cast<const std::uint8_t*>(a.constData()) + a.size());
    };
    const auto manufacturer = info.manufacturerData();
    for (auto it = manufacturer.cbegin(); it != manufacturer.cend(); ++it)
        append(it.value());
    const auto service = info.serviceData();
    for (auto it = service.cbegin(); it != service.cend(); ++it)
        append(it.value());
    return out;
}

// The state of one connection. The service objects are children of the controller, so the guarded
// pointers turn null when Qt deletes it, instead of dangling.
struct Link {
    QPointer<QLowEnergyController> controller;
    ConnectCallbacks callbacks;
    std::map<std::string, QPointer<QLowEnergyService>> services;
    PendingRequests pending;
    bool reportedDisconnect = false;
};

// Keeps at most one link per address. Signal handlers carry the address and their controller and
// look the link up again through linkOf, so a late signal of a replaced connection finds nothing.
class QtBleCentral : public BleCentral {
public:
    QtBleCentral() = default;
    ~QtBleCentral() override {
        // The handlers capture this, so they are cut off before the disconnect can emit anything.
        // The controllers are deleted at once, without waiting for the event loop, and
        // `disconnected` is not reported.
        for (auto& [address, link] : links_) {
            if (link.controller) {
                QObject::disconnect(link.controller, nullptr, &context_, nullptr);
                link.controller->disconnectFromDevice();
                delete link.controller;
            }
        }
    }

    void initialise(bool asCentral, bool /*asPeripheral*/, std::function<void()> ok,
                    std::function<void(const std::string&)> failed) override {
        std::string error;
        // The tests run from the cheapest on: a request without the central role is refused before
        // the adapter object is even made. An empty error means success.
        if (!asCentral)
            error = "Bluetooth LE: only the central role is supported";
        else if (!local().isValid())
            error = "Bluetooth LE Not Supported: no Bluetooth adapter";
        else if (local().hostMode() == QBluetoothLocalDevice::HostPoweredOff)
            error = kNotEnabledError;
        later([ok = std::move(ok), failed = std::move(failed), error] {
            if (!error.empty()) {
                if (failed)
                    failed(error);
            } else if (ok) {
                ok();
            }
        });
    }

    // Reports nothing back; a caller learns the new state by calling initialise again. Without an
    // adapter the request is ignored.
    void enableBluetooth(bool on) override {
        if (!local().isValid())
            return;
        if (on)
            local().powerOn();
        else
            local().setHostMode(QBluetoothLocalDevice::HostPoweredOff);
    }

    void scanForPeripherals(AdvertisementFunc onAdvertisement) override {
        // Comes before the new callback is stored, because stopScan clears onAdvertisement_.
        stopScan();
        onAdvertisement_ = std::move(onAdvertisement);
        // A fresh agent forgets what earlier scans found.
        agent_ = new QBluetoothDeviceDiscoveryAgent(&context_);
        // Zero means no time limit: the scan goes on until stopScan.
        agent_->setLowEnergyDiscoveryTimeout(0);
        auto report = [this](const QBluetoothDeviceInfo& info) {
            // The configurations are flags, so a device that speaks both classic and low-energy
            // Bluetooth passes and a purely classic one is left out.
            if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
                return;
            const std::string address = addressOf(info);
            // Stored before the callback runs, so the callback can connect straight away. connect
            // needs this record where the address is really a UUID from which no Bluetooth address
            // can be built.
            known_[address] = info;
            if (onAdvertisement_)
                onAdvertisement_(address, info.name().toStdString(), info.rssi(),
                                 advertisementOf(info));
        };
        QObject::connect(agent_, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, &context_,
                         report);
        // BlueZ tells of a known device again only through an update (when its data change).
        QObject::connect(agent_, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, &context_,
                         [report](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) {
                             report(info);
                         });
        // A scan error goes to the log alone, as the advertisement callback has no way to carry
        // it.
        QObject::connect(agent_, &QBluetoothDeviceDiscoveryAgent::errorOccurred, &context_,
                         [this](QBluetoothDeviceDiscoveryAgent::Error) {
                             if (agent_)
                                 log::warning("Bluetooth scan: " +
                                              agent_->errorString().toStdString());
                         });
        agent_->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    }

    void stopScan() override {
        onAdvertisement_ = nullptr;
        if (agent_) {
            // The signals are cut before stop(), so nothing is reported from here on. deleteLater
            // is needed because this may be called from a handler of the agent's own signal.
            QObject::disconnect(agent_, nullptr, &context_, nullptr);
            agent_->stop();
            agent_->deleteLater();
            agent_ = nullptr;
        }
    }

    void connect(const std::string& address, ConnectCallbacks callbacks) override {
        // A second connect to the same address replaces the first link without reporting
        // `disconnected` for it.
        dropLink(address);
        QBluetoothDeviceInfo info;
        if (auto it = known_.find(address); it != known_.end()) {
            info = it->second;
        } else {
            // A device no scan has found is described by its address alone and marked as
            // low-energy.
            info = QBluetoothDeviceInfo(QBluetoothAddress(QString::fromStdString(address)),
                                        QString(), 0);
            info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
        }
        auto* controller = QLowEnergyController::createCentral(info, &context_);
        // The link is in the map before any signal is connected, since the handlers find it there.
        // References into a std::map stay valid while other links come and go.
        Link& link = links_[address];
        link.controller = controller;
        link.callbacks = std::move(callbacks);

        QObject::connect(controller, &QLowEnergyController::connected, &context_,
                         [this, address, controller] {
                             Link* l = linkOf(address, controller);
                             if (!l)
                                 return;
                             // The callback is copied first: it may end the link, which would
                             // destroy the stored function while it runs. For the same reason the
                             // link is looked up again before discovery starts.
                             if (auto cb = l->callbacks.connected)
                                 cb(address);
                             if (linkOf(address, controller))
                                 controller->discoverServices();
                         });
        QObject::connect(controller, &QLowEnergyController::serviceDiscovered, &context_,
                         [this, address, controller](const QBluetoothUuid& uuid) {
                             Link* l = linkOf(address, controller);
                             if (l && l->callbacks.service) {
                                 auto cb = l->callbacks.service;
                                 cb(address, uuidText(uuid));
                             }
                         });
        // The services are known by now, but their characteristics still have to be fetched
        // service by service.
        QObject::connect(controller, &QLowEnergyController::discoveryFinished, &context_,
                         [this, address, controller] { discoverDetails(address, controller); });
        QObject::connect(controller, &QLowEnergyController::disconnected, &context_,
                         [this, address, controller] { lost(address, controller); });
        // An error on a live connection is only logged. When an error and a disconnected signal
        // both arrive for one failure, the second finds the link gone and reports nothing.
        QObject::connect(controller, &QLowEnergyController::errorOccurred, &context_,
                         [this, address, controller](QLowEnergyController::Error) {
                             log::warning("Bluetooth connection " + address + ": " +
                                          controller->errorString().toStdString());
                             // A failed attempt never connects: report it as lost.
                             if (controller->state() == QLowEnergyController::UnconnectedState)
                                 lost(address, controller);
                         });
        // Comes last, so that no signal can be emitted before its handler is in place.
        controller->connectToDevice();
    }

    // Goes through endLink instead of waiting for the controller's signal, so an attempt that has
    // not connected yet is reported as well. An unknown address reports nothing.
    void disconnect(const std::string& address) override {
        if (links_.count(address))
            endLink(address);
    }

    void read(const std::string& address, const std::string& service,
              const std::string& characteristic, ReadFunc done, ReadFailedFunc failed) override {
        QLowEnergyService* s = serviceOf(address, service);
        const QLowEnergyCharacteristic c =
            s ? s->characteristic(uuidOf(characteristic)) : QLowEnergyCharacteristic();
        // Also the case while discovery is still running: the service is missing from the map, or
        // its characteristics are not filled in yet. The failure is posted, so it does not run
        // inside this call.
        if (!s || !c.isValid()) {
            later([failed = std::move(failed), characteristic] {
                if (failed)
                    failed(characteristic, "Characteristic not available");
            });
            return;
        }
        // Queued before the request is sent, so an answer finds its entry whenever it comes.
        links_[address].pending.addRead(
            PendingRead{characteristic, std::move(done), std::move(failed)});
        s->readCharacteristic(c);
    }

    void write(const std::string& address, const std::string& service,
               const std::string& characteristic, const std::uint8_t* bytes, std::size_t length,
               bool withResponse, std::function<void()> done) override {
        QLowEnergyService* s = serviceOf(address, service);
        const QLowEnergyCharacteristic c =
            s ? s->characteristic(uuidOf(characteristic)) : QLowEnergyCharacteristic();
        // An unavailable characteristic is logged and done does not run, so a caller must not
        // count on done to go on.
        if (!s || !c.isValid()) {
            log::warning("Bluetooth write to " + characteristic + ": not available");
            return;
        }
        // Done waits for the device's answer to this characteristic, and is dropped when the
        // write fails or the link ends.
        if (withResponse)
            links_[address].pending.addWrite(
                PendingWrite{service, characteristic, std::move(done)});
        // QByteArray copies the bytes, so the caller's buffer may go as soon as this returns.
        const QByteArray data(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
        s->writeCharacteristic(c, data,
                               withResponse ? QLowEnergyService::WriteWithResponse
                                            : QLowEnergyService::WriteWithoutResponse);
        // Without a response the device sends no answer, so done means that the write was handed
        // to Qt, not that it arrived.
        if (done && !withResponse)
            later(std::move(done));
    }

    bool simulated() const override { return false; }

private:
    // Made on first use, so a run that never opens the shield screen never wakes the adapter.
    QBluetoothLocalDevice& local() {
        if (!local_)
            local_ = std::make_unique<QBluetoothLocalDevice>();
        return *local_;
    }

    // Runs f from the event loop after the current call has returned; if context_ is destroyed
    // first, f is dropped. f must not be empty, since calling an empty std::function throws, so
    // callers test their callbacks beforehand.
    void later(std::function<void()> f) {
        QMetaObject::invokeMethod(
            &context_, [f = std::move(f)] { f(); }, Qt::QueuedConnection);
    }

    // The address alone is not enough: after a reconnect it names a new link while signals of the
    // old controller may still arrive. The pointer holds only until the link is dropped, so it is
    // fetched again after a callback.
    Link* linkOf(const std::string& address, QLowEnergyController* controller) {
        auto it = links_.find(address);
        if (it == links_.end() || it->second.controller != controller)
            return nullptr;
        return &it->second;
    }

    // Null for an unknown link, for a service not discovered yet and for a service object Qt has
    // already deleted.
    QLowEnergyService* serviceOf(const std::string& address, const std::string& service) {
        auto it = links_.find(address);
        if (it == links_.end())
            return nullptr;
        auto s = it->second.services.find(service);
        return s == it->second.services.end() ? nullptr : s->second.data();
    }

    void discoverDetails(const std::string& address, QLowEnergyController* controller) {
        Link* l = linkOf(address, controller);
        if (!l)
            return;
        for (const QBluetoothUuid& uuid : controller->services()) {
            // The controller is the parent, so the service object goes away with it and needs no
            // cleanup of its own.
            QLowEnergyService* s = controller->createServiceObject(uuid, controller);
            if (!s)
                continue;
            const std::string svc = uuidText(uuid);
            l->services[svc] = s;
            QObject::connect(
                s, &QLowEnergyService::stateChanged, &context_,
                [this, address, controller, s, svc](QLowEnergyService::ServiceState st) {
                    // The state passes through other values first; the characteristics are
                    // complete once it reaches this one.
                    if (st != QLowEnergyService::RemoteServiceDiscovered)
                        return;
                    for (const auto& c : s->characteristics()) {
                        // A callback may end the link.
                        Link* now = linkOf(address, controller);
                        if (!now)
                            return;
                        if (auto cb = now->callbacks.characteristic)
                            cb(address, svc, uuidText(c.uuid()));
                    }
                });
            QObject::connect(s, &QLowEnergyService::characteristicRead, &context_,
                             [this, address, controller](const QLowEnergyCharacteristic& c,
                                                         const QByteArray& value) {
                                 readAnswered(address, controller, uuidText(c.uuid()), value);
                             });
            QObject::connect(s, &QLowEnergyService::characteristicWritten, &context_,
                             [this, address, controller, svc](const QLowEnergyCharacteristic& c,
                                                              const QByteArray&) {
                                 Link* now = linkOf(address, controller);
                                 if (!now)
                                     return;
                                 // The entry has left the queue before done runs, so done may
                                 // write again or end the link.
                                 if (auto done = now->pending.takeWritten(svc, uuidText(c.uuid())))
                                     done();
                             });
            QObject::connect(s, &QLowEnergyService::errorOccurred, &context_,
                             [this, address, controller, svc](QLowEnergyService::ServiceError e) {
                                 serviceFailed(address, controller, svc, e);
                             });
            // Started after the four handlers are connected, so none of this service's results is
            // missed.
            s->discoverDetails();
        }
    }

    void readAnswered(const std::string& address, QLowEnergyController* controller,
                      const std::string& characteristic, const QByteArray& value) {
        Link* l = linkOf(address, controller);
        if (!l)
            return;
        // The read is taken off the queue before its callback runs, so the callback may start
        // another read of the same characteristic.
        if (auto r = l->pending.takeRead(characteristic); r && r->done)
            r->done(characteristic,
                    Bytes(reinterpret_cast<const std::uint8_t*>(value.constData()),
                          reinterpret_cast<const std::uint8_t*>(value.constData()) + value.size()));
    }

    void serviceFailed(const std::string& address, QLowEnergyController* controller,
                       const std::string& service, QLowEnergyService::ServiceError e) {
        Link* l = linkOf(address, controller);
        if (!l)
            return;
        // The error does not name the characteristic, so the queue supplies it. A failed write is
        // dropped and logged without a callback, and other errors leave the waiting requests as
        // they are.
        if (e == QLowEnergyService::CharacteristicReadError) {
            if (auto r = l->pending.takeOldestRead(); r && r->failed)
                r->failed(r->characteristic, "Characteristic read error");
        } else if (e == QLowEnergyService::CharacteristicWriteError) {
            log::warning("Bluetooth write to service " + service + " failed");
            l->pending.writeFailed(service);
        } else {
            log::warning("Bluetooth service error " + std::to_string(static_cast<int>(e)));
        }
    }

    // Reached from both the disconnected and the error signal; the test lets just one of them end
    // the link.
    void lost(const std::string& address, QLowEnergyController* controller) {
        Link* l = linkOf(address, controller);
        if (!l || l->reportedDisconnect)
            return;
        l->reportedDisconnect = true;
        endLink(address);
    }

    // The link goes first, then its waiting reads fail and `disconnected` is reported, all
    // posted: a callback that connects again gets a link nothing tears down.
    void endLink(const std::string& address) {
        // Callers make sure that the link exists, as at() throws otherwise. The pending calls and
        // the callback are taken out before dropLink, after which l refers to nothing. Two waiting
        // reads with failure handlers give three posted calls: the two failures, then
        // `disconnected`.
        Link& l = links_.at(address);
        std::vector<std::function<void()>> calls = l.pending.end("Disconnected");
        auto cb = l.callbacks.disconnected;
        dropLink(address);
        for (auto& call : calls)
            later(std::move(call));
        later([address, cb] {
            if (cb)
                cb(address);
        });
    }

    // Reports nothing; endLink does that. The controller is deleted later because this may run
    // inside one of its signals. Signals of its services stay connected, but their handlers ask
    // linkOf, which no longer finds this link.
    void dropLink(const std::string& address) {
        auto it = links_.find(address);
        if (it == links_.end())
            return;
        if (QLowEnergyController* c = it->second.controller) {
            QObject::disconnect(c, nullptr, &context_, nullptr);
            c->disconnectFromDevice();
            c->deleteLater();
        }
        links_.erase(it);
    }

    // Receives the signals and the queued calls and is the parent of the agents and controllers.
    // Declared first, it is destroyed last, after the links.
    QObject context_;
    std::unique_ptr<QBluetoothLocalDevice> local_;
    QPointer<QBluetoothDeviceDiscoveryAgent> agent_;
    AdvertisementFunc onAdvertisement_;
    // Kept from one scan to the next, so a device found earlier can still be connected; a newer
    // find replaces the older record.
    std::map<std::string, QBluetoothDeviceInfo> known_;
    std::map<std::string, Link> links_;
};

} // namespace

std::shared_ptr<BleCentral> makeQtBleCentral() {
    return std::make_shared<QtBleCentral>();
}

// Desktop Qt 6.4 has no permission model; on a phone build this is where the Bluetooth scan and
// connect permissions are requested.
void BluetoothPermission::request() {}

// A caller that waits for the grant can go on at once, whether or not request() was called.
bool BluetoothPermission::granted() {
    return true;
}

} // namespace fb::ble
