/*
 * Scans for shield props over Bluetooth LE, links to the one picked and mirrors its values in
 * input fields. A scan fills the list; a pick goes to SetObject, which stops the scan, clears the
 * values and connects; the stack then reports characteristics, and those found become ready. From
 * then on Update polls the ready values, and edits are written back. The request state is static
 * and shared by the BLEChar objects, so one read is in flight at a time. Serial numbers and
 * liveness tokens drop answers that come too late.
 */
#include "shield/techscanner.hpp"

#include "common/numbers.hpp"
#include "data/datastorage.hpp"
#include "platform/log.hpp"
#include "shell/switcher.hpp"

#include <algorithm>

namespace fb {

namespace {

// A typed value is a whole number as written, without blanks around it.
std::optional<std::int32_t> parseDecimal(const std::string& text) {
    if (TrimAsciiSpace(text).size() != text.size())
        return std::nullopt;
    return ParseWhole32(text);
}

const char* const kScanLabel = "Сканировать";
const char* const kStopLabel = "Остановить";
const char* const kSearching = "Поиск щитов рядом…";

} // namespace

// ---- ItemScanned ------------------------------------------------------------------------------

ItemScanned::ItemScanned(std::string address, std::string name, const Clock& clock)
    : Address(std::move(address)), DeviceName(std::move(name)),
      lastSeen(static_cast<float>(clock.unscaledTime())), clock_(&clock) {}

void ItemScanned::Label() {
    // Scanned lets in just the name "Shield", so the address is what tells two rows apart.
    SetLabelText(DeviceName + " " + Address);
}

void ItemScanned::TimeUpdate() {
    lastSeen = static_cast<float>(clock_->unscaledTime());
}

bool ItemScanned::isTimeout() const {
    // Unscaled time, so a changed time scale does not age the entry. Seen at 10 s, it is still
    // current at 15 s and out of date at 15.1 s.
    return static_cast<float>(clock_->unscaledTime()) - lastSeen > 5.0f;
}

TechScannerPlatform defaultTechScannerPlatform(std::shared_ptr<ble::BleCentral> stack) {
    TechScannerPlatform p;
    p.stack = std::move(stack);
    p.requestPermission = [] { ble::BluetoothPermission::request(); };
    p.permissionGranted = [] { return ble::BluetoothPermission::granted(); };
    return p;
}

// ---- BLEChar ----------------------------------------------------------------------------------

BLEChar::BLEChar(std::string uuid, InputField field, std::shared_ptr<ble::BleCentral> stack,
                 const Clock& clock)
    : UUID(std::move(uuid)), Field(std::move(field)), stack_(std::move(stack)), clock_(&clock) {}

float BLEChar::now() const {
    return static_cast<float>(clock_->unscaledTime());
}

void BLEChar::showValue() {
    // Without a known value the field stays empty; 0 would look like a reading.
    if (Field && Field->valid())
        Field->setText(hasValue_ ? std::to_string(_value) : std::string());
}

// Stores and shows v in either case, but writes it just when the prop has reported the
// characteristic.
void BLEChar::setValue(std::int32_t v) {
    _value = v;
    hasValue_ = true;
    showValue();
    if (isReady)
        SetOnDevice();
}

void BLEChar::SetOnDevice() {
    const auto& dev = TechScannerControl::NowSelected;
    if (!dev || !stack_)
        return;
    // The prop keeps one byte: anything else would arrive truncated.
    if (_value < 0 || _value > 255) {
        log::warning("Not written, out of 0..255: " + std::to_string(_value) + " " + UUID);
        return;
    }
    // EncodeValue puts the lowest byte first and the write sends one byte: 200 becomes C8 00 00
    // 00, of which C8 goes out.
    const auto bytes = TechScannerControl::EncodeValue(_value);
    stack_->write(dev->Address, TechScannerControl::SheildSerivceUUID, UUID, bytes.data(), 1, false,
                  nullptr);
}

void BLEChar::UpdateFromDevice() {
    const auto& dev = TechScannerControl::NowSelected;
    if (!dev || !stack_) {
        // CheckUpdate has raised the flag already; left up, it would hold back later reads.
        TechScannerControl::RequestOnFly = false;
        return;
    }
    // Marks this read as the current one. The timeout, a new pick and a lost link raise the serial
    // too, so an answer to an older read no longer matches.
    const std::uint64_t serial = ++TechScannerControl::RequestSerial;
    TechScannerControl::RequestStartedAt = now();
    TechScannerControl::RequestOwner = self_;
    std::weak_ptr<BLEChar> weak = self_;
    stack_->read(
        dev->Address, TechScannerControl::SheildSerivceUUID, UUID,
        [weak, serial](const std::string& name, const ble::Bytes& data) {
            auto self = weak.lock();
            if (self && serial == TechScannerControl::RequestSerial &&
                TechScannerControl::RequestOnFly)
                self->Read(name, data);
        },
        [weak, serial](const std::string&, const std::string& error) {
            auto self = weak.lock();
            if (self && serial == TechScannerControl::RequestSerial &&
                TechScannerControl::RequestOnFly)
                self->ReadFailed(error);
        });
}

void BLEChar::Read(const std::string& /*name*/, const ble::Bytes& data) {
    // The slot is freed and the time noted before decoding, so a value that cannot be decoded is
    // also asked for again after 5 s, and the last good value stays on show.
    TechScannerControl::RequestOnFly = false;
    LastUpdate = now();
    const auto v = TechScannerControl::DecodeValue(data);
    if (!v) {
        log::warning("Ignored a value of " + std::to_string(data.size()) + " bytes from " + UUID);
        return;
    }
    _value = *v;
    hasValue_ = true;
    showValue();
    log::info("Updated " + UUID);
}

void BLEChar::ReadFailed(const std::string& error) {
    TechScannerControl::RequestOnFly = false;
    // A failed read waits the same 5 s, otherwise it would be repeated on the next frame.
    LastUpdate = now();
    log::warning("Read failed " + UUID + ": " + error);
    if (report)
        report("Read failed: " + error);
}

void BLEChar::CheckUpdate() {
    if (TechScannerControl::RequestOnFly)
        return;
    // Update asks the ready values in list order: the first that is due takes the slot, the others
    // follow once it is free. After a reset LastUpdate is 0, so a value is due as soon as the
    // clock is past 5 s.
    if (now() - LastUpdate > 5.0f) {
        log::info("Updating " + UUID);
        // Raised before the read, because the callbacks ignore an answer that finds it down, even
        // one that comes at once.
        TechScannerControl::RequestOnFly = true;
        UpdateFromDevice();
    }
}

void BLEChar::Edited(const std::string& text) {
    const auto v = parseDecimal(text);
    if (!v) {
        // Text such as "12a" is not a whole number; the field goes back to the last known value.
        showValue();
        return;
    }
    // Ending an edit without a change must not write again.
    if (hasValue_ && *v == _value)
        return;
    // Checked here as well as in SetOnDevice, so that 300 is refused with a message and _value
    // stays unchanged.
    if (*v < 0 || *v > 255) {
        showValue();
        if (report)
            report("Щит принимает значения от 0 до 255");
        return;
    }
    setValue(*v);
}

// Readiness gates three things: typing in the field, writing in setValue and polling in Update.
void BLEChar::SetReady(bool ready) {
    isReady = ready;
    if (Field && Field->valid())
        Field->setReadOnly(!ready);
}

void BLEChar::Reset() {
    SetReady(false);
    LastUpdate = 0;
    _value = 0;
    hasValue_ = false;
    showValue();
}

// ---- TechScannerControl -----------------------------------------------------------------------

ItemScannedPtr TechScannerControl::NowSelected;
bool TechScannerControl::RequestOnFly = false;
// Counts on across screens: starting again from 0 could let a late answer match a newer read.
std::uint64_t TechScannerControl::RequestSerial = 0;
float TechScannerControl::RequestStartedAt = 0;
std::weak_ptr<BLEChar> TechScannerControl::RequestOwner;

TechScannerControl::TechScannerControl(Scene& scene, const std::string& qmlSource,
                                       TechScannerPlatform platform)
    : SceneObject(scene, "TechScanner", qmlSource), platform_(std::move(platform)) {
    // These are static and outlast the object, so leftovers of an earlier screen are cleared.
    NowSelected.reset();
    RequestOnFly = false;
    RequestOwner.reset();
}

TechScannerControl::~TechScannerControl() {
    // Ended first: stopping and disconnecting below may call back, and those callbacks must find
    // the token dead.
    liveness_.end();
    subs_.dispose();
    if (platform_.stack) {
        if (bScanStarted)
            platform_.stack->stopScan();
        if (NowSelected)
            platform_.stack->disconnect(NowSelected->Address);
    }
    NowSelected.reset();
    RequestOnFly = false;
    RequestOwner.reset();
}

std::optional<std::int32_t> TechScannerControl::DecodeValue(const ble::Bytes& data) {
    // One to four bytes, lowest first: 2C 01 gives 300. Shorter values are filled with zeros, so
    // FF is 255 while FF FF FF FF is -1.
    if (data.empty() || data.size() > 4)
        return std::nullopt;
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < data.size(); ++i)
        u |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

std::array<std::uint8_t, 4> TechScannerControl::EncodeValue(std::int32_t v) {
    // The cast to unsigned gives negative values plain bytes to shift: -1 becomes four times FF.
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>((u >> 8) & 0xFF),
            static_cast<std::uint8_t>((u >> 16) & 0xFF),
            static_cast<std::uint8_t>((u >> 24) & 0xFF)};
}

