#include "app/demo.hpp"

#include "platform/qr.hpp"
#include "server/server.hpp"
#include "tls/selfsigned.hpp"

namespace fb {

namespace {

// The props of the demo world: the players' own codes first, so that a login by scanning finds
// one soon; then a lock, an artifact, a patient, a thing to make electronic, a custom action
// and a quest item.
const std::vector<QrSheetEntry>& demoCodes() {
    static const std::vector<QrSheetEntry> codes = {
        {"Игрок 1", "p000001"},      {"Игрок 2", "p000002"},   {"Игрок 3", "p000003"},
        {"Игрок 4", "p000004"},      {"Игрок 5", "p000005"},   {"Замок 7", "l000007"},
        {"Артефакт 2", "a000002"},   {"Пациент 5", "m000005"}, {"Устройство 3", "v000003"},
        {"Мастерская 5", "t000005"}, {"Предмет 1", "i000001"},
    };
    return codes;
}

} // namespace

DemoServer::DemoServer(const std::string& workDir) {
    server::Config cfg;
    cfg.worldJson = server::demoWorldJson();
    cfg.dbPath = ":memory:";
    cfg.host = "127.0.0.1";
    cfg.port = 0;
    cfg.selfSigned = true;
    // Дарр trades back on his own, so one phone can finish a deal.
    cfg.demoPartner = kDemoPartnerCharacter;
    server_ = std::make_unique<server::Server>(cfg);
    server_->start();
    caFile_ = workDir + "/demo-server.pem";
    tls::writeFile(caFile_, server_->certificatePem(), false);

    codesFolder_ = workDir + "/codes";
    sheetFile_ = workDir + "/codes-sheet.png";
    writeQrFrames(demoCodes(), codesFolder_);
    writeQrSheet(demoCodes(), sheetFile_);
}

DemoServer::~DemoServer() {
    if (server_)
        server_->stop();
}

std::string DemoServer::host() const {
    return "127.0.0.1:" + std::to_string(server_->port());
}

std::string DemoServer::caFile() const {
    return caFile_;
}

void DemoServer::configure(RunConfig& config) const {
    config.apiHost = host();
    config.cookieDomain = "127.0.0.1";
    config.caFile = caFile_;
    config.switches.bIsTrade = true;
    config.switches.bIsHacking = true;
    config.switches.bIsSkiils = true;
    config.switches.bIsShield = true;
    config.switches.bIsSimpleSkill = false;
    if (config.cameraSource == "camera")
        config.cameraSource = codesFolder_;
}

} // namespace fb
