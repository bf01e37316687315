#pragma once

// The demo: the reference server with its demo world, started in-process on a free loopback
// port with a fresh database and a certificate that only this run trusts.

#include "app/run_config.hpp"

#include <future>
#include <memory>
#include <string>

namespace fb {

namespace server {
class Server;
}

// The demo world's character whose deals the server answers by itself (Дарр, player 5).
inline constexpr int kDemoPartnerCharacter = 105;

class DemoServer {
public:
    // Throws std::runtime_error when the server cannot start.
    explicit DemoServer(const std::string& workDir);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    std::string host() const;   // "127.0.0.1:<port>"
    std::string caFile() const; // the PEM this run trusts

    // Points a run's settings at this server and turns on every screen but the simple skills.
    // The scanner reads the demo's printed codes as pictures unless the run asked for a camera
    // source of its own.
    void configure(RunConfig& config) const;

    // Pictures of the demo world's codes, one per frame, and the printable sheet of all. They
    // are written in the background once writeCodesInBackground() is called (after the first
    // frame); each path exists once its file or folder is complete.
    std::string codesFolder() const { return codesFolder_; }
    std::string sheetFile() const { return sheetFile_; }
    void writeCodesInBackground();
    // Starts writing them if need be and blocks until they are written; throws what writing
    // them threw.
    void waitForCodes();

private:
    std::future<void> codes_;
    std::future<void> console_; // the game master's login for this run, made beside the start
    std::unique_ptr<server::Server> server_;
    std::string caFile_;
    std::string codesFolder_;
    std::string sheetFile_;
};

} // namespace fb
