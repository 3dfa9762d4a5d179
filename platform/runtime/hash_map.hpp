// A hash map whose hashing is keyed by the running thread's hash-key source.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/runtime/hash_keys.hpp"
#include "platform/runtime/siphash.hpp"

namespace ulm::rt {

// How a key feeds the hasher. Texts end with a 0xff byte, which no UTF-8 text contains, so that
// the bytes of ("ab", "c") and ("a", "bc") differ when keys are ever composed.
inline void hash_append(SipHasher13& h, std::string_view text) {
    h.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    h.write_byte(0xff);
}
inline void hash_append(SipHasher13& h, const std::string& text) {
    hash_append(h, std::string_view(text));
}
// Paths compare by their components ("a//b" equals "a/b"), so they hash by their components.
inline void hash_append(SipHasher13& h, const std::filesystem::path& path) {
    for (const auto& part : path) hash_append(h, std::string_view(part.native()));
}
template <std::integral I>
void hash_append(SipHasher13& h, I value) {
    std::uint8_t bytes[sizeof(I)];
    for (std::size_t i = 0; i < sizeof(I); ++i) {
        bytes[i] =
            static_cast<std::uint8_t>(static_cast<std::make_unsigned_t<I>>(value) >> (8 * i));
    }
    h.write(bytes);
}

// SipHash-1-3 under one pair of keys.
class KeyedSipHash {
  public:
    explicit KeyedSipHash(HashKeys keys) : keys_(keys) {}
    HashKeys keys() const { return keys_; }

    template <class K>
    std::size_t operator()(const K& key) const {
        SipHasher13 h(keys_.k0, keys_.k1);
        hash_append(h, key);
        return static_cast<std::size_t>(h.finish());
    }

  private:
    HashKeys keys_;
};

// HashMap<K, V>: constructing one draws one key pair (draw_hash_keys) and hashes every key with
// SipHash-1-3 under it; a copy keeps the keys of its original. keys() gives the pair, so tests
// can read it. An empty map allocates nothing. Two maps are equal when they hold the same
// entries, whatever their keys.
template <class K, class V>
class HashMap : public std::unordered_map<K, V, KeyedSipHash> {
    using Base = std::unordered_map<K, V, KeyedSipHash>;

  public:
    HashMap() : Base(0, KeyedSipHash(draw_hash_keys())) {}

    HashKeys keys() const { return this->hash_function().keys(); }

    // Not the base's operator==: that one assumes that both maps hash alike, and maps with
    // other keys place the same entry in other buckets.
    friend bool operator==(const HashMap& a, const HashMap& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a) {
            const auto there = b.find(key);
            if (there == b.end() || !(there->second == value)) return false;
        }
        return true;
    }
};

}  // namespace ulm::rt
