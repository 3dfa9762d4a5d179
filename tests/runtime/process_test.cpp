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
    bool hung = false;     // killed after the test's patience ran out
    int exit_status = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string out;
    std::string err;
};

// What the launcher gives the program as its standard error.
enum class Stderr {
    Read,        // a pipe that the test reads
    Closed,      // no descriptor 2 at all
    BrokenPipe,  // a pipe whose reading end is closed
    Unread,      // a pipe that nobody reads
    FullPipe,    // the same, filled to the brim before the program starts
    DevFull,     // /dev/full: every write fails with ENOSPC
};

struct Options {
    Stderr err = Stderr::Read;
    bool close_stdin = false;
    bool close_stdout = false;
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

// A pipe of one page, filled so that the next write to it waits until someone reads.
void fill_pipe(int write_end) {
    fcntl(write_end, F_SETPIPE_SZ, 4096);
    fcntl(write_end, F_SETFL, fcntl(write_end, F_GETFL) | O_NONBLOCK);
    const char block[512] = {};
    while (write(write_end, block, sizeof block) > 0) {
    }
    fcntl(write_end, F_SETFL, fcntl(write_end, F_GETFL) & ~O_NONBLOCK);
}

// How long a road may take before the test counts the program as hung. Only a hang reaches it.
constexpr int patience_ms = 60'000;

Outcome run_roads(std::vector<std::string> args, const Options& options = {}) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
    if (options.err == Stderr::FullPipe) fill_pipe(err_pipe[1]);
    if (options.err == Stderr::BrokenPipe) {
        close(err_pipe[0]);
        err_pipe[0] = -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        switch (options.err) {
            case Stderr::Read:
            case Stderr::Unread:
            case Stderr::FullPipe:
            case Stderr::BrokenPipe:
                dup2(err_pipe[1], STDERR_FILENO);
                break;
            case Stderr::Closed:
                close(STDERR_FILENO);
                break;
            case Stderr::DevFull:
                dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), STDERR_FILENO);
                break;
        }
        if (options.close_stdin) close(STDIN_FILENO);
        if (options.close_stdout) close(STDOUT_FILENO);
        // The test runner may ignore SIGPIPE; a launcher need not.
        signal(SIGPIPE, SIG_DFL);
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
    // An unread pipe's reading end is only held open.
    const bool read_err = options.err == Stderr::Read;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {read_err ? err_pipe[0] : -1, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_fds = read_err ? 2 : 1;
    while (open_fds > 0) {
        if (poll(fds, 2, patience_ms) == 0) {
            kill(pid, SIGKILL);
            run.hung = true;
            break;
        }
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
    for (const pollfd& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    if (!read_err && err_pipe[0] >= 0) close(err_pipe[0]);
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

const char* stderr_name(Stderr kind) {
    switch (kind) {
        case Stderr::Read:
            return "read";
        case Stderr::Closed:
            return "closed";
        case Stderr::BrokenPipe:
            return "broken pipe";
        case Stderr::Unread:
            return "pipe never read";
        case Stderr::FullPipe:
            return "full pipe never read";
        case Stderr::DevFull:
            return "/dev/full";
    }
    return "?";
}

// Whatever the launcher made of standard error, every road ends as it does with one: no road
// ends by SIGPIPE, none waits on the stream. Only the bounded line is given a pipe that is full
// from the start; a fatal report's few hundred bytes are written with a blocking write.
TEST(Roads, WhateverStandardErrorIsEveryRoadEndsAsBefore) {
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
        {{"bounded-flood", "100000"}, 0, 0},
    };
    for (const Case& c : cases) {
        for (const Stderr kind : {Stderr::Closed, Stderr::BrokenPipe, Stderr::Unread,
                                  Stderr::DevFull, Stderr::FullPipe}) {
            if (kind == Stderr::FullPipe && c.args[0] != "bounded-flood") continue;
            SCOPED_TRACE(c.args[0] + ", stderr " + stderr_name(kind));
            Options options = with_env(may_return_null);
            options.err = kind;
            const Outcome run = run_roads(c.args, options);
            EXPECT_FALSE(run.hung);
            EXPECT_EQ(run.exit_status, c.exit_status);
            EXPECT_EQ(run.signal, c.signal);
            EXPECT_EQ(run.out, "");
        }
    }
}

// Descriptors that the launcher closed are /dev/null before anything runs, so a file that a
// static initialiser opens gets a number of its own (the test runner may hand on descriptors
// above 2).
TEST(Roads, ClosedStandardStreamsBecomeDevNullBeforeAnyFileIsOpened) {
    Options in_and_err;
    in_and_err.close_stdin = true;
    in_and_err.err = Stderr::Closed;
    const Outcome first = run_roads({"standard-streams", "1"}, in_and_err);
    EXPECT_EQ(first.exit_status, 0);
    EXPECT_THAT(first.out, testing::MatchesRegex("0 /dev/null\n1 pipe:\\[[0-9]+\\]\n"
                                                 "2 /dev/null\nearly ([3-9]|[0-9][0-9]+)\n"));

    Options out;
    out.close_stdout = true;
    const Outcome second = run_roads({"standard-streams", "2"}, out);
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_THAT(second.err,
                testing::MatchesRegex("0 /dev/null\n1 /dev/null\n"
                                      "2 pipe:\\[[0-9]+\\]\nearly ([3-9]|[0-9][0-9]+)\n"));
}

// The wrong-key line of the shell under a flood: the first 256 lines, then counts, and every
// line is either written or counted by the time the process ends.
TEST(Roads, ABoundedLineWritesItsFirstLinesThenCountsTheRest) {
    const std::string line = "a page command with a wrong invoke key was dropped";
    const Outcome run = run_roads({"bounded-flood", "100000"});
    EXPECT_EQ(run.exit_status, 0);
    std::istringstream in(run.err);
    std::uint64_t lines = 0;
    std::uint64_t counted = 0;
    std::uint64_t counts = 0;
    for (std::string got; std::getline(in, got);) {
        if (got == line) {
            EXPECT_EQ(counts, 0u) << "a line after a count";
            ++lines;
            continue;
        }
        const std::string head = "\u2026 and ";
        const std::string tail = " more: " + line;
        ASSERT_TRUE(got.starts_with(head) && got.ends_with(tail)) << got;
        counted += std::stoull(got.substr(head.size(), got.size() - head.size() - tail.size()));
        ++counts;
    }
    EXPECT_EQ(lines, 256u);
    EXPECT_EQ(lines + counted, 100000u);
    EXPECT_GE(counts, 1u);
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