void TechScannerControl::Start() {
    dataStorage = &DataStorage::GetInstance();
    // With the switch off nothing is found or subscribed; Update then meets an empty BLEChars and
    // no scan.
    if (!dataStorage->Configuration.bIsShield) {
        setActive(false);
        return;
    }
    start = find<Button>("start");
    Template = find<Button>("Template");
    messages = find<Text>("messages");
    ListObject = find("ListObject");
    Values = find("Values");
    tStack = find<Text>("tStack");
    Hits = find<InputField>("Hits");
    Tech = find<InputField>("Tech");
    Shield = find<InputField>("Shield");
    HitsNow = find<InputField>("HitsNow");
    TechNow = find<InputField>("TechNow");
    ShieldNow = find<InputField>("ShieldNow");
    if (!platform_.stack)
        throw std::logic_error("TechScanner has no Bluetooth stack");
    tStack.setText(platform_.stack->simulated() ? "Bluetooth LE: симуляция, щиты ненастоящие"
                                                : "Bluetooth LE");

    subs_ += start.onClick([this] { StartScan(); });
    // In the background nobody sees the shield: the scan and the link end, as when the screen
    // leaves the view, and the player starts them again on coming back.
    subs_ += scene().onForegroundChanged([this](bool front) {
        if (!front)
            Suspend();
    });

    menu = std::make_unique<InventoryMenu>();
    menu->Init(Template);
    menu->picked = [this](const ItemPtr& item) { SetObject(item); };
    ShowList();
    Template.hide();

    UpdateVisible();

    const std::pair<const char*, InputField*> fields[] = {
        {FULL_HIT_UUID, &Hits},   {FULL_TECH_UUID, &Tech},   {FULL_SHELD_UUID, &Shield},
        {NOW_HIT_UUID, &HitsNow}, {NOW_TECH_UUID, &TechNow}, {NOW_SHEILD_UUID, &ShieldNow}};
    for (const auto& [uuid, field] : fields) {
        auto c = std::make_shared<BLEChar>(uuid, *field, platform_.stack, scene().clock());
        // The weak reference to itself is what the read callbacks and the timeout lock; unset, the
        // answers would be dropped.
        c->self_ = c;
        c->report = [this](const std::string& text) { messages.setText(text); };
        c->SetReady(false);
        std::weak_ptr<BLEChar> weak = c;
        subs_ += field->onEndEdit([weak](const std::string& text) {
            if (auto self = weak.lock())
                self->Edited(text);
        });
        BLEChars.push_back(std::move(c));
    }
}

