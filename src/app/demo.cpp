#include "app/demo.hpp"

#include "platform/log.hpp"
#include "platform/qr/writer.hpp"
#include "platform/system.hpp"
#include "server/secrets.hpp"
#include "server/server.hpp"
#include "server/world_check.hpp"
#include "tls/selfsigned.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace fb {

namespace {

// Every code the demo world needs, as a game master would print them for it: the players' own
// codes first, so that a login by scanning finds one soon, then the world's props.
const std::vector<QrSheetEntry>& demoCodes() {
    static const std::vector<QrSheetEntry> codes = [] {
        std::vector<QrSheetEntry> out;
        // The code leads the label, so the pictures' file names carry it ("--camera-first
        // l000007" finds the lock).
        for (const auto& c : server::worldCodes(server::demoWorldJson()))
            out.push_back({c.code + " " + c.caption, c.code});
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
    // One player on loopback: a few workers are plenty (the real server keeps 64), but no
    // fewer than the app's client may hold connections open at once, or the server would
    // have to cut idle ones the client is about to use.
    cfg.maxPhones = 7;
    cfg.reservedWorkers = 1;
    // The first frame need not wait for the world: it loads beside it, and a request sent
    // meanwhile waits in the listen queue.
    cfg.loadInBackground = true;
    // The console's code sheet comes from the codes command of a fieldbook-server installed
    // beside the app (the packages put both in one folder); without one the kit says so.
    std::error_code noLink;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", noLink);
    const auto codes = self.parent_path() / "fieldbook-server";
    if (!noLink && ::access(codes.c_str(), X_OK) == 0)
        cfg.codesProgram = codes.string();
    server_ = std::make_unique<server::Server>(cfg);
    server_->start();
    caFile_ = workDir + "/demo-server.pem";
    tls::writeFile(caFile_, server_->certificatePem(), false);

    // The console at /gm/ on the same port, with a login that lives as long as this run's
    // in-memory game. Made off the start's path: it waits for the world and hashes slowly.
    console_ = std::async(std::launch::async, [server = server_.get(), port = server_->port()] {
        const std::string password = server::randomHex(8);
        server->addConsoleAccount("demo", password);
        std::printf("Game master's console: https://127.0.0.1:%d/gm/ (login demo, password %s)\n",
                    port, password.c_str());
        std::fflush(stdout);
    });

    codesFolder_ = workDir + "/codes";
    sheetFile_ = workDir + "/codes-sheet.png";
}

void DemoServer::writeCodesInBackground() {
    if (codes_.valid())
        return;
    // The pictures are not needed for the first frame: they are drawn after it, at a low
    // priority. The folder appears under its name only when complete, so the scanner never
    // reads half of it.
    codes_ = std::async(std::launch::async, [folder = codesFolder_, sheet = sheetFile_] {
        lowerThreadPriority();
        const std::string staging = folder + ".part";
        writeQrFrames(demoCodes(), staging);
        if (std::rename(staging.c_str(), folder.c_str()) != 0)
            throw std::runtime_error("cannot move the demo codes to " + folder);
        const std::string sheetStaging = sheet + ".part.png";
        writeQrSheet(demoCodes(), sheetStaging);
        if (std::rename(sheetStaging.c_str(), sheet.c_str()) != 0)
            throw std::runtime_error("cannot move the demo code sheet to " + sheet);
    });
}

DemoServer::~DemoServer() {
    try {
        if (console_.valid())
            console_.get();
    } catch (const std::exception& e) {
        log::warning(std::string("demo console login: ") + e.what());
    }
    try {
        if (codes_.valid())
            codes_.get();
    } catch (const std::exception& e) {
        log::warning(std::string("demo codes: ") + e.what());
    }
    if (server_)
        server_->stop();
}

void DemoServer::waitForCodes() {
    writeCodesInBackground();
    codes_.get();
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
