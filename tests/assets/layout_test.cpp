/*
 * Tests lay_out_perfect_hash by building a PerfectHashMap from the hash key, displacements and
 * slot order it returns, then looking every key up. LaidOut owns the key strings and the entry
 * list that the map's spans view, so each map lives exactly as long as its LaidOut.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/asset_layout.hpp"

namespace {

using ulm::lay_out_perfect_hash;

// Builds the map the layout describes, with each key's own index as its value.
struct LaidOut {
    // Declared first, since the views, the entries and the map all refer to these strings.
    std::vector<std::string> keys;
    ulm::PerfectHashLayout layout;
    std::vector<std::pair<std::string_view, std::size_t>> entries;
    ulm::PerfectHashMap<std::size_t> map;

    explicit LaidOut(std::vector<std::string> k) : keys(std::move(k)) {
        std::vector<std::string_view> views(keys.begin(), keys.end());
        layout = lay_out_perfect_hash(views);
        // Entry position i holds keys[slots[i]], with that key's own index as its value, so a hit
        // shows which key was placed where.
        for (auto slot : layout.slots) entries.emplace_back(keys[slot], slot);
        // Built last, once entries and layout.displacements hold their final contents.
        map = {layout.hash_key, layout.displacements, entries};
    }
};

// Keys "/page-0.html", "/page-1.html", and so on.
std::vector<std::string> page_keys(std::size_t count) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back("/page-" + std::to_string(i) + ".html");
    return keys;
}

TEST(PerfectHashLayout, OnePageTakesTheFirstKeyAndDisplacementZero) {
    const LaidOut one({"/index.html"});
    EXPECT_EQ(one.layout.hash_key, 0xe207de9eb6020399u);
    ASSERT_EQ(one.layout.displacements.size(), 1u);
    EXPECT_EQ(one.layout.displacements[0].d1, 0u);
    EXPECT_EQ(one.layout.displacements[0].d2, 0u);
    EXPECT_EQ(one.layout.slots, std::vector<std::size_t>{0});
}

TEST(PerfectHashLayout, NoPagesGiveNoDisplacements) {
    const LaidOut none({});
    EXPECT_TRUE(none.layout.displacements.empty());
    EXPECT_TRUE(none.layout.slots.empty());
    // With no displacements the map reports any key as absent.
    EXPECT_EQ(none.map.get("/index.html"), nullptr);
}

TEST(PerfectHashLayout, EveryKeyIsFoundUnderTheLookUpRule) {
    for (std::size_t count : {2u, 3u, 5u, 6u, 17u, 64u, 300u}) {
        SCOPED_TRACE(count);
        const LaidOut many(page_keys(count));
        // One displacement per five keys, rounded up: 17 keys give 4 and 300 give 60.
        EXPECT_EQ(many.layout.displacements.size(), (count + 4) / 5);
        EXPECT_EQ(many.layout.slots.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto* found = many.map.get(many.keys[i]);
            ASSERT_NE(found, nullptr) << many.keys[i];
            EXPECT_EQ(*found, i);
        }
        for (std::string_view absent : {"/page-x.html", "", "/PAGE-0.html", "/page-0.htm"}) {
            EXPECT_EQ(many.map.get(absent), nullptr) << absent;
        }
    }
}

TEST(PerfectHashLayout, SameKeysSameLayout) {
    const LaidOut a(page_keys(40)), b(page_keys(40));
    EXPECT_EQ(a.layout.hash_key, b.layout.hash_key);
    // Layout is deterministic: the same keys give the same key, slots and displacements.
    EXPECT_EQ(a.layout.slots, b.layout.slots);
    ASSERT_EQ(a.layout.displacements.size(), b.layout.displacements.size());
    for (std::size_t i = 0; i < a.layout.displacements.size(); ++i) {
        EXPECT_EQ(a.layout.displacements[i].d1, b.layout.displacements[i].d1);
        EXPECT_EQ(a.layout.displacements[i].d2, b.layout.displacements[i].d2);
    }
}

TEST(PerfectHashLayout, RefusesAKeyGivenTwice) {
    const std::vector<std::string_view> keys = {"/a", "/b", "/a"};
    // A duplicate key is refused with std::invalid_argument, since two entries could never both be
    // found.
    EXPECT_THROW(lay_out_perfect_hash(keys), std::invalid_argument);
}

}  // namespace
