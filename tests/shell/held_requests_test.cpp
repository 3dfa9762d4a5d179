/*
 * Checks HeldRequests, which keeps at most a given number of requests for a given time and passes
 * each one it lets go of to the release callback. A request is let go of when a new one would go
 * past the capacity, when it has been held for the full time, or when the holder is destroyed. In
 * every case the oldest goes first.
 */
#include "platform/shell/held_requests.hpp"

#include <gtest/gtest.h>

namespace ulm::shell {
namespace {

using namespace std::chrono_literals;
using Held = HeldRequests<int>;

TEST(HeldRequests, KeepAtMostTheirCapacityAndLetTheOldestGoFirst) {
    std::vector<int> released;
    const auto start = Held::Clock::now();
    Held held(3, 60s, [&](int&& request) { released.push_back(request); });
    // A flood far beyond the capacity keeps the held count bounded.
    for (int i = 0; i < 100000; ++i) held.hold(i, start);
    EXPECT_EQ(held.size(), 3u);
    ASSERT_EQ(released.size(), 99997u);
    EXPECT_EQ(released.front(), 0);
    EXPECT_EQ(released.back(), 99996);
}

TEST(HeldRequests, LetGoOfRequestsOnceTheyAreOldEnough) {
    std::vector<int> released;
    const auto start = Held::Clock::now();
    Held held(10, 60s, [&](int&& request) { released.push_back(request); });
    held.hold(1, start);
    held.hold(2, start + 30s);
    // A request's expiry is its hold time plus 60s, so the earliest one is due at start + 60s.
    EXPECT_EQ(held.next_expiry(), start + 60s);
    held.expire(start + 59s);
    EXPECT_TRUE(released.empty());
    // Expiry counts an instant equal to the deadline: at exactly 60s request 1 goes, while request
    // 2 (held at 30s) is now due at 90s.
    held.expire(start + 60s);
    EXPECT_EQ(released, std::vector<int>{1});
    EXPECT_EQ(held.next_expiry(), start + 90s);
    held.expire(start + 120s);
    EXPECT_EQ(released, (std::vector<int>{1, 2}));
    // Once nothing is held, there is no next expiry.
    EXPECT_EQ(held.next_expiry(), std::nullopt);
}

TEST(HeldRequests, LetGoOfEverythingWhenTheyGo) {
    std::vector<int> released;
    {
        Held held(10, 60s, [&](int&& request) { released.push_back(request); });
        held.hold(7, Held::Clock::now());
        held.hold(8, Held::Clock::now());
    }
    // Destruction releases what is left in the order it was held.
    EXPECT_EQ(released, (std::vector<int>{7, 8}));
}

}  // namespace
}  // namespace ulm::shell
