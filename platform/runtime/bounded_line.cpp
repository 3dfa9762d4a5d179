#include "platform/runtime/bounded_line.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/runtime/internal.hpp"
#include "platform/runtime/process.hpp"
#include "platform/runtime/thread.hpp"

namespace ulm::rt {

LineBudget::LineBudget(Limits limits, Clock::time_point start)
    : limits_(limits), tokens_(limits.burst), refilled_(start) {}

void LineBudget::refill(Clock::time_point now) {
    if (tokens_ >= limits_.burst) {
        refilled_ = now;
        return;
    }
    if (now < refilled_ + limits_.refill_every) return;
    const auto periods = static_cast<std::uint64_t>((now - refilled_) / limits_.refill_every);
    const std::uint64_t room = limits_.burst - tokens_;
    if (periods >= room) {
        tokens_ = limits_.burst;
        refilled_ = now;
    } else {
        tokens_ += static_cast<std::uint32_t>(periods);
        refilled_ += limits_.refill_every * static_cast<Clock::rep>(periods);
    }
}

bool LineBudget::note(Clock::time_point now) {
    refill(now);
    const bool had_work = has_work();
    if (left_out_ == 0 && tokens_ > 0) {
        --tokens_;
        ++pending_;
    } else {
        ++left_out_;
    }
    return !had_work;
}

LineBudget::Due LineBudget::take(Clock::time_point now, bool final) {
    refill(now);
    Due due;
    due.lines = std::exchange(pending_, 0);
    if (left_out_ != 0) {
        if (tokens_ > 0 || final) {
            if (tokens_ > 0) --tokens_;
            due.left_out = std::exchange(left_out_, 0);
        } else {
            due.retry_at = refilled_ + limits_.refill_every;
        }
    }
    return due;
}

std::string left_out_line(std::uint64_t count, std::string_view line) {
    char digits[24];
    std::string out = "\u2026 and ";
    out += internal::format_decimal(count, digits);
    out += " more: ";
    out += line;
    return out;
}

struct BoundedLine::State {
    State(std::string l, LineBudget::Limits limits)
        : line(std::move(l)), budget(limits, LineBudget::Clock::now()) {}

    const std::string line;
    std::mutex lock;
    std::condition_variable work;  // the writer waits here
    std::condition_variable idle;  // the end of the process waits here for the writer
    LineBudget budget;
    bool writer_running = false;
    bool writing = false;  // the writer is in a write, outside the lock
    bool finishing = false;
    std::optional<LineBudget::Clock::time_point> last_start_attempt;
};

namespace {

// The states whose writer runs, for the last look before the process ends. Never destroyed:
// writers may still run while the process's exit handlers do.
struct Writers {
    std::mutex lock;
    std::vector<std::shared_ptr<BoundedLine::State>> states;
};
Writers& writers() {
    static Writers* all = new Writers;
    return *all;
}

constexpr std::size_t writer_stack = std::size_t{256} * 1024;
// Lines are put together into writes of at most this many.
constexpr std::uint64_t lines_a_write = 64;

void write_lines(const std::string& line, std::uint64_t count) {
    std::string chunk;
    const std::uint64_t first = std::min(count, lines_a_write);
    chunk.reserve((line.size() + 1) * first);
    for (std::uint64_t i = 0; i < first; ++i) {
        chunk += line;
        chunk += '\n';
    }
    while (count != 0) {
        const std::uint64_t batch = std::min(count, lines_a_write);
        // A failed write (a closed pipe, a full disk) loses only what standard error could not
        // take; there is no one to tell.
        static_cast<void>(
            write_stderr(std::string_view(chunk).substr(0, (line.size() + 1) * batch)));
        count -= batch;
    }
}

void run_writer(BoundedLine::State& s) {
    std::unique_lock held(s.lock);
    for (;;) {
        const LineBudget::Due due = s.budget.take(LineBudget::Clock::now(), s.finishing);
        if (due.lines == 0 && due.left_out == 0) {
            s.idle.notify_all();
            if (due.retry_at) {
                s.work.wait_until(held, *due.retry_at);
            } else {
                s.work.wait(held);
            }
            continue;
        }
        s.writing = true;
        held.unlock();
        write_lines(s.line, due.lines);
        if (due.left_out != 0) write_lines(left_out_line(due.left_out, s.line), 1);
        held.lock();
        s.writing = false;
    }
}

// Starts the writer of `state`, with its lock held. A system that refuses the thread is asked
// again at most once a second; the budget keeps counting the lines meanwhile.
void start_writer(const std::shared_ptr<BoundedLine::State>& state,
                  LineBudget::Clock::time_point now) {
    if (const auto& last = state->last_start_attempt;
        last && now - *last < std::chrono::seconds(1)) {
        return;
    }
    state->last_start_attempt = now;
    auto spawned = spawn_named_thread<int>(ThreadConfig{"stderr-writer", writer_stack},
                                           [state](SlotShare<int>) { run_writer(*state); });
    if (!spawned) return;
    // The handle goes: the writer runs until the process ends.
    state->writer_running = true;
    const std::lock_guard all(writers().lock);
    writers().states.push_back(state);
}

}  // namespace

BoundedLine::BoundedLine(std::string line, LineBudget::Limits limits)
    : state_(std::make_shared<State>(std::move(line), limits)) {}

void BoundedLine::write() {
    const auto now = LineBudget::Clock::now();
    const std::lock_guard held(state_->lock);
    const bool wake = state_->budget.note(now);
    if (!state_->writer_running) {
        start_writer(state_, now);
    } else if (wake) {
        state_->work.notify_one();
    }
}

namespace internal {

void flush_bounded_lines(std::chrono::milliseconds patience, bool final) noexcept {
    const auto deadline = LineBudget::Clock::now() + patience;
    std::vector<std::shared_ptr<BoundedLine::State>> states;
    {
        const std::lock_guard all(writers().lock);
        states = writers().states;
    }
    for (const auto& s : states) {
        std::unique_lock held(s->lock);
        if (final) s->finishing = true;
        s->work.notify_one();
        s->idle.wait_until(held, deadline, [&] {
            return !s->writing && !(final ? s->budget.has_work() : s->budget.has_lines());
        });
    }
}

}  // namespace internal

}  // namespace ulm::rt
