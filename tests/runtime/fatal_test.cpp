/*
 * Tests the fatal-error runtime: `unwrap` on `std::expected`, the `here()` source location, the
 * `catch_fatal` guard and the report written to standard error. Errors are raised with
 * `raise_fatal` and caught by `catch_fatal`, which returns a `std::expected` whose error holds the
 * message and location. Allocation tallies show that unwinding releases what the failed code
 * owned. Repeated raises show that each guard leaves the next raise able to unwind. A named
 * thread's capture shows the report's exact layout.
 */
#include "platform/runtime/fatal.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "platform/runtime/alloc_testing.hpp"
#include "platform/runtime/thread.hpp"

namespace {

using ulm::rt::catch_fatal;
using ulm::rt::FatalError;
using ulm::rt::Location;
using ulm::rt::raise_fatal;

constexpr Location entry{"src\\main", 5, 14};

enum class ParseError { EmptyHost, InvalidPort };
std::string debug_form(ParseError e) {
    return e == ParseError::EmptyHost ? "EmptyHost" : "InvalidPort";
}

TEST(Unwrap, PassesTheValueOrRaisesWithTheDebugForm) {
    EXPECT_EQ(ulm::rt::unwrap(std::expected<int, ParseError>(4), entry), 4);
    // The lambda returns `unwrap`'s result, so the call has a value type to pass through when
    // nothing is raised.
    const auto failed = catch_fatal([] {
        return ulm::rt::unwrap(
            std::expected<int, ParseError>(std::unexpected(ParseError::EmptyHost)), entry);
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "called `Result::unwrap()` on an `Err` value: EmptyHost");
    // The error keeps the `Location` given to `unwrap`, not where `unwrap` itself raised.
    EXPECT_EQ(failed.error().location.file, "src\\main");
}

TEST(Here, NamesTheCallerFromTheRepositoryRootWhereverTheTreeWasBuilt) {
    const Location site = ulm::rt::here();
    EXPECT_EQ(site.file, "tests/runtime/fatal_test.cpp");
    // `here()` is called two lines above, so the expected line is `__LINE__` minus 2.
    EXPECT_EQ(site.line, static_cast<std::uint32_t>(__LINE__ - 2));
}

TEST(FatalError, FailingBuilderReleasesEveryBlockItTook) {
    namespace at = ulm::rt::alloc_testing;
    std::unique_ptr<std::vector<int>> left_behind;
    auto builder = [&](bool leak) {
        std::vector<std::string> parts;
        // Forty-character strings are meant to give the unwinding heap blocks to release, besides
        // the boxed vector.
        for (int i = 0; i < 10; ++i) parts.push_back(std::string(40, 'x'));
        auto boxed = std::make_unique<std::vector<int>>(1000);
        if (leak) left_behind.reset(new std::vector<int>(100));  // two blocks, kept outside
        raise_fatal("stop", entry);
    };
    const at::Tally before = at::thread_tally();
    EXPECT_FALSE(catch_fatal([&] { builder(false); }).has_value());
    // An equal tally means the strings and the boxed vector were all freed while unwinding past
    // `raise_fatal`.
    EXPECT_EQ(at::thread_tally(), before);
    // The tally is not blind: blocks left behind show.
    EXPECT_FALSE(catch_fatal([&] { builder(true); }).has_value());
    // Only the vector kept in `left_behind` stays live; everything else the builder took is
    // released as before.
    EXPECT_EQ(at::thread_tally().live_blocks, before.live_blocks + 2);
}

TEST(FatalError, AGuardEndsTheUnwindingSoTheNextErrorUnwindsToo) {
    // Three rounds: each raise must unwind fully into its own guard, so a guard that left the
    // unwinding open would fail a later round.
    for (int i = 0; i < 3; ++i) {
        const auto r = catch_fatal([] { raise_fatal("again", entry); });
        ASSERT_FALSE(r.has_value());
    }
    // With nothing raised, `catch_fatal` passes the callable's return value through.
    EXPECT_EQ(catch_fatal([] { return 5; }).value(), 5);
}

TEST(FatalError, ReportNamesTheThreadItsNumberThePlaceAndTheMessage) {
    std::string report;
    long number = 0;
    auto handle = ulm::rt::spawn_named_thread<int>(
        ulm::rt::ThreadConfig{"application-context-construction", 1 << 20},
        [&](ulm::rt::SlotShare<int> share) {
            // Taken on the spawned thread itself, so the report's number can be checked against
            // it.
            number = ulm::rt::current_thread_number();
            // The report is written when the error is raised, even though `catch_fatal` then
            // catches it.
            testing::internal::CaptureStderr();
            auto r = catch_fatal([] {
                raise_fatal("called `Result::unwrap()` on an `Err` value: EmptyHost", entry);
            });
            report = testing::internal::GetCapturedStderr();
            // Stores 1 when the guard caught the error, so the join below yields 1.
            share.store(r.has_value() ? 0 : 1);
        });
    ASSERT_TRUE(handle.has_value());
    EXPECT_EQ(ulm::rt::join_thread(std::move(*handle)).value(), 1);
    EXPECT_EQ(report, "\nthread 'application-context-construction' (" + std::to_string(number) +
                          ") stopped by a fatal error at src\\main:5:14:\n"
                          "called `Result::unwrap()` on an `Err` value: EmptyHost\n"
                          "note: set the environment variable ULMARETH_BACKTRACE=1 to have a "
                          "backtrace printed\n");
}

}  // namespace
