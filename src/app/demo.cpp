#include "app/demo.hpp"

#include "server/server.hpp"
#include "tls/selfsigned.hpp"

namespace fb {

DemoServer::DemoServer(const std::string& workDir) {
    server::Config cfg;
    cfg.worldJson = server::demoWorldJson();
    cfg.dbPath = ":memory:";
    cfg.host = "127.0.0.1";
    cfg.port = 0;
    cfg.selfSigned = true;
    server_ = std::make_unique<server::Server>(cfg);
    server_->start();
    caFile_ = workDir + "/demo-server.pem";
    tls::writeFile(caFile_, server_->certificatePem(), false);
}

DemoServer::~DemoServer() {
    if (server_)
        server_->stop();
}

std::string DemoServer::host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

std::string DemoServer::caFile() const { return caFile_; }

void DemoServer::configure(RunConfig& config) const {
    config.apiHost = host();
    config.cookieDomain = "127.0.0.1";
    config.caFile = caFile_;
    config.switches.bIsTrade = true;
    config.switches.bIsHacking = true;
    config.switches.bIsSkiils = true;
    config.switches.bIsShield = true;
    config.switches.bIsSimpleSkill = false;
}

} // namespace fb
