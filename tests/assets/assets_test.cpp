/*
 * Tests the packed asset table and the provider built around it: the one packed page, the
 * perfect-hash index rule, Brotli decoding of stored bytes, and the policy hashes handed out per
 * page. OnePage and HashedTable build small tables in place, so a test can choose the stored
 * bytes, the displacements or the hashes while everything else stays as packed. Look-ups go either
 * straight through ulm::asset_table_interface on a table the test owns, or through the provider
 * that box_asset_table returns. Either way the result is an owned byte vector, or nothing, so
 * results compare by value. compress makes the streams that a look-up has to undo.
 */
#include "platform/shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "context/packed_assets.hpp"
#include "platform/runtime/siphash.hpp"

namespace {

using ulm::AssetEntry;
using ulm::AssetTable;
using ulm::Displacement;
using ulm::PolicyHash;
using ulm::PolicyHashes;
using ulm::PolicyHashKind;
using Bytes = std::vector<std::uint8_t>;
using Stored = std::span<const std::uint8_t>;

// The decoded text of the one packed page, CRLF line ends included;
// LookUpGivesThePageForItsKeyAlone expects it to be 132 bytes, against 93 stored bytes in the
// table.
constexpr std::string_view placeholder_page =
    "<!DOCTYPE html>\r\n"
    "<html>\r\n"
    "<head><meta charset=\"utf-8\"><title>Loading...</title></head>\r\n"
    "<body><p>Redirecting...</p></body>\r\n"
    "</html>\r\n";

// Copies the text's bytes as they are, with no terminator added.
Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Brotli-encodes at quality 9 with a 22-bit window in generic mode; the buffer starts at the
// encoder's worst-case bound and is cut down to the size the encoder writes back through `size`.
Bytes compress(const Bytes& bytes) {
    Bytes out(BrotliEncoderMaxCompressedSize(bytes.size()));
    std::size_t size = out.size();
    // A failed encode shows up as a test failure, not as an exception.
    EXPECT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

// With one entry the index is taken modulo 1, so any hash lands on entry 0 and only the key
// compare decides.
constexpr std::array<Displacement, 1> one_displacement = {Displacement{0, 0}};

// A one-page table whose stored bytes are whatever the test hands in.
struct OnePage {
    std::array<AssetEntry, 1> entries;
    AssetTable table;
    // key and stored are views, so the caller's bytes must outlive the object. The page-hash map
    // gets the packed key but no displacements or entries, and there are no global hashes, so
    // every page has an empty hash list.
    OnePage(std::string_view key, Stored stored, std::span<const Displacement> displacements)
        : entries{AssetEntry{key, stored}},
          table{.pages = {0xe207de9eb6020399, displacements, entries},
                .global_hashes = {},
                .page_hashes = {0xe207de9eb6020399, {}, {}}} {}
};

// The interface call without the boxed provider, for tables a test builds itself.
std::optional<Bytes> look_up(const AssetTable& table, std::string_view key) {
    return ulm::asset_table_interface.look_up(table, key);
}

// Pins the exact shape the packer emits for one page: a zero displacement, one entry, and no
// hashes of either kind.
TEST(PackedAssets, TableAsPacked) {
    const AssetTable table = ulm::packed_asset_table();
    EXPECT_EQ(table.pages.hash_key, 0xe207de9eb6020399u);
    ASSERT_EQ(table.pages.displacements.size(), 1u);
    EXPECT_EQ(table.pages.displacements[0].d1, 0u);
    EXPECT_EQ(table.pages.displacements[0].d2, 0u);
    ASSERT_EQ(table.pages.entries.size(), 1u);
    EXPECT_EQ(table.pages.entries[0].first, "/index.html");
    EXPECT_EQ(table.pages.entries[0].second.size(), 93u);
    EXPECT_TRUE(table.global_hashes.empty());
    EXPECT_EQ(table.page_hashes.hash_key, 0xe207de9eb6020399u);
    EXPECT_TRUE(table.page_hashes.displacements.empty());
    EXPECT_TRUE(table.page_hashes.entries.empty());
}

TEST(PackedAssets, LookUpGivesThePageForItsKeyAlone) {
    const auto provider = ulm::box_asset_table(ulm::packed_asset_table());
    const auto page = provider.look_up("/index.html");
    ASSERT_TRUE(page.has_value());
    // 93 stored bytes give 132 decoded ones, so the look-up decompresses rather than copying.
    EXPECT_EQ(page->size(), 132u);
    EXPECT_EQ(*page, bytes_of(placeholder_page));
    // Every key falls on the one entry, whose key then differs.
    for (std::string_view key : {"index.html", "/INDEX.HTML", "/Index.html", "/index.htm",
                                 "/index.html ", "/index.html/", "", "/"}) {
        EXPECT_EQ(provider.look_up(key), std::nullopt) << '"' << key << '"';
    }
    // Each call decodes afresh into a buffer of its own.
    EXPECT_EQ(provider.look_up("/index.html"), page);
}

TEST(PackedAssets, IterateGivesTheStoredBytesAsAView) {
    const auto provider = ulm::box_asset_table(ulm::packed_asset_table());
    const auto entries = provider.iterate();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "/index.html");
    EXPECT_EQ(entries[0].second.size(), 93u);
    // The stored bytes are not the page, so iterate hands out the compressed form as it is.
    EXPECT_NE(Bytes(entries[0].second.begin(), entries[0].second.end()),
              bytes_of(placeholder_page));
    // The constant data itself, not a copy of it.
    EXPECT_EQ(entries.data(), provider.table().pages.entries.data());
    // Two calls to packed_asset_table point at the same constant bytes, so copies of the table
    // share that data.
    EXPECT_EQ(entries[0].second.data(), ulm::packed_asset_table().pages.entries[0].second.data());
}

TEST(PackedAssets, NoPolicyHashesForAnyKey) {
    const auto provider = ulm::box_asset_table(ulm::packed_asset_table());
    for (std::string_view key : {"/index.html", "", "/other.html"}) {
        const auto hashes = provider.page_script_hashes(key);
        EXPECT_TRUE(hashes.empty()) << key;
        // begin equal to end checks the empty range as iteration sees it, not only its size.
        EXPECT_EQ(hashes.begin(), hashes.end()) << key;
    }
}

// The boxed table is a copy at its own address, yet its spans still view the same constant
// entries, and the interface is the one shared object.
TEST(AssetProvider, BoxesAHeapCopyPairedWithTheInterface) {
    const AssetTable table = ulm::packed_asset_table();
    const auto provider = ulm::box_asset_table(table);
    EXPECT_NE(&provider.table(), &table);
    EXPECT_EQ(&provider.interface(), &ulm::asset_table_interface);
    EXPECT_EQ(provider.table().pages.entries.data(), table.pages.entries.data());
}

TEST(PerfectHashMap, NoDisplacementMeansAbsentWithoutHashing) {
    // The same entry falls on index 0 under any hash once there is a displacement; without one
    // the look-up must stop before it hashes, so the key that would match is not found.
    const Bytes stored = compress(bytes_of(placeholder_page));
    // `with` has the zero displacement, so "/index.html" reaches entry 0 and matches.
    const OnePage with(ulm::packed_asset_table().pages.entries[0].first, stored, one_displacement);
    const OnePage without(ulm::packed_asset_table().pages.entries[0].first, stored, {});
    EXPECT_TRUE(look_up(with.table, "/index.html").has_value());
    // The map itself gives a null pointer for an empty displacement list.
    EXPECT_EQ(without.table.pages.get("/index.html"), nullptr);
    EXPECT_EQ(look_up(without.table, "/index.html"), std::nullopt);
}

// The index rule worked out here from the hash itself: g, f1 and f2 from the right halves of the
// right words, the displacement chosen by g, and 32-bit arithmetic that wraps.
TEST(PerfectHashMap, IndexFollowsTheLookUpRule) {
    // Values chosen so the sum overflows 32 bits: with d = {0xffffffff, 0xfffffff0}, f1 = 1 and f2
    // = 0x20, the sum is 0x20000000F, which wraps to 15, and 15 mod 5 puts the key in slot 0.
    const std::array<Displacement, 3> displacements = {Displacement{0xffffffffu, 0xfffffff0u},
                                                       Displacement{7u, 0x80000000u},
                                                       Displacement{0x12345678u, 3u}};
    constexpr std::uint64_t hash_key = 0x0123456789abcdef;
    for (std::string_view key : {"/index.html", "/a", "", "/deep/er/style.css", "/x.html"}) {
        SCOPED_TRACE(key);
        // SipHash-1-3 with a 128-bit result, keyed by (0, hash_key) over the key's bytes; the test
        // expects the map to hash the same way.
        const auto h = ulm::rt::siphash128<1, 3>(
            0, hash_key, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
        const auto g = static_cast<std::uint32_t>(h.h1 >> 32);
        const auto f1 = static_cast<std::uint32_t>(h.h1);
        const auto f2 = static_cast<std::uint32_t>(h.h2);
        const auto d = displacements[g % 3];
        // Another trace: d = {7, 0x80000000}, f1 = 2 and f2 = 1 give 0x8000000F = 2147483663,
        // which is 3 mod 5.
        const std::uint32_t expected = static_cast<std::uint32_t>(
            (std::uint64_t{d.d2} + std::uint64_t{f1} * d.d1 + f2) % (std::uint64_t{1} << 32) % 5);
        // The key is placed in each of the five slots in turn, with "-" fillers elsewhere; it must
        // be found, with its slot's value, only when it sits at the computed index.
        for (std::uint32_t slot = 0; slot < 5; ++slot) {
            std::array<std::pair<std::string_view, int>, 5> entries = {
                {{"-", 0}, {"-", 1}, {"-", 2}, {"-", 3}, {"-", 4}}};
            entries[slot].first = key;
            const ulm::PerfectHashMap<int> map{hash_key, displacements, entries};
            const int* found = map.get(key);
            if (slot == expected) {
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(*found, static_cast<int>(slot));
            } else {
                EXPECT_EQ(found, nullptr) << "slot " << slot;
            }
        }
    }
}

TEST(LookUp, StreamThatEndsEarlyOrIsCorruptGivesNothing) {
    const Bytes stream = compress(bytes_of(placeholder_page));
    // Every proper prefix of the stream, the empty one included, must fail rather than yield a
    // partial page.
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
        const OnePage cut_short("/p", Stored(stream).first(cut), one_displacement);
        EXPECT_EQ(look_up(cut_short.table, "/p"), std::nullopt) << "cut at " << cut;
    }
    const Bytes not_brotli = bytes_of(placeholder_page);
    const OnePage plain("/p", not_brotli, one_displacement);
    EXPECT_EQ(look_up(plain.table, "/p"), std::nullopt);

    Bytes corrupt = stream;
    // Two bytes in the middle are changed, so the header still parses and the damage falls in the
    // body.
    corrupt[corrupt.size() / 2] ^= 0xff;
    corrupt[corrupt.size() / 2 + 1] ^= 0x55;
    const OnePage bad("/p", corrupt, one_displacement);
    const auto got = look_up(bad.table, "/p");
    // Brotli carries no checksum: a flipped byte may still decode, but never to the page.
    EXPECT_NE(got, std::optional<Bytes>(bytes_of(placeholder_page)));

    const Bytes reserved_bits = {0x11, 0xff, 0xff, 0xff};  // window bits that RFC 7932 reserves
    const OnePage reserved("/p", reserved_bits, one_displacement);
    EXPECT_EQ(look_up(reserved.table, "/p"), std::nullopt);
}

TEST(LookUp, DecodesAPageLargerThanOnePieceEachWay) {
    // A fixed seed keeps the page the same on every run. Random letters compress far less than
    // repeated text, so the stream stays large.
    std::mt19937 rng(42);
    Bytes page(20000);
    for (auto& b : page) b = static_cast<std::uint8_t>('a' + rng() % 26);
    const Bytes stream = compress(page);
    // The page is 20000 bytes and the stream is held above twice 4096 bytes, so input and output
    // both exceed that size.
    ASSERT_GT(stream.size(), 4096u * 2);
    const OnePage big("/big.txt", stream, one_displacement);
    EXPECT_EQ(look_up(big.table, "/big.txt"), page);
}

// A table with two global hashes and one of "/a.html"'s own.
struct HashedTable {
    // Static constexpr arrays, so the spans that the table takes into them stay valid for the
    // whole run.
    static constexpr std::array<PolicyHash, 2> global = {
        PolicyHash{PolicyHashKind::Script, "'sha256-a'"},
        PolicyHash{PolicyHashKind::Style, "'sha256-b'"}};
    static constexpr std::array<PolicyHash, 1> own = {
        PolicyHash{PolicyHashKind::Script, "'sha256-c'"}};
    // One page entry under the single zero displacement: every key falls on it, and only "/a.html"
    // matches.
    static constexpr std::array<std::pair<std::string_view, std::span<const PolicyHash>>, 1>
        page_entries = {{{"/a.html", own}}};

