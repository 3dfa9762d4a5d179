// The thread facility: named threads with an exact stack reservation, a result slot shared by
// the two sides, a join without a time limit, and the guard that catches the runtime's fatal error.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/runtime/fatal.hpp"

namespace ulm::rt {

// Exactly two settings. The name is kept whole in the thread's handle (reports use it); the
// kernel gets what it can hold (15 bytes).
struct ThreadConfig {
    std::string name;        // owned copy
    std::size_t stack_size;  // reserved exactly, whatever the environment says
};

// A system error with its debug form, e.g. `SystemError { code: 11, message: "..." }`.
struct SystemError {
    int code;
};
std::string debug_form(const SystemError& e);

// The body's share of the result slot. The body stores exactly one result, then releases its
// share (atomic decrement, release order) as its last action.
template <class T>
class SlotShare;

template <class T>
class JoinHandle;

// Starts `body(SlotShare<T>)` on a new thread named by the configuration: before the body runs,
// the thread records its handle (name, system number) for reports, gives the kernel its name,
// and installs a 20,480-byte alternate signal stack for the stack-overflow report.
// When the system refuses the thread, the body is released without running.
template <class T, class Body>
std::expected<JoinHandle<T>, SystemError> spawn_named_thread(ThreadConfig config, Body body);

// Waits without a time limit, checks that the thread released its share and that a result is
// there (otherwise the facility's own fatal errors), then takes the result out: the value, or the
// payload of the fatal error that ended the body.
template <class T>
std::expected<T, FatalError> join_thread(JoinHandle<T> handle);

// Runs `f` under a guard: a fatal error that leaves it becomes the error result; any other
// exception is reported as one that cannot be caught and ends the process by the fail-fast.
template <class F>
auto catch_fatal(F&& f) -> std::expected<decltype(f()), FatalError>;

// The running thread's name and system number as reports give them.
std::string_view current_thread_name();
long current_thread_number();

}  // namespace ulm::rt
