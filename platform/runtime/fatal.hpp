// Fatal errors: the runtime's way of stopping a thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ulm::rt {

// Where a fatal error was raised, as the report shows it ("src\main:5:14").
struct Location {
    std::string_view file;
    std::uint32_t line;
    std::uint32_t column;
};

// The place in the sources that calls it. The build maps the project's folder away
// (-fmacro-prefix-map in the top CMakeLists.txt), so a report names the file from the
// repository root ("platform/shell/gtk/run.cpp") whatever folder the program was built in.
inline Location here(std::source_location site = std::source_location::current()) {
    return Location{site.file_name(), site.line(), site.column()};
}

// The payload that a fatal error carries while it unwinds. It deliberately does not derive from
// std::exception: a guard tells the runtime's own stop apart from every foreign exception.
struct FatalError {
    std::string message;
    Location location;
};

// Writes the report to standard error at once (a line feed, the thread's name and system number,
// the location, the message, the backtrace note), then unwinds by throwing FatalError.
// Raised while the same thread is already unwinding from one, it ends the process at once.
// Only catch_fatal and run_main_thread may catch the FatalError: they end the unwinding.
[[noreturn]] void raise_fatal(std::string message, Location where);

// Anything with a debug form: a free function `debug_form(const E&)` found by lookup.
template <class E>
concept HasDebugForm = requires(const E& e) {
    { debug_form(e) } -> std::convertible_to<std::string>;
};

// Turns an error value into the fatal error
// "called `Result::unwrap()` on an `Err` value: " + debug form, raised at `where`.
template <class T, HasDebugForm E>
T unwrap(std::expected<T, E>&& result, Location where) {
    if (!result) {
        raise_fatal("called `Result::unwrap()` on an `Err` value: " +
                        std::string(debug_form(result.error())),
                    where);
    }
    return std::move(*result);
}

namespace detail {
// The guard has taken the FatalError that this thread raised: the thread is no longer unwinding.
void fatal_caught() noexcept;
// An exception that is not the runtime's own reached a guard: one line, then the fail-fast end.
[[noreturn]] void foreign_exception_reached_guard() noexcept;
}  // namespace detail

// Runs `f` under a guard: a fatal error that leaves it becomes the error result; any other
// exception is reported as one that cannot be caught and ends the process by the fail-fast.
template <class F>
auto catch_fatal(F&& f) -> std::expected<std::invoke_result_t<F>, FatalError> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            std::forward<F>(f)();
            return {};
        } else {
            return std::forward<F>(f)();
        }
    } catch (FatalError& e) {
        detail::fatal_caught();
        return std::unexpected(std::move(e));
    } catch (...) {
        detail::foreign_exception_reached_guard();
    }
}

}  // namespace ulm::rt