void TechScannerControl::setLabel(bool scanning) {
    start.setCaption(scanning ? kStopLabel : kScanLabel);
}

// bScanning says that the player's scan is on, bScanStarted that the stack is listening right now;
// between two passes the first is true and the second false.
void TechScannerControl::stopScanning() {
    bScanning = false;
    if (bScanStarted) {
        platform_.stack->stopScan();
        bScanStarted = false;
    }
    setLabel(false);
}

void TechScannerControl::StartScan() {
    if (bScanning) {
        stopScanning();
        messages.setText(scanned.empty() ? "Поиск остановлен: щитов рядом не найдено"
                                         : "Поиск остановлен: выберите щит из списка");
        return;
    }
    // A second tap while the stack is still answering the first changes nothing.
    if (initPending_)
        return;
    // A new scan is a new choice: the picked shield is let go and the list comes back.
    if (NowSelected)
        EndLink();
    // The answer to the request is not awaited: this tap ends here, and a later one goes on once
    // the permission is granted.
    if (platform_.permissionGranted && !platform_.permissionGranted()) {
        log::info("Bluetooth permission requested");
        if (platform_.requestPermission)
            platform_.requestPermission();
        return;
    }
    initPending_ = true;
    // Suspend raises the serial, so a stack that gets ready after the screen was left starts no
    // scan.
    const std::uint64_t serial = ++startSerial_;
    const Liveness::Token alive = liveness_.token();
    platform_.stack->initialise(
        true, false,
        [this, alive, serial] {
            if (!alive.alive() || serial != startSerial_)
                return;
            initPending_ = false;
            bScanning = true;
            _timeout = _startScanDelay;
            setLabel(true);
            messages.setText(kSearching);
        },
        [this, alive, serial](const std::string& error) {
            if (!alive.alive() || serial != startSerial_)
                return;
            initPending_ = false;
            // Bluetooth is switched off: the stack is asked to turn it on, and the player taps
            // again to scan.
            if (error.find(ble::kNotEnabledError) != std::string::npos)
                platform_.stack->enableBluetooth(true);
            else
                dataStorage->ShowMessage("Bluetooth Error:\n" + error);
        });
}

