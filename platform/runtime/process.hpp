// Standard error, process exit and the fail-fast end.
#pragma once

#include <string_view>

namespace ulm::rt {

// Writes the whole text to standard error. A process without a standard error (closed or
// invalid descriptor) counts the write as done; any other failure is reported as false.
bool write_stderr(std::string_view text);

// Flushes buffered standard output and ends the process at once with the status, without
// running the handlers registered with atexit.
[[noreturn]] void exit_process(int status);

// The system's fail-fast end (code 7 on the original platform; abort() here). Nothing unwinds.
[[noreturn]] void fail_fast();

// The one-line note that follows every report and tells how to have a backtrace printed
// (or, when that was asked for, the backtrace itself).
void write_backtrace_note();

// Runs the main thread's body: names the thread "main", installs the stack-overflow handling and
// the terminate handler, and turns a fatal error that leaves `body` into exit status 101 through
// the ordinary exit (atexit handlers run), after the unwinding released what `body` owned.
int run_main_thread(void (*body)());

}  // namespace ulm::rt
