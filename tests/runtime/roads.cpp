// A small program for the process tests: each mode takes one road of the runtime that ends the
// process, or prints what a test needs to compare across runs. Linked with the product
// allocator (ulm_alloc), so a failing allocation here also shows that the replacement is in.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/runtime/bounded_line.hpp"
#include "platform/runtime/fatal.hpp"
#include "platform/runtime/hash_map.hpp"
#include "platform/runtime/process.hpp"
#include "platform/runtime/thread.hpp"

namespace {

using namespace ulm::rt;

constexpr Location entry{"src\\main", 5, 14};

// A file opened by a static initialiser, as a library might open one when it loads: it must not
// take the place of a standard stream that the launcher closed.
const int opened_at_start = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);

std::string_view mode;
std::size_t size_argument = 0;

void note_exit_handlers() {
    static_cast<void>(write_stderr("exit handlers ran\n"));
}

struct Owned {
    ~Owned() { static_cast<void>(write_stderr("released what main owned\n")); }
};

volatile int keep_going = 1;
// Where allocations go, so that the compiler cannot leave out an unused new-expression.
void* volatile sink = nullptr;

[[gnu::noinline]] int deep(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (keep_going == 0) return frame[0];
    return deep(depth + 1) + frame[0];
}

void raise_without_unwinding() noexcept {
    raise_fatal("inside a function that cannot throw", entry);
}

template <class T, class Body>
T run_on_thread(std::string_view name, Body body) {
    auto handle = spawn_named_thread<T>(ThreadConfig{name, 8388608}, std::move(body));
    auto result = join_thread(std::move(unwrap(std::move(handle), entry)));
    if (!result) exit_process(101);  // the thread has written its report
    return std::move(*result);
}

void body() {
    if (mode == "main-fatal") {
        const Owned owned;
        raise_fatal(
            "unable to create thread with 8MiB stack: SystemError { code: 11, message: "
            "\"Resource temporarily unavailable\" }",
            entry);
    } else if (mode == "thread-fatal") {
        // The context thread's road: the body's guard takes the error, main writes its line.
        auto handle = spawn_named_thread<int>(
            ThreadConfig{"application-context-construction", 8388608}, [](SlotShare<int> share) {
                share.store(catch_fatal([]() -> int { raise_fatal("build failed", entry); }));
                share.release();
            });
        if (!join_thread(std::move(*handle))) {
            if (!write_stderr("generated application context panicked during creation\n")) {
                raise_fatal("failed printing to stderr", entry);
            }
            exit_process(101);
        }
    } else if (mode == "exit-process") {
        std::fputs("buffered output", stdout);
        exit_process(101);
    } else if (mode == "alloc-fail") {
        sink = new char[size_argument];
    } else if (mode == "nothrow-alloc-fail") {
        sink = new (std::nothrow) char[size_argument];
    } else if (mode == "foreign") {
        throw std::runtime_error("not ours");
    } else if (mode == "terminate") {
        raise_without_unwinding();
    } else if (mode == "overflow-main") {
        static_cast<void>(deep(0));
    } else if (mode == "stack-size") {
        const std::size_t size = run_on_thread<std::size_t>(
            "application-context-construction", [](SlotShare<std::size_t> share) {
                pthread_attr_t attr;
                pthread_getattr_np(pthread_self(), &attr);
                std::size_t s = 0;
                pthread_attr_getstacksize(&attr, &s);
                pthread_attr_destroy(&attr);
                share.store(s);
            });
        std::printf("%zu\n", size);
    } else if (mode == "standard-streams") {
        // What descriptors 0, 1 and 2 are, and which one the early file got, on descriptor
        // `size_argument`.
        std::string report;
        for (int fd = 0; fd <= 2; ++fd) {
            char target[256];
            const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target,
                                       sizeof target - 1);
            report += std::to_string(fd) + " " + (n < 0 ? "closed" : std::string(target, n)) + "\n";
        }
        report += "early " + std::to_string(opened_at_start) + "\n";
        static_cast<void>(!::write(static_cast<int>(size_argument), report.data(), report.size()));
        exit_process(0);
    } else if (mode == "bounded-flood") {
        // The shell's wrong-key line as a page floods it, then the shell's end after the window
        // closed.
        ulm::rt::BoundedLine line("a page command with a wrong invoke key was dropped",
                                  {256, std::chrono::milliseconds(250)});
        for (std::size_t i = 0; i < size_argument; ++i) line.write();
        exit_process(0);
    } else if (mode == "hash-keys") {
        const std::string keys = run_on_thread<std::string>(
            "application-context-construction", [](SlotShare<std::string> share) {
                HashMap<std::filesystem::path, std::filesystem::path> a, b, c, d;
                HashMap<std::string, int> e;
                std::string out;
                for (const HashKeys k : {a.keys(), b.keys(), c.keys(), d.keys(), e.keys()}) {
                    out += std::to_string(k.k0) + " " + std::to_string(k.k1) + "\n";
                }
                share.store(std::move(out));
            });
        std::fputs(keys.c_str(), stdout);
    } else {
        raise_fatal("unknown mode", entry);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    mode = argv[1];
    if (argc > 2) size_argument = std::strtoull(argv[2], nullptr, 10);
    std::atexit(note_exit_handlers);
    return run_main_thread(body);
}
