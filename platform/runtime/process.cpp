#include "platform/runtime/process.hpp"

#include <execinfo.h>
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
