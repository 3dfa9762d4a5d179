// Runs the roads program, road by road, and checks what it wrote and how it ended.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;

// AddressSanitizer and ThreadSanitizer take SIGSEGV for themselves and report faults their way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizer_takes_faults = true;
#else
constexpr bool sanitizer_takes_faults = false;
#endif

constexpr std::string_view note =
    "note: set the environment variable ULMARETH_BACKTRACE=1 to have a backtrace printed\n";

struct Outcome {
    pid_t pid = 0;
    int exit_status = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string out;
    std::string err;
};

struct Options {
    bool close_stderr = false;
    std::optional<rlim_t> stack_limit;
    std::vector<std::string> env;  // NAME=VALUE added to the environment
};

Options with_env(std::vector<std::string> env) {
    Options o;
    o.env = std::move(env);
    return o;
}

Options with_stack_limit(rlim_t limit) {
    Options o;
    o.stack_limit = limit;
    return o;
}

// Under a sanitizer its allocator must be told to refuse rather than stop the process.
const std::vector<std::string> may_return_null = {"ASAN_OPTIONS=allocator_may_return_null=1",
                                                  "TSAN_OPTIONS=allocator_may_return_null=1"};

Outcome run_roads(std::vector<std::string> args, const Options& options = {}) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        if (options.close_stderr) {
            close(STDERR_FILENO);
        } else {
            dup2(err_pipe[1], STDERR_FILENO);
        }
        if (options.stack_limit) {
            const rlimit limit{*options.stack_limit, *options.stack_limit};
            setrlimit(RLIMIT_STACK, &limit);
        }
        for (const std::string& e : options.env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(ROADS_EXE)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(ROADS_EXE, argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    Outcome run;
    run.pid = pid;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_fds = 2;
    while (open_fds > 0) {
        poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

TEST(Roads, FatalErrorOnTheMainThreadUnwindsThenExitsWith101) {
    const Outcome run = run_roads({"main-fatal"});
    EXPECT_EQ(run.exit_status, 101);
    EXPECT_EQ(run.err, "\nthread 'main' (" + std::to_string(run.pid) +
                           ") stopped by a fatal error at src\\main:5:14:\n"
                           "unable to create thread with 8MiB stack: SystemError { code: 11, "
                           "message: \"Resource temporarily unavailable\" }\n" +
                           std::string(note) +
                           "released what main owned\n"
                           "exit handlers ran\n");
}

TEST(Roads, FatalErrorOnTheContextThreadThenMainsLine) {
    const Outcome run = run_roads({"thread-fatal"});
    EXPECT_EQ(run.exit_status, 101);
    EXPECT_THAT(run.err, testing::MatchesRegex("\nthread 'application-context-construction' "
                                               "\\([0-9]+\\) stopped by a fatal error at "
                                               "src.main:5:14:\nbuild failed\nnote: [^\n]*\n"
                                               "generated application context panicked during "
                                               "creation\n"));
    EXPECT_THAT(run.err, Not(HasSubstr("(" + std::to_string(run.pid) + ")")));  // not main's
    EXPECT_THAT(run.err, Not(HasSubstr("exit handlers ran")));
}

TEST(Roads, ExitProcessFlushesStandardOutputAndSkipsExitHandlers) {
    const Outcome run = run_roads({"exit-process"});
    EXPECT_EQ(run.exit_status, 101);
    EXPECT_EQ(run.out, "buffered output");
    EXPECT_EQ(run.err, "");
}

// A sanitizer's allocator adds a warning line ("==pid==WARNING: ...") of its own.
std::string without_sanitizer_lines(const std::string& text) {
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("==")) kept += line + "\n";
    }
    return kept;
}

TEST(Roads, FailedAllocationWritesItsSizeAndEndsByTheFailFast) {
    // A real refusal of the system allocator, not a test hook: this program has the product
    // allocator.
    const Options options = with_env(may_return_null);
    for (const char* mode : {"alloc-fail", "nothrow-alloc-fail"}) {
        SCOPED_TRACE(mode);
        const Outcome run = run_roads({mode, "1152921504606846976"}, options);
        EXPECT_EQ(run.signal, SIGABRT);
        EXPECT_EQ(without_sanitizer_lines(run.err),
                  "memory allocation of 1152921504606846976 bytes failed\n" + std::string(note));
    }
}

TEST(Roads, ForeignExceptionAndTerminateEndByTheFailFast) {
    const Outcome foreign = run_roads({"foreign"});
    EXPECT_EQ(foreign.signal, SIGABRT);
    EXPECT_THAT(foreign.err, HasSubstr("foreign exceptions cannot be caught"));
    EXPECT_THAT(foreign.err, Not(HasSubstr("exit handlers ran")));

    const Outcome terminated = run_roads({"terminate"});
    EXPECT_EQ(terminated.signal, SIGABRT);
    EXPECT_THAT(terminated.err, HasSubstr("inside a function that cannot throw\n"));
    EXPECT_THAT(terminated.err, HasSubstr("fatal runtime error: thread 'main'"));
    EXPECT_THAT(terminated.err, HasSubstr("std::terminate"));
}

TEST(Roads, WithoutStandardErrorEveryRoadEndsAsBefore) {
    Options closed = with_env(may_return_null);
    closed.close_stderr = true;
    struct Case {
        std::vector<std::string> args;
        int exit_status;
        int signal;
    };
    const Case cases[] = {
        {{"main-fatal"}, 101, 0},
        {{"thread-fatal"}, 101, 0},
        {{"alloc-fail", "1152921504606846976"}, -1, SIGABRT},
        {{"foreign"}, -1, SIGABRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Outcome run = run_roads(c.args, closed);
        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_EQ(run.signal, c.signal);
        EXPECT_EQ(run.out, "");
    }
}

TEST(Roads, BacktraceWhenAskedFor) {
    const Outcome run = run_roads({"main-fatal"}, with_env({"ULMARETH_BACKTRACE=1"}));
    EXPECT_EQ(run.exit_status, 101);
    EXPECT_THAT(run.err, HasSubstr("stack backtrace:\n"));
    EXPECT_THAT(run.err, HasSubstr("raise_fatal"));  // a frame named from the exported symbols
    EXPECT_THAT(run.err, Not(HasSubstr("note: set")));
}

TEST(Roads, StackOverflowOnTheMainThread) {
    if (sanitizer_takes_faults) GTEST_SKIP() << "the sanitizer handles SIGSEGV itself";
    const Outcome run = run_roads({"overflow-main"}, with_stack_limit(1 << 20));
    EXPECT_EQ(run.signal, SIGABRT);
    EXPECT_EQ(run.err, "\nthread 'main' has overflowed its stack\n");
}

TEST(Roads, ThreadStackIsTheConfiguredSizeWhateverTheStackLimit) {
    for (const rlim_t limit : {rlim_t{1} << 20, rlim_t{64} << 20, RLIM_INFINITY}) {
        SCOPED_TRACE(limit);
        const Outcome run = run_roads({"stack-size"}, with_stack_limit(limit));
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.out, "8388608\n");
    }
}

std::vector<std::pair<unsigned long long, unsigned long long>> keys_of(const std::string& out) {
    std::vector<std::pair<unsigned long long, unsigned long long>> keys;
    std::istringstream in(out);
    unsigned long long k0 = 0;
    unsigned long long k1 = 0;
    while (in >> k0 >> k1) keys.emplace_back(k0, k1);
    return keys;
}

TEST(Roads, EachRunDrawsItsOwnKeys) {
    const auto first = keys_of(run_roads({"hash-keys"}).out);
    const auto second = keys_of(run_roads({"hash-keys"}).out);
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(first[i].first, first[0].first + i);
        EXPECT_EQ(first[i].second, first[0].second);
    }
    EXPECT_NE(first[0], second[0]);
}

}  // namespace