// Limits scan starts within a sliding window; the times are kept oldest first. When the limit is
// reached, wait is the time until the oldest leaves the window: started at 100 and asked at 110,
// that is the window less 10. On success wait is left untouched.
bool TechScannerControl::scanStartAllowed(float now, float& wait) {
    while (!scanStartTimes_.empty() && now - scanStartTimes_.front() >= kScanStartWindow)
        scanStartTimes_.pop_front();
    if (static_cast<int>(scanStartTimes_.size()) < kMaxScanStarts)
        return true;
    wait = scanStartTimes_.front() + kScanStartWindow - now;
    return false;
}

void TechScannerControl::Update() {
    // The scan cycle and the 5 s refresh count frames: while scanning or connected this screen
    // needs them to keep coming, which the scene cannot be asked for yet.
    // Scanning and the link stop once the switcher brings another screen into view (and when
    // the app goes to the background, see Start).
    if (Switcher::HasInstance()) {
        const bool inView = Switcher::GetInstance().FocusedNow == this;
        // Acts on the frame of leaving, not on every frame spent elsewhere.
        if (wasInView_ && !inView)
            Suspend();
        wasInView_ = inView;
    }

    const float clockNow = static_cast<float>(scene().clock().unscaledTime());
    // A read that never answers would otherwise stop every later read.
    if (RequestOnFly && clockNow - RequestStartedAt > kReadTimeout) {
        // The serial goes up first, so the real answer is ignored if it still comes; the flag is
        // lowered below even when the owner is gone.
        ++RequestSerial;
        if (auto owner = RequestOwner.lock())
            owner->ReadFailed("no answer");
        RequestOnFly = false;
    }

    // One scan cycle: wait for the delay, listen for _startScanTimeout, stop, drop the entries out
    // of date, and begin again. The returns keep the value reads below from running during a scan.
    if (bScanning) {
        _timeout -= static_cast<float>(scene().clock().deltaTime());
        if (_timeout > 0)
            return;
        if (!bScanStarted) {
            float wait = 0;
            if (!scanStartAllowed(clockNow, wait)) {
                _timeout = wait;
                return;
            }
            scanStartTimes_.push_back(clockNow);
            const Liveness::Token alive = liveness_.token();
            platform_.stack->scanForPeripherals([this, alive](const std::string& address,
                                                              const std::string& name, int rssi,
                                                              const ble::Bytes& bytes) {
                if (alive.alive())
                    Scanned(address, name, rssi, bytes);
            });
            bScanStarted = true;
            _timeout = _startScanTimeout;
        } else {
            bScanStarted = false;
            _timeout = _startScanDelay;
            platform_.stack->stopScan();
            const auto before = scanned.size();
            scanned.erase(std::remove_if(scanned.begin(), scanned.end(),
                                         [](const ItemPtr& i) {
                                             auto s = std::dynamic_pointer_cast<ItemScanned>(i);
                                             return !s || s->isTimeout();
                                         }),
                          scanned.end());
            if (scanned.size() != before)
                ShowList();
        }
        return;
    }
    for (const auto& c : BLEChars) {
        if (c->isReady)
            c->CheckUpdate();
    }
}

