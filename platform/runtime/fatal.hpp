// Fatal errors: the runtime's way of stopping a thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace ulm::rt {

// Where a fatal error was raised, as the report shows it ("src\main:5:14").
struct Location {
    std::string_view file;
    std::uint32_t line;
    std::uint32_t column;
};

// The payload that a fatal error carries while it unwinds. It deliberately does not derive from
// std::exception: a guard tells the runtime's own stop apart from every foreign exception.
struct FatalError {
    std::string message;
    Location location;
};

// Writes the report to standard error at once (a line feed, the thread's name and system number,
// the location, the message, the backtrace note), then unwinds by throwing FatalError.
// Raised while the same thread is already unwinding from one, it ends the process at once.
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
        raise_fatal("called `Result::unwrap()` on an `Err` value: " + std::string(debug_form(result.error())),
                    where);
    }
    return std::move(*result);
}

}  // namespace ulm::rt
