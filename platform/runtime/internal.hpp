// What the runtime's own source files share; not for users of the runtime.
#pragma once

#include <charconv>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace ulm::rt::internal {

// Records the main thread's handle ("main" and its system number), installs its alternate signal
// stack and the process's stack-overflow handler.
void register_main_thread();

// Waits up to `patience` until the writers of bounded lines have written every line granted so
// far. With `final` (the process is about to end) they also write the counts of lines left out
// at once, whatever their bounds: the counts would otherwise be lost. A writer that a full pipe
// holds up is not waited for any longer than that.
void flush_bounded_lines(std::chrono::milliseconds patience, bool final) noexcept;

// Writes `value` in decimal into `out` (at least 20 bytes) and gives the digits; allocates
// nothing, so the fault handler and a failed allocation may use it.
inline std::string_view format_decimal(unsigned long long value, char* out) {
    // 20 digits hold the largest value, so the conversion cannot run out of room.
    const char* end = std::to_chars(out, out + 20, value).ptr;
    return {out, static_cast<std::size_t>(end - out)};
}

}  // namespace ulm::rt::internal
