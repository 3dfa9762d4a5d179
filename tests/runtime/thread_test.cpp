/*
 * Tests the runtime's named threads. spawn_named_thread starts a body on a new thread with the
 * configured name and stack size. The body stores its result in its SlotShare and releases it, and
 * join_thread hands back the stored value or a FatalError. Joining raises a fatal error when the
 * body ended without a result or still held its share. A spawn the system refuses destroys the
 * body once without calling it, and ThreadName is checked to own a copy of its bytes.
 */
#include "platform/runtime/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using ulm::rt::catch_fatal;
using ulm::rt::FatalError;
using ulm::rt::join_thread;
using ulm::rt::Location;
using ulm::rt::SlotShare;
using ulm::rt::spawn_named_thread;
using ulm::rt::SystemError;
using ulm::rt::ThreadConfig;

// At 32 bytes it is longer than the 15 bytes a Linux thread name can hold, so the kernel name is
// expected cut to its first 15 bytes while the runtime keeps the whole name.
constexpr std::string_view long_name = "application-context-construction";  // 32 bytes

// What a thread saw of itself while its body ran.
struct Seen {
    std::size_t stack_size = 0;
    std::string kernel_name;
    std::string name;
    long number = 0;
    long gettid = 0;
};

// Must run on the thread under test, since every value is read from the calling thread: stack
// size, kernel name, runtime name and number, and kernel thread id.
Seen look_at_this_thread() {
    Seen s;
    pthread_attr_t attr;
    EXPECT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &s.stack_size);
    pthread_attr_destroy(&attr);
    char kernel[64] = {};
    pthread_getname_np(pthread_self(), kernel, sizeof kernel);
    s.kernel_name = kernel;
    s.name = std::string(ulm::rt::current_thread_name());
    s.number = ulm::rt::current_thread_number();
    s.gettid = static_cast<long>(::gettid());
    return s;
}

// Joins right after spawning, so the result is whatever the body left in its slot, or the error it
// stored there.
template <class T, class Body>
std::expected<T, FatalError> run_on_thread(ThreadConfig config, Body body) {
    auto handle = spawn_named_thread<T>(std::move(config), std::move(body));
    if (!handle) ADD_FAILURE() << debug_form(handle.error());
    return join_thread(std::move(*handle));
}

TEST(Thread, HasItsExactStackItsNameAndItsNumber) {
    struct Case {
        std::size_t stack;
        std::string_view name;
        std::string_view kernel;
    };
    // The name of exactly 15 bytes fits the kernel limit and comes back unchanged. The 64 KiB case
    // is left out under ThreadSanitizer because the reported stack would differ.
    std::vector<Case> cases = {Case{8388608, long_name, "application-con"},
                               Case{8388608 * 4, "exactly-15-byte", "exactly-15-byte"}};
#if !defined(__SANITIZE_THREAD__)  // ThreadSanitizer enlarges small stacks for itself
    cases.push_back(Case{65536, "short", "short"});
#endif
    for (const Case& c : cases) {
        const auto seen = run_on_thread<Seen>(ThreadConfig{c.name, c.stack}, [](SlotShare<Seen> s) {
            s.store(look_at_this_thread());
            s.release();
        });
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->stack_size, c.stack);
        EXPECT_EQ(seen->kernel_name, c.kernel);
        EXPECT_EQ(seen->name, c.name);
        // The runtime's thread number is the spawned thread's kernel id, so it must differ from
        // the id of the test's own thread.
        EXPECT_EQ(seen->number, seen->gettid);
        EXPECT_NE(seen->number, static_cast<long>(::gettid()));
    }
}

TEST(Thread, FailedBodyHandsBackThePayload) {
    const auto result = run_on_thread<std::string>(
        ThreadConfig{"failing-body", 1 << 20}, [](SlotShare<std::string> share) {
            // catch_fatal turns the raise into an error value; once stored, join_thread returns it
            // as its error with the message and location intact.
            share.store(catch_fatal([]() -> std::string {
                ulm::rt::raise_fatal("the builder stopped", Location{"src\\main", 5, 14});
            }));
            share.release();
        });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "the builder stopped");
    EXPECT_EQ(result.error().location.line, 5u);
    EXPECT_EQ(result.error().location.column, 14u);
}

TEST(Thread, MovesTheValueOutOfTheSlot) {
    auto result = run_on_thread<std::unique_ptr<int>>(
        ThreadConfig{"value", 1 << 20}, [p = std::make_unique<int>(7)](auto share) mutable {
            share.store(std::move(p));
            share.release();
        });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(**result, 7);
}

// Counts how often it was run and whether it was released.
struct Probe {
    int* runs;
    int* releases;
    Probe(int* r, int* d) : runs(r), releases(d) {}
    // A moved-from Probe gives up its releases pointer, so only the last owner counts a release
    // when destroyed; runs counts calls.
    Probe(Probe&& o) noexcept : runs(o.runs), releases(std::exchange(o.releases, nullptr)) {}
    ~Probe() {
        if (releases != nullptr) ++*releases;
    }
    void operator()(SlotShare<int> share) {
        ++*runs;
        share.store(1);
    }
};

TEST(Thread, RefusedThreadReleasesTheBodyWithoutRunningIt) {
    int runs = 0;
    int releases = 0;
    // No system maps a stack of 2^62 bytes; glibc reports the refusal as EAGAIN.
    auto handle = spawn_named_thread<int>(ThreadConfig{"too-big", std::size_t{1} << 62},
                                          Probe(&runs, &releases));
    // The refused spawn must destroy the body exactly once without calling it: runs stays 0 while
    // releases reaches 1.
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(), SystemError{EAGAIN});
    EXPECT_EQ(debug_form(handle.error()),
              "SystemError { code: 11, message: \"Resource temporarily unavailable\" }");
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(releases, 1);
}

TEST(Thread, JoinRaisesWhenTheThreadGaveNoResultOrKeptItsShare) {
    // A body that ends without storing anything.
    auto no_result = catch_fatal([] {
        return run_on_thread<int>(ThreadConfig{"no-result", 1 << 20}, [](SlotShare<int>) {});
    });
    ASSERT_FALSE(no_result.has_value());
    EXPECT_EQ(no_result.error().message, "threads should not terminate unexpectedly");

    // A body that stores a result but leaves its share behind, still held, when it ends.
    std::unique_ptr<SlotShare<int>> kept;
    auto held = catch_fatal([&] {
        return run_on_thread<int>(ThreadConfig{"kept-share", 1 << 20}, [&](SlotShare<int> s) {
            s.store(3);
            kept = std::make_unique<SlotShare<int>>(std::move(s));
        });
    });
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(held.error().message, "threads should not terminate unexpectedly");
    // kept outlives the join; resetting it here drops the last reference to the slot.
    kept.reset();  // the last reference takes the slot with it
}

TEST(ThreadName, OwnsExactlyItsBytes) {
    const ulm::rt::ThreadName name(long_name);
    EXPECT_EQ(name.size(), 32u);
    EXPECT_EQ(name.view(), long_name);
    // Each data pointer differs from its source, so both construction and copying take their own
    // copy of the bytes.
    EXPECT_NE(name.view().data(), long_name.data());  // an owned copy, not the constant
    const ulm::rt::ThreadName copy = name;
    EXPECT_EQ(copy.view(), long_name);
    EXPECT_NE(copy.view().data(), name.view().data());
}

}  // namespace
