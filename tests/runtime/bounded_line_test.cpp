// The accounting of a bounded line, on a clock that the test moves.
#include "platform/runtime/bounded_line.hpp"

#include <gtest/gtest.h>

namespace {

using ulm::rt::LineBudget;
using namespace std::chrono_literals;

const LineBudget::Clock::time_point t0{};
const LineBudget::Limits limits{4, 250ms};

struct Taken {
    std::uint64_t lines;
    std::uint64_t left_out;
    bool operator==(const Taken&) const = default;
};

Taken take(LineBudget& budget, LineBudget::Clock::time_point now, bool final = false) {
    const LineBudget::Due due = budget.take(now, final);
    return {due.lines, due.left_out};
}

void note(LineBudget& budget, int times, LineBudget::Clock::time_point now) {
    for (int i = 0; i < times; ++i) budget.note(now);
}

TEST(LineBudget, TheFirstLinesGoOutThenTheRestAreCountedAtTheRefillRate) {
    LineBudget budget(limits, t0);
    note(budget, 4, t0);
    EXPECT_EQ(take(budget, t0), (Taken{4, 0}));

    // The bucket is empty: the flood is counted, and the count waits for the next line's room.
    note(budget, 1000, t0 + 1ms);
    const LineBudget::Due waiting = budget.take(t0 + 2ms);
    EXPECT_EQ(waiting.lines, 0u);
    EXPECT_EQ(waiting.left_out, 0u);
    ASSERT_TRUE(waiting.retry_at.has_value());
    EXPECT_EQ(*waiting.retry_at, t0 + 250ms);
    EXPECT_EQ(take(budget, t0 + 250ms), (Taken{0, 1000}));

    // A flood that goes on gives one count for every refill, never more lines than that.
    std::uint64_t written = 0;
    std::uint64_t counted = 0;
    for (int step = 1; step <= 40; ++step) {
        const auto now = t0 + 250ms + step * 25ms;
        note(budget, 50, now);
        const Taken got = take(budget, now);
        written += got.lines + (got.left_out != 0 ? 1 : 0);
        counted += got.left_out;
    }
    EXPECT_EQ(written, 4u) << "one second of flood at four a second";
    EXPECT_EQ(counted + budget.take(t0 + 2s, true).left_out, 40u * 50u);
}

TEST(LineBudget, LinesKeepTheirOrderWithTheCounts) {
    LineBudget budget(limits, t0);
    note(budget, 6, t0);  // four lines, two left out
    EXPECT_EQ(take(budget, t0), (Taken{4, 0}));
    // A line that finds room while a count still waits joins the count, so no line goes out
    // before the count of the ones that came before it.
    budget.note(t0 + 300ms);
    EXPECT_EQ(take(budget, t0 + 300ms), (Taken{0, 3}));
    budget.note(t0 + 600ms);
    EXPECT_EQ(take(budget, t0 + 600ms), (Taken{1, 0}));
}

TEST(LineBudget, AQuietSpellRefillsTheBucketButNeverBeyondItsSize) {
    LineBudget budget(limits, t0);
    note(budget, 4, t0);
    take(budget, t0);
    note(budget, 10, t0 + 1h);
    EXPECT_EQ(take(budget, t0 + 1h), (Taken{4, 0}));
    // Part of a refill period counts from when the bucket last gained a line.
    note(budget, 2, t0 + 1h + 100ms);
    EXPECT_EQ(take(budget, t0 + 1h + 240ms), (Taken{0, 0}));
    EXPECT_EQ(take(budget, t0 + 1h + 250ms), (Taken{0, 8}));
}

TEST(LineBudget, TheLastLookWritesAWaitingCountAtOnce) {
    LineBudget budget(limits, t0);
    note(budget, 9, t0);
    EXPECT_EQ(take(budget, t0, true), (Taken{4, 5}));
    EXPECT_FALSE(budget.has_work());
}

TEST(LineBudget, NoteTellsWhenTheWriterHasNewWork) {
    LineBudget budget(limits, t0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(budget.note(t0));
        EXPECT_FALSE(budget.note(t0)) << "the writer was told already";
        EXPECT_EQ(take(budget, t0), (Taken{2, 0}));
    }
    EXPECT_TRUE(budget.note(t0)) << "the first line left out starts a count";
    EXPECT_FALSE(budget.note(t0)) << "the writer waits for the count's room already";
}

TEST(LeftOutLine, SaysHowManyAndWhichLine) {
    EXPECT_EQ(ulm::rt::left_out_line(4817, "a line"), "\u2026 and 4817 more: a line");
}

}  // namespace