    // The body runs after `table` has been set from the packed table, so it replaces only the two
    // hash parts.
    HashedTable() {
        table.global_hashes = global;
        table.page_hashes = {0xe207de9eb6020399, one_displacement, page_entries};
    }
    AssetTable table = ulm::packed_asset_table();
};

TEST(PageScriptHashes, GlobalHashesFirstThenThePagesOwn) {
    const HashedTable hashed;
    const auto texts = [&](std::string_view key) {
        std::vector<std::string_view> out;
        for (const auto& h : ulm::asset_table_interface.page_script_hashes(hashed.table, key)) {
            out.push_back(h.text);
        }
        return out;
    };
    EXPECT_EQ(texts("/a.html"),
              (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'", "'sha256-c'"}));
    // "/b.html" lands on the same entry but fails the key compare, so it gets only the global
    // hashes.
    EXPECT_EQ(texts("/b.html"), (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'"}));
    const auto hashes = ulm::asset_table_interface.page_script_hashes(hashed.table, "/a.html");
    // The result's spans point into the static arrays themselves.
    EXPECT_EQ(hashes.global.data(), HashedTable::global.data());
    EXPECT_EQ(hashes.page.data(), HashedTable::own.data());
}

// The hashes a call gives back are a temporary; an iterator taken from them is kept after the
// call's frame is gone and its stack written over.
[[gnu::noinline]] PolicyHashes::iterator first_hash(const AssetTable& table) {
    // noinline keeps the temporary in a frame of its own, which write_over_the_stack then writes
    // over.
    return ulm::asset_table_interface.page_script_hashes(table, "/a.html").begin();
}
[[gnu::noinline]] void write_over_the_stack() {
    // volatile stops the writes from being removed, so the old frame's bytes really are changed.
    volatile unsigned char junk[4096];
    for (auto& b : junk) b = 0xa5;
}

TEST(PageScriptHashes, AnIteratorOutlivesTheHashesItCameFrom) {
    const HashedTable hashed;
    auto it = first_hash(hashed.table);
    write_over_the_stack();
    EXPECT_EQ(it->text, "'sha256-a'");
    // Two steps go from the first global hash past the second into the page's own span, so the
    // iterator crosses from one span to the other.
    ++it;
    ++it;
    EXPECT_EQ((*it).text, "'sha256-c'");
    ++it;
    // A third step reaches the end, which must equal the end of a fresh call's hashes.
    EXPECT_TRUE(it == ulm::asset_table_interface.page_script_hashes(hashed.table, "/a.html").end());
}

}  // namespace
