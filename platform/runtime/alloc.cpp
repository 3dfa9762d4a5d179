// The process allocator: every operator new of the program. A failed allocation is not an
// error that unwinds: it writes one line, the backtrace note, and ends the process by the
// fail-fast. The nothrow forms end the process the same way, so no caller ever sees nullptr.
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/runtime/internal.hpp"
#include "platform/runtime/process.hpp"

#ifdef ULM_ALLOC_TESTING
#include <atomic>
#include <cstdio>

#include "platform/runtime/alloc_testing.hpp"
#endif

namespace {

// Builds the line in a stack buffer, since the heap has just failed; 20 places hold any 64-bit
// size. For 4096 the line is "memory allocation of 4096 bytes failed". The write's result is
// dropped because the process ends either way.
[[noreturn]] void allocation_failed(std::size_t size) noexcept {
    constexpr std::string_view head = "memory allocation of ";
    constexpr std::string_view tail = " bytes failed\n";
    char digits[24];
    const std::string_view number = ulm::rt::internal::format_decimal(size, digits);
    char line[head.size() + 20 + tail.size()];
    std::size_t n = 0;
    for (std::string_view part : {head, number, tail}) {
        std::memcpy(line + n, part.data(), part.size());
        n += part.size();
    }
    static_cast<void>(ulm::rt::write_stderr(std::string_view(line, n)));
    ulm::rt::write_backtrace_note();
    ulm::rt::fail_fast();
}

#ifdef ULM_ALLOC_TESTING
// Test state: a per-thread countdown to the failing allocation, plus live blocks and bytes counted
// on the thread that takes or frees them. The bytes are usable sizes, which can be more than was
// asked for.
thread_local std::size_t thread_countdown = 0;
thread_local long long thread_live_blocks = 0;
thread_local long long thread_live_bytes = 0;
std::atomic<std::size_t> target_size{0};
std::atomic<std::size_t> target_countdown{0};

// The thread countdown falls on every allocation while it is nonzero, so after arming with 3 the
// third allocation fails. The size target counts only allocations of exactly that size, and only
// the call whose fetch_sub sees 1 fails, so one allocation fails even across threads.
bool should_fail(std::size_t size) {
    if (thread_countdown != 0 && --thread_countdown == 0) return true;
    if (target_countdown.load(std::memory_order_relaxed) != 0 &&
        target_size.load(std::memory_order_relaxed) == size) {
        if (target_countdown.fetch_sub(1, std::memory_order_relaxed) == 1) return true;
    }
    return false;
}

void note_taken(void* p) {
    ++thread_live_blocks;
    thread_live_bytes += static_cast<long long>(malloc_usable_size(p));
}

void note_given_back(void* p) {
    --thread_live_blocks;
    thread_live_bytes -= static_cast<long long>(malloc_usable_size(p));
}

// Read at static initialisation as "size" or "size:nth"; with the size alone, nth stays 1.
[[maybe_unused]] const bool armed_from_environment = [] {
    const char* v = std::getenv("ULMARETH_FAIL_ALLOCATION_OF_SIZE");
    if (v == nullptr) return false;
    unsigned long long size = 0;
    unsigned long long nth = 1;
    if (std::sscanf(v, "%llu:%llu", &size, &nth) < 1) return false;
    ulm::rt::alloc_testing::fail_allocation_of_size(size, nth);
    return true;
}();
#else
constexpr bool should_fail(std::size_t) {
    return false;
}
void note_taken(void*) {}
void note_given_back(void*) {}
#endif

void* allocate(std::size_t size) noexcept {
    if (should_fail(size)) allocation_failed(size);
    // A request of zero bytes takes one byte, so a null result only ever means failure.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) allocation_failed(size);
    note_taken(p);
    return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t align) noexcept {
    if (should_fail(size)) allocation_failed(size);
    void* p = nullptr;
    // posix_memalign rejects alignments below sizeof(void*), so smaller ones are raised to it.
    const std::size_t a = std::max(static_cast<std::size_t>(align), sizeof(void*));
    if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0) allocation_failed(size);
    note_taken(p);
    return p;
}

void give_back(void* p) noexcept {
    // Deleting nullptr must do nothing and must not touch the tallies.
    if (p == nullptr) return;
    note_given_back(p);
    std::free(p);
}

}  // namespace

#ifdef ULM_ALLOC_TESTING
namespace ulm::rt::alloc_testing {
void fail_nth_allocation_on_this_thread(std::size_t nth) {
    thread_countdown = nth;
}
void fail_allocation_of_size(std::size_t size, std::size_t nth) {
    // Clearing the countdown first keeps the old count from matching the new size while the two
    // stores are made.
    target_countdown.store(0, std::memory_order_relaxed);
    target_size.store(size, std::memory_order_relaxed);
    target_countdown.store(nth, std::memory_order_relaxed);
}
Tally thread_tally() {
    return Tally{thread_live_blocks, thread_live_bytes};
}
}  // namespace ulm::rt::alloc_testing
#endif

// Each form reaches allocate, which never returns nullptr, so the nothrow forms behave like the
// throwing ones.
void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate_aligned(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_aligned(n, a);
}

// Every delete form ignores size and alignment: free releases blocks from malloc and from
// posix_memalign alike.
void operator delete(void* p) noexcept {
    give_back(p);
}
void operator delete[](void* p) noexcept {
    give_back(p);
}
void operator delete(void* p, std::size_t) noexcept {
    give_back(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    give_back(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    give_back(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    give_back(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    give_back(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    give_back(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    give_back(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    give_back(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    give_back(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    give_back(p);
}
