// Standard error, process exit and the fail-fast end.
#pragma once

#include <expected>
#include <string_view>

#include "platform/runtime/system_error.hpp"

namespace ulm::rt {

// Writes the whole text to standard error, retrying interrupted writes. A process without a
// standard error (closed or invalid descriptor) counts the write as done; any other failure
// comes back as the system's error.
std::expected<void, SystemError> write_stderr(std::string_view text);

// Gives the bounded lines a last moment to be written (see bounded_line.hpp), flushes buffered
// standard output and ends the process at once with the status, without running the handlers
// registered with atexit.
[[noreturn]] void exit_process(int status);

// The system's fail-fast end (abort()). Nothing unwinds and no exit handler runs.
[[noreturn]] void fail_fast() noexcept;

// The one-line note that follows every report and tells how to have a backtrace printed
// (or, when ULMARETH_BACKTRACE asks for it, the backtrace itself).
void write_backtrace_note() noexcept;

// Runs the main thread's body: names the thread "main", installs the stack-overflow handling and
// the terminate handler, and turns a fatal error that leaves `body` into exit status 101 through
// the ordinary exit (atexit handlers run), after the unwinding released what `body` owned.
// Returns 0 when `body` returns.
int run_main_thread(void (*body)());

}  // namespace ulm::rt
