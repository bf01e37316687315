#pragma once

// The platform log. Lines go to standard error and to every capture that is alive, so tests
// can assert on them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fb::log {

enum class Level { Info, Warning, Error };

void write(Level level, std::string_view line);
inline void info(std::string_view line) {
    write(Level::Info, line);
}
inline void warning(std::string_view line) {
    write(Level::Warning, line);
}
inline void error(std::string_view line) {
    write(Level::Error, line);
}

// Silences the standard-error echo (tests turn it off to keep their output readable).
void setEcho(bool on);

// Routes exceptions caught at handler boundaries (fb::runGuarded) to this log as errors:
// "error in <where>: <what>".
void installHandlerErrorSink();

// Collects every line written while it is alive.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<std::pair<Level, std::string>> lines() const;
    // True when some line contains the text.
    bool contains(std::string_view text) const;
    // Number of lines that contain the text.
    std::size_t count(std::string_view text) const;
    // Every line, each followed by a line feed.
    std::string all() const;
    void clear();

private:
    friend void write(Level, std::string_view);
    std::vector<std::pair<Level, std::string>> lines_;
};

} // namespace fb::log
