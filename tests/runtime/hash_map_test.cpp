/*
 * Tests `HashMap` and its per-thread source of hash keys. Each map draws a `HashKeys` pair from
 * its thread's source. Consecutive maps get a first key one higher and share the second key, and
 * the first key wraps at 2^64. Empty maps allocate nothing. Equality ignores keys and insertion
 * order, copies keep their source's keys, and equal paths spelled differently hash alike.
 */
#include "platform/runtime/hash_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/alloc_testing.hpp"
#include "platform/runtime/hash_keys.hpp"

namespace {

using ulm::rt::HashKeys;
using ulm::rt::HashMap;
using Path = std::filesystem::path;

// Five maps made in a row on a fresh thread (the source's first use there), as a settings
// record makes them.
std::vector<HashKeys> five_maps_on_a_new_thread() {
    std::vector<HashKeys> keys;
    std::thread([&] {
        HashMap<Path, Path> a, b, c, d;
        HashMap<std::string, int> e;
        // Written on the thread before `join`, so reading `keys` after the join sees the five
        // pairs.
        keys = {a.keys(), b.keys(), c.keys(), d.keys(), e.keys()};
    }).join();
    return keys;
}

TEST(HashKeys, FiveMapsTakeConsecutiveFirstKeysAndOneSecondKey) {
    const auto keys = five_maps_on_a_new_thread();
    for (std::uint64_t i = 0; i < 5; ++i) {
        // For example, a first map with k0 = 7 gives 8, 9, 10, 11 to the next four.
        EXPECT_EQ(keys[i].k0, keys[0].k0 + i) << i;
        EXPECT_EQ(keys[i].k1, keys[0].k1) << i;
    }
    // Each thread seeds its own source from the system; two seeds agree with chance 2^-128.
    const auto other = five_maps_on_a_new_thread();
    EXPECT_NE(other[0], keys[0]);
}

TEST(HashKeys, FirstKeyWrapsAtTwoToTheSixtyFour) {
    std::thread([] {
        constexpr auto max = std::numeric_limits<std::uint64_t>::max();
        // Seeds the source so that the next draw returns {max - 1, 42}.
        ulm::rt::testing::set_thread_hash_keys(HashKeys{max - 1, 42});
        const std::vector<HashKeys> expected = {{max - 1, 42}, {max, 42}, {0, 42}, {1, 42}};
        // The first keys run max - 1, max, 0, 1: unsigned wraparound, with k1 fixed.
        for (const HashKeys& want : expected) EXPECT_EQ(ulm::rt::draw_hash_keys(), want);
    }).join();
}

TEST(HashMap, EmptyMapAllocatesNothing) {
    namespace at = ulm::rt::alloc_testing;
    const at::Tally before = at::thread_tally();
    {
        HashMap<Path, Path> files;
        HashMap<std::string, std::string> plugins;
        EXPECT_EQ(at::thread_tally(), before);
        plugins.emplace("a-plugin-name-longer-than-sso", "value");
        EXPECT_GT(at::thread_tally().live_blocks, before.live_blocks);  // the tally does see maps
    }
    EXPECT_EQ(at::thread_tally(), before);
}

TEST(HashMap, EqualityIsByContentWhateverTheKeys) {
    HashMap<std::string, int> a, b;
    // Two maps on one thread draw consecutive first keys, so equality below cannot rest on equal
    // keys.
    ASSERT_NE(a.keys(), b.keys());
    EXPECT_EQ(a, b);
    for (int i = 0; i < 100; ++i) a.emplace("k" + std::to_string(i), i);
    for (int i = 99; i >= 0; --i) b.emplace("k" + std::to_string(i), i);
    EXPECT_EQ(a, b);
    b["k50"] = -1;
    EXPECT_NE(a, b);
    const HashMap<std::string, int> copy = a;
    // A copy keeps its source's keys rather than drawing new ones.
    EXPECT_EQ(copy.keys(), a.keys());
    EXPECT_EQ(copy, a);
}

TEST(HashMap, PathKeysFindEqualPathsSpelledOtherwise) {
    HashMap<Path, Path> files;
    files.emplace("usr/share/app", "a");
    files.emplace("/etc/app.conf", "b");
    // `std::filesystem::path` compares element by element, so the doubled separator names the same
    // path.
    EXPECT_EQ(files.count("usr//share/app"), 1u);
    EXPECT_EQ(files.count("usr/share/app/"), 0u);  // a trailing separator is another path
    EXPECT_EQ(files.at("/etc//app.conf"), "b");
    // Of these four spellings, only "a//b" and "a/b" compare equal apart from each with itself;
    // "a/./b" keeps its dot element.
    for (const char* p : {"a//b", "a/b", "/a", "a/./b"}) {
        for (const char* q : {"a//b", "a/b", "/a", "a/./b"}) {
            if (Path(p) == Path(q)) {
                EXPECT_EQ(files.hash_function()(Path(p)), files.hash_function()(Path(q)));
            }
        }
    }
}

}  // namespace
