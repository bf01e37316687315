#include "app/demo.hpp"

#include "platform/qr.hpp"
#include "server/server.hpp"
#include "server/world_check.hpp"
#include "tls/selfsigned.hpp"

namespace fb {

namespace {

// Every code the demo world needs, as a game master would print them for it: the players' own
// codes first, so that a login by scanning finds one soon, then the world's props.
const std::vector<QrSheetEntry>& demoCodes() {
    static const std::vector<QrSheetEntry> codes = [] {
        std::vector<QrSheetEntry> out;
        for (const auto& c : server::worldCodes(server::demoWorldJson()))
            out.push_back({c.caption, c.code});
        return out;
    }();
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
    if (config.ble.empty())
        config.ble = "sim";
}

} // namespace fb
