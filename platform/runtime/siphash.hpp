// SipHash with a chosen number of compression (C) and finalisation (D) rounds, 64- and 128-bit
// output. SipHash-1-3 serves the hash maps and the asset table; SipHash-2-4 is the reference
// function that the published test vectors check.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace ulm::rt {

struct Hash128 {
    std::uint64_t h1;  // first output word
    std::uint64_t h2;  // second output word
    bool operator==(const Hash128&) const = default;
};

// Streaming SipHash: write() any number of times, then finish() once. Wide selects the 128-bit
// output (which also changes the initial state, as the reference function does).
template <int C, int D, bool Wide = false>
class SipHasher {
  public:
    using Output = std::conditional_t<Wide, Hash128, std::uint64_t>;

    SipHasher(std::uint64_t k0, std::uint64_t k1)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL ^ (Wide ? 0xeeULL : 0)),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    void write(std::span<const std::uint8_t> bytes) {
        length_ += bytes.size();
        std::size_t i = 0;
        if (tail_size_ != 0) {
            while (tail_size_ < 8 && i < bytes.size()) {
                tail_ |= std::uint64_t{bytes[i++]} << (8 * tail_size_++);
            }
            if (tail_size_ < 8) return;
            compress(tail_);
            tail_ = 0;
            tail_size_ = 0;
        }
        for (; i + 8 <= bytes.size(); i += 8) compress(load_le(bytes.data() + i));
        for (; i < bytes.size(); ++i) tail_ |= std::uint64_t{bytes[i]} << (8 * tail_size_++);
    }

    void write_byte(std::uint8_t byte) { write(std::span<const std::uint8_t>(&byte, 1)); }

    Output finish() const {
        SipHasher s = *this;
        const std::uint64_t b = (std::uint64_t{s.length_} << 56) | s.tail_;
        s.compress(b);
        s.v2_ ^= Wide ? 0xeeULL : 0xffULL;
        s.rounds(D);
        const std::uint64_t h1 = s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
        if constexpr (Wide) {
            s.v1_ ^= 0xddULL;
            s.rounds(D);
            return Hash128{h1, s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_};
        } else {
            return h1;
        }
    }

  private:
    static std::uint64_t load_le(const std::uint8_t* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
        return w;
    }

    void compress(std::uint64_t m) {
        v3_ ^= m;
        rounds(C);
        v0_ ^= m;
    }

    void rounds(int n) {
        for (int r = 0; r < n; ++r) {
            v0_ += v1_;
            v1_ = std::rotl(v1_, 13);
            v1_ ^= v0_;
            v0_ = std::rotl(v0_, 32);
            v2_ += v3_;
            v3_ = std::rotl(v3_, 16);
            v3_ ^= v2_;
            v0_ += v3_;
            v3_ = std::rotl(v3_, 21);
            v3_ ^= v0_;
            v2_ += v1_;
            v1_ = std::rotl(v1_, 17);
            v1_ ^= v2_;
            v2_ = std::rotl(v2_, 32);
        }
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    std::size_t tail_size_ = 0;
    std::uint64_t length_ = 0;  // only its low byte enters the hash
};

template <int C, int D>
std::uint64_t siphash64(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
    SipHasher<C, D> h(k0, k1);
    h.write(bytes);
    return h.finish();
}

template <int C, int D>
Hash128 siphash128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
    SipHasher<C, D, true> h(k0, k1);
    h.write(bytes);
    return h.finish();
}

// Streaming SipHash-1-3 (64-bit output) for std::hash-style use in hash maps.
using SipHasher13 = SipHasher<1, 3>;

}  // namespace ulm::rt
