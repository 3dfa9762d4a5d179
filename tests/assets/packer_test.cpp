// The packer run over tests/assets/pages: every file is found under "/" + its path, with its
// exact bytes, and nothing else is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "context/packed_assets.hpp"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exactly, CRLF included; a file that cannot be opened gives an empty
// vector.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Packer, EveryFileOfTheFolderUnderItsKey) {
    const auto provider = ulm::box_asset_table(ulm::packed_asset_table());
    std::set<std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(TEST_PAGES_DIR)) {
        if (!entry.is_regular_file()) continue;
        // generic_string uses "/" on every platform, so the key is "/" plus the path relative to
        // the pages folder.
        std::string key = fs::relative(entry.path(), TEST_PAGES_DIR).generic_string();
        key.insert(key.begin(), '/');
        keys.insert(key);
        const auto page = provider.look_up(key);
        ASSERT_TRUE(page.has_value()) << key;
        EXPECT_EQ(*page, read_file(entry.path())) << key;
    }
    EXPECT_GE(keys.size(), 7u);
    EXPECT_TRUE(keys.contains("/deep/er/style.css"));
    EXPECT_TRUE(keys.contains("/a b.html"));
    EXPECT_TRUE(keys.contains("/caf\xc3\xa9.html"));

    std::set<std::string> iterated;
    // The iterated keys must equal the found ones, so the table holds no extra entries.
    for (const auto& [key, stored] : provider.iterate()) iterated.emplace(key);
    EXPECT_EQ(iterated, keys);

    // Keys without the leading slash, folder names, a percent-encoded space, a changed case or a
    // trailing newline are all absent.
    for (std::string_view absent : {"index.html", "/deep/er", "/deep/er/", "/caf\xc3\xa9",
                                    "/CAFE.html", "/a%20b.html", "/empty.txt\n"}) {
        EXPECT_EQ(provider.look_up(absent), std::nullopt) << absent;
    }
}

}  // namespace
