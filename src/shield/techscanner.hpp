#pragma once

// The shield screen: finds shield props over Bluetooth LE, connects to the one the player picks,
// shows its six values and keeps them fresh, and writes a value to the prop when its field is
// edited. It talks only to the prop, never to the game server.

#include "common/liveness.hpp"
#include "common/subscription.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/ble/ble.hpp"
#include "platform/engine.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fb {

class DataStorage;

// A prop heard during a scan.
class ItemScanned : public ItemBase {
public:
    ItemScanned(std::string address, std::string name, const Clock& clock);

    // DeviceName, a space, Address.
    void Label() override;
    void OnClick() override {}

    // Heard again now.
    void TimeUpdate();
    // Not heard for more than 5 s.
    bool isTimeout() const;

    std::string Address;
    std::string DeviceName;
    float lastSeen = 0;

private:
    const Clock* clock_;
};

using ItemScannedPtr = std::shared_ptr<ItemScanned>;

// What the screen needs of the device, so tests can hand in the simulator and fake permissions.
struct TechScannerPlatform {
    std::shared_ptr<ble::BleCentral> stack;
    std::function<void()> requestPermission;
    std::function<bool()> permissionGranted;
};

// The given stack with the platform's Bluetooth permissions.
TechScannerPlatform defaultTechScannerPlatform(std::shared_ptr<ble::BleCentral> stack);

// One characteristic of the prop, bound to its input field.
class BLEChar {
public:
    BLEChar(std::string uuid, InputField field, std::shared_ptr<ble::BleCentral> stack,
            const Clock& clock);

    std::int32_t value() const { return _value; }
    // Stores and shows the value and, when the characteristic is ready, writes it to the prop.
    void setValue(std::int32_t v);

    void SetOnDevice();
    void UpdateFromDevice();
    // A read answered with the characteristic's bytes.
    void Read(const std::string& name, const ble::Bytes& data);
    // The read cycle: one read in flight in the whole app, each value some 5 s after its last.
    void CheckUpdate();
    // A read that failed or was given up: the next try comes after the usual pause.
    void ReadFailed(const std::string& error);
    // The end of an edit of the field.
    void Edited(const std::string& text);
    // Ready characteristics take edits; others keep their field read-only.
    void SetReady(bool ready);
    // Forgets the value, as for a newly picked prop.
    void Reset();

    float LastUpdate = 0;
    std::string UUID;
    bool isReady = false;
    std::int32_t _value = 0;
    std::optional<InputField> Field;
    // Where the characteristic tells the player why an edit was refused.
    std::function<void(const std::string&)> report;

private:
    void showValue();
    float now() const;

    std::shared_ptr<ble::BleCentral> stack_;
    const Clock* clock_;
    bool hasValue_ = false;
    std::weak_ptr<BLEChar> self_;
    friend class TechScannerControl;
};

using BLECharPtr = std::shared_ptr<BLEChar>;

class TechScannerControl : public SceneObject {
public:
    TechScannerControl(Scene& scene, const std::string& qmlSource, TechScannerPlatform platform);
    ~TechScannerControl() override;

    void Start() override;
    void Update() override;

    void StartScan();
    void Scanned(const std::string& address, const std::string& name, int rssi,
                 const ble::Bytes& bytes);
    void SetObject(const ItemPtr& item);
    void Connect(const std::string& name);
    void Service(const std::string& name, const std::string& service);
    void Charactiristic(const std::string& name, const std::string& service,
                        const std::string& characteristic);
    void Disconnect(const std::string& name);
    void UpdateVisible();
    // Disconnects from the picked shield and lists the shields again.
    void EndLink();
    // Stops scanning and ends the connection: the screen left the view or the app went to the
    // background.
    void Suspend();

    // Little-endian signed value of one to four bytes; nothing for other lengths.
    static std::optional<std::int32_t> DecodeValue(const ble::Bytes& data);
    // The value's four bytes, little-endian.
    static std::array<std::uint8_t, 4> EncodeValue(std::int32_t v);

    const std::shared_ptr<ble::BleCentral>& stack() const { return platform_.stack; }

    static constexpr const char* SheildSerivceUUID = "c272318f-93bc-4e34-8b8a-81e2706f106a";
    static constexpr const char* FULL_HIT_UUID = "148bae7b-9d77-4a23-83cc-2bbf5b003b48";
    static constexpr const char* FULL_TECH_UUID = "8d5de9ae-b4d4-47f0-a3f0-c8702914a1c7";
    static constexpr const char* FULL_SHELD_UUID = "5657e13e-215c-4885-872c-ce32031a336c";
    static constexpr const char* NOW_HIT_UUID = "89d6717f-039c-4e6b-b68d-b2468c846057";
    static constexpr const char* NOW_TECH_UUID = "8c611193-e464-4e12-8dfb-a1982ccf9071";
    static constexpr const char* NOW_SHEILD_UUID = "15298eda-49b2-4fca-a3e2-f63d8cad817e";

    // A read unanswered for this long is given up.
    static constexpr float kReadTimeout = 3.0f;
    // Phones refuse more scan starts than this within the window (Android: 5 per 30 s).
    static constexpr int kMaxScanStarts = 5;
    static constexpr float kScanStartWindow = 30.0f;

    Button start;
    Button Template;
    Text messages;
    Item ListObject;
    Item Values;
    Text tStack;
    InputField Hits, Tech, Shield, HitsNow, TechNow, ShieldNow;

    float _timeout = 0;
    float _startScanTimeout = 10.0f;
    float _startScanDelay = 0.5f;
    bool bScanning = false;
    bool bScanStarted = false;
    std::unique_ptr<InventoryMenu> menu;
    std::vector<ItemPtr> scanned;
    DataStorage* dataStorage = nullptr;
    std::vector<BLECharPtr> BLEChars;

    // One for the whole app: the picked prop and whether a read is in flight.
    static ItemScannedPtr NowSelected;
    static bool RequestOnFly;
    // The read in flight: its number (answers to older ones are dropped), start and reader.
    static std::uint64_t RequestSerial;
    static float RequestStartedAt;
    static std::weak_ptr<BLEChar> RequestOwner;

private:
    void ShowList();
    // Forgets the picked shield: its values stop being live and the list shows.
    void dropSelection();
    void setLabel(bool scanning);
    void stopScanning();
    bool scanStartAllowed(float now, float& wait);

    TechScannerPlatform platform_;
    SubscriptionSet subs_;
    bool initPending_ = false;
    // Answers to a start the player (or leaving the view) has since given up are dropped.
    std::uint64_t startSerial_ = 0;
    bool wasInView_ = false;
    std::deque<float> scanStartTimes_;
    Liveness liveness_;
};

} // namespace fb
