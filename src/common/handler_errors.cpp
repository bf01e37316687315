/*
 * Turns whatever a callback throws into a text and passes it to one process-wide sink, or to
 * standard error while none is set.
 */
#include "common/handler_errors.hpp"

#include <iostream>
#include <mutex>

namespace fb {
namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
HandlerErrorSink& sinkSlot() {
    static HandlerErrorSink sink;
    return sink;
}
} // namespace

void setHandlerErrorSink(HandlerErrorSink sink) {
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void reportHandlerError(const char* where, std::exception_ptr error) {
    // Stays for a null error and for a thrown object not derived from std::exception.
    std::string what = "unknown exception";
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    // Copied under the lock but called outside it, so a sink may itself call setHandlerErrorSink
    // without deadlocking.
    HandlerErrorSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink)
        sink(where, what);
    else
        std::cerr << "error in " << where << ": " << what << '\n';
}

bool runGuarded(const char* where, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        reportHandlerError(where, std::current_exception());
        return false;
    }
}

} // namespace fb
