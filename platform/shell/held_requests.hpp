// Requests that get no answer. The engine keeps every unfinished request of a custom scheme
// alive until it is finished or its document goes, so a page that sends request after request
// with a wrong key would make the host hold each of them for as long as the page lives. The
// shell keeps such requests unanswered only up to a count and an age; past either, the oldest
// is let go through `release` (which finishes it as a failed load, with no text of the shell).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace ulm::shell {

template <class Request>
class HeldRequests {
  public:
    using Clock = std::chrono::steady_clock;

    HeldRequests(std::size_t capacity, Clock::duration max_age,
                 std::function<void(Request&&)> release)
        : capacity_(capacity), max_age_(max_age), release_(std::move(release)) {}

    HeldRequests(const HeldRequests&) = delete;
    HeldRequests& operator=(const HeldRequests&) = delete;
    ~HeldRequests() { release_all(); }

    void hold(Request request, Clock::time_point now) {
        held_.emplace_back(now, std::move(request));
        while (held_.size() > capacity_) release_front();
    }

    // Lets go of every request held for max_age or longer.
    void expire(Clock::time_point now) {
        while (!held_.empty() && now - held_.front().first >= max_age_) release_front();
    }

    void release_all() {
        while (!held_.empty()) release_front();
    }

    // When the oldest held request is due, if there is one.
    std::optional<Clock::time_point> next_expiry() const {
        if (held_.empty()) return std::nullopt;
        return held_.front().first + max_age_;
    }

    std::size_t size() const { return held_.size(); }

  private:
    void release_front() {
        Request request = std::move(held_.front().second);
        held_.pop_front();
        release_(std::move(request));
    }

    std::size_t capacity_;
    Clock::duration max_age_;
    std::function<void(Request&&)> release_;
    std::deque<std::pair<Clock::time_point, Request>> held_;
};

}  // namespace ulm::shell
