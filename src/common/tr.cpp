#include "common/tr.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace fb {

namespace {

// Set once at start, before any screen exists; read from the main thread and from workers
// that format log-free texts, hence atomic.
std::atomic<Translator> g_translator{nullptr};
std::string g_language = "ru";
std::mutex g_languageLock;

} // namespace

Tr Tr::arg(std::string_view part) const {
    // The lowest %N (N = 1..99) present is the one filled, everywhere it stands.
    int lowest = 100;
    for (std::size_t i = 0; i + 1 < size(); ++i) {
        if ((*this)[i] != '%' || (*this)[i + 1] < '1' || (*this)[i + 1] > '9')
            continue;
        int n = (*this)[i + 1] - '0';
        if (i + 2 < size() && (*this)[i + 2] >= '0' && (*this)[i + 2] <= '9')
            n = n * 10 + ((*this)[i + 2] - '0');
        lowest = std::min(lowest, n);
    }
    if (lowest == 100)
        return *this;
    const std::string marker = "%" + std::to_string(lowest);
    std::string out;
    out.reserve(size() + part.size());
    for (std::size_t i = 0; i < size();) {
        const bool digitAfter = i + marker.size() < size() && (*this)[i + marker.size()] >= '0' &&
                                (*this)[i + marker.size()] <= '9';
        if (compare(i, marker.size(), marker) == 0 && !digitAfter) {
            out += part;
            i += marker.size();
        } else {
            out += (*this)[i++];
        }
    }
    return Tr(std::move(out));
}

void setTranslator(Translator translator, std::string language) {
    std::lock_guard lock(g_languageLock);
    g_translator = translator;
    g_language = translator ? std::move(language) : std::string("ru");
}

std::string uiLanguage() {
    std::lock_guard lock(g_languageLock);
    return g_language;
}

Tr trc(const char* context, const char* source) {
    if (const Translator t = g_translator.load())
        return Tr(t(context, source));
    return Tr(source);
}

} // namespace fb
