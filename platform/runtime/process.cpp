#include "platform/runtime/process.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/runtime/fatal.hpp"
#include "platform/runtime/internal.hpp"
#include "platform/runtime/thread.hpp"

namespace ulm::rt {

namespace {

// A launcher may start the program with standard input, output or error closed. The next file
// the process opened would then take that descriptor, and whatever the program or a library
// writes to standard error would go into it (an X11 connection, an eventfd). /dev/null takes
// each missing one first, so that a write to a missing standard error writes nothing.
void give_missing_standard_streams_dev_null() noexcept {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open by now, so this one is the lowest free number.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0) return;  // no /dev/null: nothing better can stand in
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Runs before every initialiser of the program and of the libraries it loads, so that no file
// is opened before the standard streams are settled. SIGPIPE is ignored from here on too: with
// standard error a pipe that nobody reads any more, a report would otherwise end the process
// by that signal instead of its exit status (the toolkit ignores it later anyway).
void settle_process_start(int, char**, char**) {
    const int saved = errno;
    give_missing_standard_streams_dev_null();
    ::signal(SIGPIPE, SIG_IGN);
    errno = saved;
}

[[gnu::section(".preinit_array"),
  gnu::used]] void (*const settle_process_start_entry)(int, char**, char**) = settle_process_start;

}  // namespace

std::expected<void, SystemError> write_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // A windowed process has no standard error; what it would have shown is dropped.
            if (errno == EBADF) return {};
            return std::unexpected(SystemError{errno});
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void exit_process(int status) {
    internal::flush_bounded_lines(std::chrono::milliseconds(200), true);
    std::fflush(stdout);
    ::_exit(status);
}

void fail_fast() noexcept {
    std::abort();
}

namespace {
bool backtrace_requested() {
    const char* v = std::getenv("ULMARETH_BACKTRACE");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}
}  // namespace

void write_backtrace_note() noexcept {
    if (!backtrace_requested()) {
        static_cast<void>(write_stderr(
            "note: set the environment variable ULMARETH_BACKTRACE=1 to have a backtrace "
            "printed\n"));
        return;
    }
    static_cast<void>(write_stderr("stack backtrace:\n"));
    void* frames[128];
    const int n = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

namespace {
[[noreturn]] void on_terminate() noexcept {
    char digits[24];
    std::string line = "\nfatal runtime error: thread '";
    line += current_thread_name();
    line += "' (";
    line +=
        internal::format_decimal(static_cast<unsigned long long>(current_thread_number()), digits);
    line +=
        ") ended in std::terminate (an exception reached a function that cannot pass it on), "
        "aborting\n";
    static_cast<void>(write_stderr(line));
    fail_fast();
}
}  // namespace

int run_main_thread(void (*body)()) {
    internal::register_main_thread();
    std::set_terminate(on_terminate);
    bool failed = false;
    try {
        body();
    } catch (FatalError&) {
        detail::fatal_caught();
        failed = true;
    } catch (...) {
        detail::foreign_exception_reached_guard();
    }
    // The report was written when the error was raised and the unwinding has released what the
    // body owned; the ordinary exit runs the exit handlers and flushes the standard streams.
    if (failed) std::exit(101);
    return 0;
}

}  // namespace ulm::rt
