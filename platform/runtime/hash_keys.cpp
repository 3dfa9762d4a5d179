#include "platform/runtime/hash_keys.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "platform/runtime/fatal.hpp"
#include "platform/runtime/internal.hpp"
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
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void seed() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            raise_fatal(
                "failed to draw hash keys from the system: " + debug_form(SystemError{errno}),
                internal::here());
        }
        got += static_cast<std::size_t>(n);
    }
    source.next = HashKeys{read_le64(bytes), read_le64(bytes + 8)};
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
    source.seeded = true;
}
}  // namespace testing

}  // namespace ulm::rt
