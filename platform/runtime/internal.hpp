// What the runtime's own source files share; not for users of the runtime.
#pragma once

#include <chrono>
#include <cstddef>
#include <source_location>
#include <string_view>

#include "platform/runtime/fatal.hpp"

namespace ulm::rt::internal {

// Records the main thread's handle ("main" and its system number), installs its alternate signal
// stack and the process's stack-overflow handler.
void register_main_thread();

// Waits up to `patience` until the writers of bounded lines have written every line granted so
// far. With `final` (the process is about to end) they also write the counts of lines left out
// at once, whatever their bounds: the counts would otherwise be lost. A writer that a full pipe
// holds up is not waited for any longer than that.
void flush_bounded_lines(std::chrono::milliseconds patience, bool final) noexcept;

// Writes `value` in decimal into `out` (at least 20 bytes) and gives the digits; allocates nothing.
std::string_view format_decimal(unsigned long long value, char* out);

// The runtime's own fatal errors name the place in its sources where they are raised, by the
// path from the repository root.
inline Location here(std::source_location s = std::source_location::current()) {
    std::string_view file = s.file_name();
    if (const auto at = file.rfind("platform/runtime/"); at != std::string_view::npos) {
        file.remove_prefix(at);
    }
    return Location{file, s.line(), s.column()};
}

}  // namespace ulm::rt::internal
