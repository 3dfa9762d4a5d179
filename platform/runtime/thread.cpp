#include "platform/runtime/thread.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/runtime/internal.hpp"
#include "platform/runtime/process.hpp"

namespace ulm::rt {

namespace {

// What reports and the fault handler read about the running thread. Plain values only: the
// fault handler reads them on the alternate signal stack, where nothing may allocate.
struct CurrentThread {
    const char* name = nullptr;  // nullptr: a thread the runtime does not know
    std::size_t name_size = 0;
    long number = 0;
    std::uintptr_t guard_low = 0;  // the addresses whose fault is a stack overflow
    std::uintptr_t guard_high = 0;
};
thread_local CurrentThread current;

constexpr std::size_t alt_stack_size = 20480;
// The kernel keeps this much unmapped below the main thread's stack (stack_guard_gap).
constexpr std::size_t main_guard_gap = std::size_t{256} * 4096;

void note_guard_range(bool main_thread) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* low = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0 &&
        pthread_attr_getguardsize(&attr, &guard) == 0) {
        const auto stack_low = reinterpret_cast<std::uintptr_t>(low);
        const std::size_t below = main_thread ? main_guard_gap : guard;
        current.guard_low = stack_low - std::min<std::uintptr_t>(below, stack_low);
        current.guard_high = stack_low;
    }
    pthread_attr_destroy(&attr);
}

[[noreturn]] void write_overflow_and_abort() {
    // Only async-signal-safe calls here: plain writes of known texts.
    static_cast<void>(write_stderr("\nthread '"));
    static_cast<void>(write_stderr(current.name != nullptr
                                       ? std::string_view(current.name, current.name_size)
                                       : std::string_view("<unnamed>")));
    static_cast<void>(write_stderr("' has overflowed its stack\n"));
    fail_fast();
}

extern "C" void on_fault(int sig, siginfo_t* info, void*) {
    const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (current.guard_low <= addr && addr < current.guard_high) write_overflow_and_abort();
    // Any other fault keeps the system's behaviour: back to the default action, which the
    // faulting instruction meets again when the handler returns; a signal that was sent rather
    // than caused by an instruction is sent again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    if (info->si_code <= 0) raise(sig);
}

void install_fault_handler_once() {
    static const bool installed = [] {
        for (int sig : {SIGSEGV, SIGBUS}) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            // A handler that is already there (a debugger's, a sanitizer's) keeps the signal.
            if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_sigaction = on_fault;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            sigaction(sig, &action, nullptr);
        }
        return true;
    }();
    static_cast<void>(installed);
}

// The alternate signal stack of one thread, on which the overflow report runs.
class AltStack {
  public:
    AltStack() {
        void* p = mmap(nullptr, alt_stack_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (p == MAP_FAILED) return;
        stack_t ss{};
        ss.ss_sp = p;
        ss.ss_size = alt_stack_size;
        if (sigaltstack(&ss, &previous_) != 0) {
            munmap(p, alt_stack_size);
            return;
        }
        memory_ = p;
    }
    AltStack(const AltStack&) = delete;
    AltStack& operator=(const AltStack&) = delete;
    ~AltStack() {
        if (memory_ == nullptr) return;
        // Give back what was there before (a sanitizer may own it) before unmapping ours.
        if ((previous_.ss_flags & SS_DISABLE) != 0 || previous_.ss_sp == nullptr) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        } else {
            sigaltstack(&previous_, nullptr);
        }
        munmap(memory_, alt_stack_size);
    }

  private:
    void* memory_ = nullptr;
    stack_t previous_{};
};

void set_current(std::string_view name, long number) {
    current.name = name.data();
    current.name_size = name.size();
    current.number = number;
}

extern "C" void* thread_start(void* arg) {
    auto* work = static_cast<detail::ThreadWork*>(arg);
    const std::shared_ptr<detail::ThreadRecord> record = work->record;
    const long number = static_cast<long>(gettid());
    record->number.store(number, std::memory_order_relaxed);
    set_current(record->name.view(), number);

    // The kernel holds 15 bytes and a terminator; the handle keeps the whole name.
    char kernel_name[16] = {};
    const std::string_view name = record->name.view();
    std::memcpy(kernel_name, name.data(), std::min<std::size_t>(name.size(), 15));
    pthread_setname_np(pthread_self(), kernel_name);

    {
        const AltStack alt_stack;
        note_guard_range(false);
        work->run();
        delete work;
        current.guard_low = current.guard_high = 0;
    }
    // Thread-local destructors that run after this no longer see the record's name.
    current = CurrentThread{};
    return nullptr;
}

}  // namespace

std::string_view current_thread_name() {
    if (current.name == nullptr) return "<unnamed>";
    return {current.name, current.name_size};
}

long current_thread_number() {
    return current.number != 0 ? current.number : static_cast<long>(gettid());
}

ThreadName::ThreadName(std::string_view text) : size_(text.size()) {
    if (size_ != 0) {
        bytes_.reset(new char[size_]);
        std::memcpy(bytes_.get(), text.data(), size_);
    }
}

std::string debug_form(const SystemError& e) {
    char buffer[256];
    const char* message = strerror_r(e.code, buffer, sizeof buffer);
    char digits[24];
    std::string out = "SystemError { code: ";
    if (e.code < 0) out += '-';
    out += internal::format_decimal(
        static_cast<unsigned long long>(e.code < 0 ? -static_cast<long long>(e.code) : e.code),
        digits);
    out += ", message: \"";
    out += message;
    out += "\" }";
    return out;
}

namespace detail {

std::expected<pthread_t, SystemError> start_thread(std::size_t stack_size, ThreadWork* work) {
    install_fault_handler_once();
    // The system wants whole pages and at least its minimum; 8 MiB is both already.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t size = std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN);
    if (size % page != 0) size += page - size % page;

    pthread_attr_t attr;
    if (const int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(SystemError{rc});
    int rc = pthread_attr_setstacksize(&attr, size);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_start, work);
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(SystemError{rc});
    return thread;
}

void join_system_thread(pthread_t thread) {
    if (const int rc = pthread_join(thread, nullptr); rc != 0) {
        raise_fatal("failed to join on thread: " + debug_form(SystemError{rc}), internal::here());
    }
}

void thread_ended_unexpectedly() {
    raise_fatal("threads should not terminate unexpectedly", internal::here());
}

}  // namespace detail

namespace internal {

void register_main_thread() {
    set_current("main", static_cast<long>(gettid()));
    install_fault_handler_once();
    // The main thread's alternate stack lives as long as the process, through the exit
    // handlers too, so it is never destroyed.
    alignas(AltStack) static unsigned char main_alt_stack[sizeof(AltStack)];
    static_cast<void>(new (main_alt_stack) AltStack());
    note_guard_range(true);
}

std::string_view format_decimal(unsigned long long value, char* out) {
    char* end = out + 20;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return {p, static_cast<std::size_t>(end - p)};
}

}  // namespace internal

}  // namespace ulm::rt
