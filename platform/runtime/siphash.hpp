// SipHash with a chosen number of compression (C) and finalisation (D) rounds, 64- and 128-bit
// output. SipHash-1-3 serves the hash maps and the asset table; SipHash-2-4 is the reference
// function that the published test vectors check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ulm::rt {

struct Hash128 {
    std::uint64_t h1;  // first output word
    std::uint64_t h2;  // second output word
};

template <int C, int D>
std::uint64_t siphash64(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

template <int C, int D>
Hash128 siphash128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

// Streaming SipHash-1-3 (64-bit output) for std::hash-style use in hash maps.
class SipHasher13 { /* write(bytes), finish() */ };

}  // namespace ulm::rt
