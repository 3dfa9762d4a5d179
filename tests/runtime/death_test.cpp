// What reaches standard error, and how the process ends, on the roads that end it: failed
// allocations, foreign exceptions, a fatal error raised while unwinding, stack overflows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>

#include <array>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/runtime/alloc_testing.hpp"
#include "platform/runtime/fatal.hpp"
#include "platform/runtime/thread.hpp"

namespace {

namespace at = ulm::rt::alloc_testing;
using testing::HasSubstr;
using testing::Not;
using ulm::rt::catch_fatal;
using ulm::rt::Location;
using ulm::rt::raise_fatal;
using ulm::rt::SlotShare;
using ulm::rt::ThreadConfig;

// Every raise_fatal here reports this location, which the expected output spells src\main:5:14.
constexpr Location entry{"src\\main", 5, 14};
// The line that each fail-fast and fatal-error report ends with, compared exactly.
constexpr std::string_view note =
    "note: set the environment variable ULMARETH_BACKTRACE=1 to have a backtrace printed\n";

// AddressSanitizer and ThreadSanitizer take SIGSEGV for themselves and report faults their way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizer_takes_faults = true;
#else
constexpr bool sanitizer_takes_faults = false;
#endif

// The child re-runs this program, so threads of the parent do not disturb it.
class ThreadsafeDeathTest : public testing::Test {
  protected:
    // Set in SetUp so that every test of the four fixture names below uses this style, whatever
    // the command line chose.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
using AllocationFailure = ThreadsafeDeathTest;
using ForeignException = ThreadsafeDeathTest;
using FatalError = ThreadsafeDeathTest;
using StackOverflow = ThreadsafeDeathTest;

// Runs `body` on a facility thread and waits for it.
void on_thread(std::string_view name, std::size_t stack, std::function<void()> body) {
    // The slot receives 0 after body returns; join waits for the thread, and its result is
    // discarded. If spawning fails the handle is empty and body never runs.
    auto handle = ulm::rt::spawn_named_thread<int>(ThreadConfig{name, stack},
                                                   [body = std::move(body)](SlotShare<int> share) {
                                                       body();
                                                       share.store(0);
                                                   });
    if (handle) static_cast<void>(ulm::rt::join_thread(std::move(*handle)));
}

// Where allocations go, so that the compiler cannot leave out an unused new-expression.
void* volatile sink = nullptr;

// Its 64-byte alignment is what the "aligned" cases ask of new; with 192 bytes per object, an
// array of two asks for 384.
struct alignas(64) Aligned {
    std::array<char, 192> bytes;
};

// Even the nothrow forms must write the size line and die by SIGABRT rather than return null.
TEST_F(AllocationFailure, EveryFormWritesTheSizeAndEndsByTheFailFast) {
    struct Case {
        const char* form;
        std::size_t size;
        std::function<void()> allocate;
    };
    const Case cases[] = {
        {"new", 48, [] { sink = new std::array<char, 48>; }},
        {"new[]", 1000, [] { sink = new char[1000]; }},
        {"nothrow new", 24, [] { sink = new (std::nothrow) std::array<char, 24>; }},
        {"nothrow new[]", 7, [] { sink = new (std::nothrow) char[7]; }},
        {"aligned new", 192, [] { sink = new Aligned; }},
        {"aligned new[]", 384, [] { sink = new Aligned[2]; }},
        {"aligned nothrow new", 192, [] { sink = new (std::nothrow) Aligned; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // Each case runs in a child process, so its injected failure touches neither the parent
        // nor the next case.
        EXPECT_EXIT(
            {
                at::fail_nth_allocation_on_this_thread(1);
                c.allocate();
            },
            testing::KilledBySignal(SIGABRT),
            testing::Eq("memory allocation of " + std::to_string(c.size) + " bytes failed\n" +
                        std::string(note)));
    }
}

// The child must abort on the failed allocation itself: stderr holds only the size line and the
// note, never a fatal error raised after the guard.
TEST_F(AllocationFailure, InsideAFatalErrorsGuardNothingUnwinds) {
    // No fatal-error report and no guard's result: the process simply ends.
    EXPECT_EXIT(
        {
            const auto r = catch_fatal([] {
                // Allocated before the counter is armed, so it is not counted; it would be
                // released if the failure unwound the body.
                std::string kept(100, 'x');
                // Counting starts here: `a` is the first allocation and `b` the second, whose 300
                // characters plus the terminating null ask for 301 bytes.
                at::fail_nth_allocation_on_this_thread(2);
                std::string a(200, 'a');
                std::string b(300, 'b');  // the failing one
            });
            raise_fatal(r ? "guard returned" : "guard failed", entry);
        },
        testing::KilledBySignal(SIGABRT),
        testing::Eq("memory allocation of 301 bytes failed\n" + std::string(note)));
}

// "application-context-construction" has 32 characters, so a failure injected only at 32 bytes
// shows that storing the name asks for exactly that many.
TEST_F(AllocationFailure, TheThirtyTwoByteThreadNameTakesThirtyTwoBytes) {
    EXPECT_EXIT(
        {
            at::fail_allocation_of_size(32);
            const ulm::rt::ThreadName name("application-context-construction");
        },
        testing::KilledBySignal(SIGABRT),
        testing::StartsWith("memory allocation of 32 bytes failed\n"));
}

// A std::exception inside catch_fatal on this thread and an int thrown on a facility thread must
// both end in the same single line, with the thread's name, then SIGABRT.
TEST_F(ForeignException, EndsTheProcessWithOneLine) {
    const auto one_line = testing::MatchesRegex(
        "\nfatal runtime error: thread '[^']*' \\([0-9]+\\): an exception that is not the "
        "runtime's fatal error reached a guard; foreign exceptions cannot be caught, aborting\n");
    // The cast discards the guard's result, which the child never gets to.
    EXPECT_EXIT(static_cast<void>(catch_fatal([] { throw std::runtime_error("foreign"); })),
                testing::KilledBySignal(SIGABRT), one_line);
    // A body that lets one out on a facility thread.
    EXPECT_EXIT(on_thread("foreign-body", 1 << 20, [] { throw 7; }),
                testing::KilledBySignal(SIGABRT),
                testing::AllOf(one_line, HasSubstr("thread 'foreign-body'")));
}

// Raises a second fatal error while the first unwinds through it.
struct RaisesWhenReleased {
    // Runs while the first fatal error leaves the body, so this is the second error, raised during
    // unwinding.
    ~RaisesWhenReleased() { raise_fatal("second", entry); }
};

// stderr must hold the first error's report and then the abort line for the second; no "guard
// returned" shows that catch_fatal never returns.
TEST_F(FatalError, ASecondOneWhileUnwindingEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            static_cast<void>(catch_fatal([] {
                const RaisesWhenReleased r;
                raise_fatal("first", entry);
            }));
            raise_fatal("the guard returned", entry);  // never reached
        },
        testing::KilledBySignal(SIGABRT),
        testing::AllOf(HasSubstr("stopped by a fatal error at src\\main:5:14:\nfirst\n"),
                       HasSubstr("raised a fatal error at src\\main:5:14 while it was unwinding, "
                                 "aborting: second\n"),
                       Not(HasSubstr("guard returned"))));
}

volatile int keep_going = 1;

// Each level keeps a 512-byte volatile frame and uses it after the call returns, so neither the
// frames nor the recursion can be optimised away. keep_going stays 1, so the recursion ends only
// when the stack runs out.
[[gnu::noinline]] int deep(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (keep_going == 0) return frame[0];
    return deep(depth + 1) + frame[0];
}

// On a 256 KiB stack that is at most about 512 levels of 512-byte frames; stderr must be exactly
// the overflow line.
TEST_F(StackOverflow, OnAFacilityThreadWritesTheOverflowLineAndAborts) {
    if (sanitizer_takes_faults) GTEST_SKIP() << "the sanitizer handles SIGSEGV itself";
    EXPECT_EXIT(on_thread("overflow-probe", 256 * 1024, [] { static_cast<void>(deep(0)); }),
                testing::KilledBySignal(SIGABRT),
                testing::Eq("\nthread 'overflow-probe' has overflowed its stack\n"));
}

// A fault that is not an overflow must end by SIGSEGV, without the overflow line.
TEST_F(StackOverflow, OtherFaultsKeepTheirDefaultEnd) {
    if (sanitizer_takes_faults) GTEST_SKIP() << "the sanitizer handles SIGSEGV itself";
    EXPECT_EXIT(on_thread("fault-probe", 1 << 20,
                          [] {
                              // A PROT_NONE page faults on the first write, and it is not the
                              // thread's stack.
                              void* page = mmap(nullptr, 4096, PROT_NONE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                              *static_cast<volatile char*>(page) = 1;
                          }),
                testing::KilledBySignal(SIGSEGV), Not(HasSubstr("overflowed")));
    // A SIGSEGV that was sent, not caused, ends the process the same way.
    EXPECT_EXIT(on_thread("sent-probe", 1 << 20, [] { raise(SIGSEGV); }),
                testing::KilledBySignal(SIGSEGV), Not(HasSubstr("overflowed")));
}

}  // namespace
