// Test hooks of the allocator replacement; only executables linked with ulm_alloc_testing have
// them. They let a test make an allocation fail and count what a piece of code took.
#pragma once

#include <cstddef>

namespace ulm::rt::alloc_testing {

// The nth allocation from now on the running thread fails (1: the very next one); 0 disarms.
void fail_nth_allocation_on_this_thread(std::size_t nth);

// The nth allocation of exactly `size` bytes from now, on any thread, fails; 0 disarms.
// The environment variable ULMARETH_FAIL_ALLOCATION_OF_SIZE ("SIZE" or "SIZE:NTH") arms the
// same hook when the program starts, for tests that run a whole program.
void fail_allocation_of_size(std::size_t size, std::size_t nth = 1);

// Blocks (and their usable bytes) taken on the running thread and not yet given back on it.
struct Tally {
    long long live_blocks;
    long long live_bytes;
    bool operator==(const Tally&) const = default;
};
Tally thread_tally();

}  // namespace ulm::rt::alloc_testing
