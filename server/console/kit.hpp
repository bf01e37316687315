#pragma once

// The code sheet of the running world for the console's kit. The sticker writer needs fonts
// and a PDF writer (a GUI library) that the server leaves out, and the server's threads are no
// place for a GUI application; so the sheet is made by the `codes` command of a
// fieldbook-server executable, run as a child process on a copy of the world, once, and kept.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace fb::server::console {

class CodeSheet {
public:
    struct Options {
        std::string program; // a fieldbook-server executable; empty: the kit has no code sheet
        // The text of the world the game is running; throws ApiError when it cannot be had.
        std::function<std::string()> world;
        std::chrono::milliseconds limit{std::chrono::minutes(2)}; // the child's time
    };

    explicit CodeSheet(Options options) : options_(std::move(options)) {}

    bool available() const { return !options_.program.empty() && options_.world; }
    // The PDF, made at the first call and kept for the game's run. Throws ApiError with the
    // game master's text when it cannot be made (the next call tries again).
    std::string pdf();
    // Ends a child still running (the server is stopping); later calls make nothing.
    void stop() { stopping_ = true; }

private:
    std::string make();

    Options options_;
    std::mutex mutex_; // one child at a time; a request meanwhile waits for its sheet
    std::optional<std::string> made_;
    std::atomic<bool> stopping_{false};
};

// The running world for the sheet: the text the game was given, or else the file it was read
// from, as long as the file still holds what was read (its SHA-256 is `digest()`).
std::function<std::string()> runningWorld(std::string text, std::string path,
                                          std::function<std::string()> digest);

} // namespace fb::server::console
