/*
 * Hands out hash keys per thread. The first draw on a thread seeds a thread-local pair from 16
 * system-random bytes, and each draw returns the pair and then steps k0. The test setter replaces
 * the pair and marks it seeded.
 */
#include "platform/runtime/hash_keys.hpp"

#include <array>
#include <cstdint>

#include "platform/runtime/fatal.hpp"
#include "platform/runtime/random.hpp"
#include "platform/runtime/system_error.hpp"

namespace ulm::rt {

namespace {
struct KeySource {
    bool seeded = false;
    HashKeys next{0, 0};
};
thread_local KeySource source;

std::uint64_t read_le64(const unsigned char* p) {
    std::uint64_t v = 0;
    // Runs from byte 7 down to byte 0, so byte 0 lands lowest: little-endian on any host.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void seed() {
    std::array<std::uint8_t, 16> bytes;
    if (const auto filled = fill_random(bytes); !filled) {
        // raise_fatal throws, so a failed fill never reaches the assignment below.
        raise_fatal("failed to draw hash keys from the system: " + debug_form(filled.error()),
                    here());
    }
    source.next = HashKeys{read_le64(bytes.data()), read_le64(bytes.data() + 8)};
    source.seeded = true;
}
}  // namespace

HashKeys draw_hash_keys() {
    if (!source.seeded) seed();
    const HashKeys drawn = source.next;
    ++source.next.k0;  // unsigned: wraps at 2^64
    return drawn;
}

namespace testing {
void set_thread_hash_keys(HashKeys next) {
    source.next = next;
    // Setting seeded keeps a later draw from overwriting the pair with random bytes.
    source.seeded = true;
}
}  // namespace testing

}  // namespace ulm::rt
