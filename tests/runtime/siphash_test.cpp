#include "platform/runtime/siphash.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>

namespace {
#include "tests/runtime/siphash_vectors.inc"

using ulm::rt::Hash128;
using ulm::rt::siphash128;
using ulm::rt::siphash64;

constexpr std::uint64_t k0 = 0x0706050403020100ULL;  // key bytes 00..07, little-endian
constexpr std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;  // key bytes 08..0f

std::array<std::uint8_t, 64> message() {
    std::array<std::uint8_t, 64> m{};
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(i);
    return m;
}

// Reference SipHash-2-4 vectors and independently computed SipHash-1-3 ones, every length from
// 0 to 63 bytes, through the one implementation with both round counts and both widths.
TEST(SipHash, MatchesTheVectorsForEveryLength) {
    const auto m = message();
    for (std::size_t n = 0; n < 64; ++n) {
        const std::span<const std::uint8_t> bytes(m.data(), n);
        SCOPED_TRACE(n);
        EXPECT_EQ((siphash64<2, 4>(k0, k1, bytes)), sip24_64[n]);
        EXPECT_EQ((siphash128<2, 4>(k0, k1, bytes)), (Hash128{sip24_128[n][0], sip24_128[n][1]}));
        EXPECT_EQ((siphash64<1, 3>(k0, k1, bytes)), sip13_64[n]);
        EXPECT_EQ((siphash128<1, 3>(k0, k1, bytes)), (Hash128{sip13_128[n][0], sip13_128[n][1]}));
    }
}

// The hash maps feed their keys in pieces; every way of cutting a message gives the same hash.
TEST(SipHash, StreamingInPiecesEqualsOneShot) {
    const auto m = message();
    for (std::size_t first = 0; first <= 63; ++first) {
        for (std::size_t second = first; second <= 63; second += 5) {
            ulm::rt::SipHasher<1, 3, true> h(k0, k1);
            h.write(std::span(m.data(), first));
            h.write(std::span(m.data() + first, second - first));
            h.write(std::span(m.data() + second, 63 - second));
            ASSERT_EQ(h.finish(), (Hash128{sip13_128[63][0], sip13_128[63][1]}))
                << first << ", " << second;
        }
    }
    ulm::rt::SipHasher13 bytewise(k0, k1);
    for (std::size_t i = 0; i < 20; ++i) bytewise.write_byte(m[i]);
    EXPECT_EQ(bytewise.finish(), sip13_64[20]);
}

}  // namespace
