/*
 * Sends each log line to standard error and to the live captures. A Capture joins the shared list
 * in its constructor and leaves it in its destructor, and write() appends to the captures it finds
 * there under the same lock. Handler errors take this path too once installHandlerErrorSink() has
 * been called.
 */
#include "platform/log.hpp"

#include "common/handler_errors.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace fb::log {
namespace {

// One lock guards the capture list and every capture's lines, so writers on any thread and a
// test reading its capture never race.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

std::vector<Capture*>& captures() {
    static std::vector<Capture*> list;
    return list;
}

// Atomic because setEcho() changes it without taking the log lock.
std::atomic<bool> echo{true};

const char* prefix(Level level) {
    switch (level) {
    case Level::Info:
        return "INFO";
    case Level::Warning:
        return "WARNING";
    case Level::Error:
        return "ERROR";
    }
    return "?";
}

} // namespace

void write(Level level, std::string_view line) {
    std::lock_guard lock(logMutex());
    if (echo.load(std::memory_order_relaxed)) {
        // The view need not end in a zero byte, so the precision bounds what is printed.
        std::fprintf(stderr, "%s: %.*s\n", prefix(level), static_cast<int>(line.size()),
                     line.data());
        std::fflush(stderr);
    }
    for (Capture* c : captures())
        c->lines_.emplace_back(level, std::string(line));
}

void setEcho(bool on) {
    echo.store(on, std::memory_order_relaxed);
}

void installHandlerErrorSink() {
    fb::setHandlerErrorSink([](const std::string& where, const std::string& what) {
        error("error in " + where + ": " + what);
    });
}

Capture::Capture() {
    std::lock_guard lock(logMutex());
    captures().push_back(this);
}

Capture::~Capture() {
    // Waits for a write() in progress, so no thread appends to lines_ while it is being destroyed.
    std::lock_guard lock(logMutex());
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::vector<std::pair<Level, std::string>> Capture::lines() const {
    std::lock_guard lock(logMutex());
    return lines_;
}

bool Capture::contains(std::string_view text) const {
    // Takes no lock here: count() locks, and the mutex is not recursive.
    return count(text) > 0;
}

// Counts a line once however often the text occurs in it; an empty text matches every line.
std::size_t Capture::count(std::string_view text) const {
    std::lock_guard lock(logMutex());
    return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& l) {
        return l.second.find(text) != std::string::npos;
    }));
}

std::string Capture::all() const {
    std::lock_guard lock(logMutex());
    std::string out;
    for (const auto& l : lines_) {
        out += l.second;
        out += '\n';
    }
    return out;
}

void Capture::clear() {
    std::lock_guard lock(logMutex());
    lines_.clear();
}

} // namespace fb::log
