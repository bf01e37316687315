/*
 * Keeps one process-wide list of callbacks: addFrameWaker appends to it, wakeFrames calls them in
 * that order, and the returned Subscription erases its own entry.
 */
#include "platform/frames.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace fb {
namespace {

struct Waker {
    int id;
    std::function<void()> wake;
};

std::vector<Waker>& wakers() {
    static std::vector<Waker> all;
    return all;
}

} // namespace

void wakeFrames() {
    for (const Waker& w : wakers())
        w.wake();
}

Subscription addFrameWaker(std::function<void()> wake) {
    static int lastId = 0;
    // Counting up keeps ids distinct, so ending one handle leaves the other wakers registered.
    const int id = ++lastId;
    wakers().push_back({id, std::move(wake)});
    return Subscription([id] {
        auto& all = wakers();
        all.erase(
            std::remove_if(all.begin(), all.end(), [id](const Waker& w) { return w.id == id; }),
            all.end());
    });
}

} // namespace fb