void TechScannerControl::Scanned(const std::string& address, const std::string& name, int /*rssi*/,
                                 const ble::Bytes& /*bytes*/) {
    // Reports that come after the stop are dropped. A known address just gets its time renewed,
    // which keeps it in the list without rebuilding the rows.
    if (!bScanning || name != "Shield")
        return;
    for (const auto& i : scanned) {
        auto s = std::dynamic_pointer_cast<ItemScanned>(i);
        if (s && s->Address == address) {
            s->TimeUpdate();
            return;
        }
    }
    scanned.push_back(std::make_shared<ItemScanned>(address, name, scene().clock()));
    ShowList();
}

void TechScannerControl::ShowList() {
    menu->ItemsUpdated(scanned);
}

void TechScannerControl::SetObject(const ItemPtr& item) {
    auto dev = std::dynamic_pointer_cast<ItemScanned>(item);
    if (!dev)
        return;
    if (NowSelected && NowSelected->Address != dev->Address)
        platform_.stack->disconnect(NowSelected->Address);
    // Set before connect, since Charactiristic and Disconnect compare their address with it. The
    // raised serial below cuts off a read still open on the previous prop.
    NowSelected = dev;
    RequestOnFly = false;
    ++RequestSerial;
    for (const auto& c : BLEChars)
        c->Reset();
    UpdateVisible();
    // While bScanning is true Update returns before the reads, so the values would stay empty.
    stopScanning();
    log::info("Connecting to " + dev->DeviceName);
    messages.setText("Connecting to " + dev->DeviceName);

    // The stack is shared and may outlive this screen, so the callbacks ask the token before
    // touching it.
    const Liveness::Token alive = liveness_.token();
    ble::ConnectCallbacks cb;
    cb.connected = [this, alive](const std::string& a) {
        if (alive.alive())
            Connect(a);
    };
    cb.service = [this, alive](const std::string& a, const std::string& s) {
        if (alive.alive())
            Service(a, s);
    };
    cb.characteristic = [this, alive](const std::string& a, const std::string& s,
                                      const std::string& c) {
        if (alive.alive())
            Charactiristic(a, s, c);
    };
    cb.disconnected = [this, alive](const std::string& a) {
        if (alive.alive())
            Disconnect(a);
    };
    platform_.stack->connect(dev->Address, std::move(cb));
}

void TechScannerControl::Connect(const std::string& name) {
    log::info(name);
    messages.setText("Connected to" + name);
}

void TechScannerControl::Service(const std::string& /*name*/, const std::string& service) {
    messages.setText("Service found " + service);
}

void TechScannerControl::Charactiristic(const std::string& name, const std::string& /*service*/,
                                        const std::string& characteristic) {
    // Reports of a prop given up since then would mark the new one's values ready.
    if (!NowSelected || NowSelected->Address != name)
        return;
    for (const auto& c : BLEChars) {
        if (c->UUID == characteristic) {
            // From here the field can be edited and Update begins to read the value.
            c->SetReady(true);
            log::info(c->UUID + " ready");
        }
    }
}

void TechScannerControl::Disconnect(const std::string& name) {
    log::info(name);
    // The end of an earlier prop's link can arrive after a new pick and must not drop that one.
    if (!NowSelected || NowSelected->Address != name)
        return;
    dropSelection();
    messages.setText("Disconnected from " + name);
}

void TechScannerControl::dropSelection() {
    // Nothing on screen may look live any more: the values cannot be read or written now.
    for (const auto& c : BLEChars)
        c->SetReady(false);
    RequestOnFly = false;
    ++RequestSerial;
    NowSelected.reset();
    UpdateVisible();
}

void TechScannerControl::EndLink() {
    if (!NowSelected)
        return;
    const std::string address = NowSelected->Address;
    // Let go first: the stack's report of the end then finds nothing selected.
    dropSelection();
    platform_.stack->disconnect(address);
    log::info("Disconnected from " + address);
    messages.setText("Disconnected from " + address);
}

void TechScannerControl::Suspend() {
    ++startSerial_;
    initPending_ = false;
    if (bScanning || bScanStarted)
        stopScanning();
    // Unlike EndLink this leaves the selection standing; Disconnect drops it when the stack
    // reports the end of the link.
    if (NowSelected)
        platform_.stack->disconnect(NowSelected->Address);
}

void TechScannerControl::UpdateVisible() {
    const bool selected = NowSelected != nullptr;
    ListObject.setVisible(!selected);
    Values.setVisible(selected);
    for (InputField* f : {&Hits, &Tech, &Shield, &HitsNow, &TechNow, &ShieldNow})
        f->setVisible(selected);
}

} // namespace fb
