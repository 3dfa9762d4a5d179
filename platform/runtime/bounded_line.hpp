// A line that something outside the program decides how often to cause (a page's requests, for
// one): written to standard error by a thread of its own, so the caller never waits on the
// stream, and bounded, so the stream cannot be flooded. Lines beyond the bound are counted and
// the count is written in their place ("… and 4817 more: <line>"); none is lost silently.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ulm::rt {

// The accounting of one bounded line, clocked by its caller. A bucket holds `burst` lines and
// gains one every `refill_every`; a line that is written takes one, and so does a line that
// gives the count of the ones left out. A line that finds the bucket empty, or a count still
// waiting to be written, is left out and counted, so the lines and the counts keep their order.
class LineBudget {
  public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::uint32_t burst;
        Clock::duration refill_every;
    };

    // What is to be written now, in this order.
    struct Due {
        std::uint64_t lines = 0;     // copies of the line
        std::uint64_t left_out = 0;  // a count of lines left out (0: none to write now)
        // When lines left out wait for the bucket: the time at which they can be written.
        std::optional<Clock::time_point> retry_at;
    };

    LineBudget(Limits limits, Clock::time_point start);

    // One occurrence of the line. True when it gives the writer work that it did not have.
    bool note(Clock::time_point now);

    // Takes what is due. `final` writes a waiting count whatever the bucket holds: the process
    // is about to end and the count would be lost.
    Due take(Clock::time_point now, bool final = false);

    bool has_work() const { return pending_ != 0 || left_out_ != 0; }
    bool has_lines() const { return pending_ != 0; }

  private:
    void refill(Clock::time_point now);

    Limits limits_;
    std::uint32_t tokens_;
    Clock::time_point refilled_;  // when the bucket last gained a line, or was full
    std::uint64_t pending_ = 0;   // lines granted, not yet taken by the writer
    std::uint64_t left_out_ = 0;
};

// One bounded line on standard error. The writing thread ("stderr-writer") starts with the
// first line; the state it shares with it lives until the process ends, whatever happens to
// this handle.
class BoundedLine {
  public:
    // `line` without its line feed.
    BoundedLine(std::string line, LineBudget::Limits limits);

    // Counts one occurrence and hands it to the writing thread; never waits on standard error.
    void write();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// The text that stands for `count` lines left out.
std::string left_out_line(std::uint64_t count, std::string_view line);

}  // namespace ulm::rt
