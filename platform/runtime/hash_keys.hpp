// Per-thread hash keys for the hash maps.
#pragma once

#include <cstdint>

namespace ulm::rt {

struct HashKeys {
    std::uint64_t k0;
    std::uint64_t k1;
    bool operator==(const HashKeys&) const = default;
};

// At its first use on a thread the source takes 16 bytes from the system's random generator
// (getrandom; the first eight, little-endian, are k0; the next eight k1). Each draw gives the
// current pair and then adds one to k0, wrapping; k1 never changes.
HashKeys draw_hash_keys();

namespace testing {
// Sets the running thread's source to `next` (as if seeded), so that tests can reach the wrap.
void set_thread_hash_keys(HashKeys next);
}  // namespace testing

}  // namespace ulm::rt
