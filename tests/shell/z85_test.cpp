/*
 * Checks the Z85 encoder and decoder against a known vector and against inputs outside the
 * encoding, then checks that InvokeKey::draw gives twenty characters of Z85 text holding sixteen
 * bytes, different on each draw, and that matches accepts only that exact text.
 */
#include "platform/shell/z85.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/shell/invoke_key.hpp"

namespace ulm::shell {
namespace {

TEST(Z85, MatchesTheRfc32TestVectorBothWays) {
    const std::vector<std::uint8_t> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    // Eight bytes make two four-byte groups, and each group is written as five characters, so the
    // text is ten characters long.
    EXPECT_EQ(z85_encode(bytes), "HelloWorld");
    EXPECT_EQ(z85_decode("HelloWorld"), bytes);
}

TEST(Z85, RefusesInputsOutsideTheEncoding) {
    const std::vector<std::uint8_t> three{1, 2, 3};
    // Three bytes are not a whole four-byte group, so encoding refuses them.
    EXPECT_EQ(z85_encode(three), std::nullopt);
    EXPECT_EQ(z85_decode("Hell"), std::nullopt);    // not a multiple of five
    EXPECT_EQ(z85_decode("Hell\""), std::nullopt);  // '"' is not in the alphabet
    // "%nSc0" is 0xFFFFFFFF, the largest group; one more does not fit 32 bits.
    EXPECT_EQ(z85_decode("%nSc0"), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(z85_decode("%nSc1"), std::nullopt);
    // '#' is the last character of the alphabet, so five of them give 85^5 − 1, which is far above
    // 32 bits.
    EXPECT_EQ(z85_decode("#####"), std::nullopt);
}

TEST(InvokeKey, IsTwentyZ85CharactersOfSixteenFreshBytes) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const InvokeKey key = InvokeKey::draw();
        ASSERT_EQ(key.text().size(), 20u);
        const auto bytes = z85_decode(key.text());
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->size(), 16u);
        seen.emplace(key.text());
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST(InvokeKey, MatchesOnlyItself) {
    const InvokeKey key = InvokeKey::draw();
    const std::string text(key.text());
    EXPECT_TRUE(key.matches(text));
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string other = text;
        // '0' and '1' are both in the alphabet, so each altered text stays valid Z85 of the same
        // length and differs only at position i.
        other[i] = other[i] == '0' ? '1' : '0';
        EXPECT_FALSE(key.matches(other)) << "differs at " << i;
    }
    EXPECT_FALSE(key.matches(text.substr(0, 19)));
    EXPECT_FALSE(key.matches(text + "0"));
    EXPECT_FALSE(key.matches(""));
}

}  // namespace
}  // namespace ulm::shell
