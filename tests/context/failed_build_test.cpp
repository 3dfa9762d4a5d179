// A build whose address "https://:/ulmareth/" has an empty host: the address does not parse, the
// builder stops with the unwrap's fatal error, releases everything it took and never writes the
// caller's place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "context/builder.hpp"
#include "context/packed_assets.hpp"
#include "context/site_host.hpp"
#include "platform/runtime/alloc_testing.hpp"
#include "platform/runtime/fatal.hpp"

namespace {

using ulm::ApplicationContext;
using ulm::rt::alloc_testing::thread_tally;

constexpr unsigned char untouched = 0xa5;

struct Outcome {
    bool failed = false;
    std::string message;
    std::string file;
    std::uint32_t line = 0, column = 0;
    bool place_untouched = false;
};

// Runs one build into a place filled with a pattern and copies plain facts about it into `out`,
// so that everything the build and its fatal error took has been released when this returns.
// The copies go into the texts' existing room, which a caller may have reserved beforehand.
void run_build(Outcome& out) {
    alignas(ApplicationContext) unsigned char place[sizeof(ApplicationContext)];
    std::memset(place, untouched, sizeof place);
    {
        auto result = ulm::rt::catch_fatal([&] {
            ulm::build_application_context(reinterpret_cast<ApplicationContext*>(place),
                                           ulm::packed_asset_table());
        });
        if (!result) {
            out.failed = true;
            out.message = result.error().message;
            out.file = result.error().location.file;
            out.line = result.error().location.line;
            out.column = result.error().location.column;
        }
    }
    out.place_untouched =
        std::all_of(place, place + sizeof place, [](unsigned char b) { return b == untouched; });
}

TEST(FailedBuild, AnAddressWithoutHostStopsTheBuildAtTheEntryUnit) {
    ASSERT_EQ(ulm::site_address, "https://:/ulmareth/");
    Outcome o;
    run_build(o);
    ASSERT_TRUE(o.failed);
    EXPECT_EQ(o.message, "called `Result::unwrap()` on an `Err` value: EmptyHost");
    EXPECT_EQ(o.file, "src\\main");
    EXPECT_EQ(o.line, 5u);
    EXPECT_EQ(o.column, 14u);
    EXPECT_TRUE(o.place_untouched) << "the place is written only when the build has finished";
}

TEST(FailedBuild, ReleasesEveryBlockItTook) {
    Outcome o;
    o.message.reserve(128);
    o.file.reserve(32);
    run_build(o);  // a first run leaves behind whatever the runtime keeps for a thread once
    const auto before = thread_tally();
    run_build(o);
    const auto after = thread_tally();
    ASSERT_TRUE(o.failed);
    EXPECT_EQ(after.live_blocks, before.live_blocks);
    EXPECT_EQ(after.live_bytes, before.live_bytes);
}

}  // namespace
