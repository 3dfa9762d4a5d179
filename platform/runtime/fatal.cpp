#include "platform/runtime/fatal.hpp"

#include <cstdlib>
#include <exception>

#include "platform/runtime/internal.hpp"
#include "platform/runtime/process.hpp"
#include "platform/runtime/thread.hpp"

namespace ulm::rt {

namespace {
// Fatal errors of this thread that are unwinding and no guard has taken yet.
thread_local int unwinding_fatal_errors = 0;

void append_location(std::string& out, Location where) {
    char digits[24];
    out += where.file;
    out += ':';
    out += internal::format_decimal(where.line, digits);
    out += ':';
    out += internal::format_decimal(where.column, digits);
}

void append_thread(std::string& out) {
    char digits[24];
    out += "thread '";
    out += current_thread_name();
    out += "' (";
    out +=
        internal::format_decimal(static_cast<unsigned long long>(current_thread_number()), digits);
    out += ')';
}

// "\nthread 'name' (number) <what> at <location><between><message>\n"
std::string report_line(std::string_view what, Location where, std::string_view between,
                        std::string_view message) {
    std::string out = "\n";
    append_thread(out);
    out += what;
    out += " at ";
    append_location(out, where);
    out += between;
    out += message;
    out += '\n';
    return out;
}
}  // namespace

void raise_fatal(std::string message, Location where) {
    if (unwinding_fatal_errors > 0 || std::uncaught_exceptions() > 0) {
        // A second stop while the first is still unwinding cannot unwind as well: one line, and
        // the process ends here.
        static_cast<void>(write_stderr(report_line(
            " raised a fatal error", where, " while it was unwinding, aborting: ", message)));
        fail_fast();
    }
    static_cast<void>(
        write_stderr(report_line(" stopped by a fatal error", where, ":\n", message)));
    write_backtrace_note();
    ++unwinding_fatal_errors;
    throw FatalError{std::move(message), where};
}

namespace detail {

void fatal_caught() noexcept {
    if (unwinding_fatal_errors > 0) --unwinding_fatal_errors;
}

void foreign_exception_reached_guard() noexcept {
    std::string line = "\nfatal runtime error: ";
    append_thread(line);
    line +=
        ": an exception that is not the runtime's fatal error reached a guard; foreign "
        "exceptions cannot be caught, aborting\n";
    static_cast<void>(write_stderr(line));
    fail_fast();
}

}  // namespace detail

}  // namespace ulm::rt
