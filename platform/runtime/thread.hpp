// The thread facility: named threads with an exact stack reservation, a result slot shared by
// the two sides, a join without a time limit, and the guard that catches the runtime's fatal error.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/runtime/fatal.hpp"
#include "platform/runtime/system_error.hpp"

namespace ulm::rt {

// An owned thread name in a heap block of exactly its length: a 32-byte name takes a 32-byte
// allocation (std::string would ask for one more, for its terminator).
class ThreadName {
  public:
    ThreadName() = default;
    ThreadName(std::string_view text);
    ThreadName(const char* text) : ThreadName(std::string_view(text)) {}
    ThreadName(const std::string& text) : ThreadName(std::string_view(text)) {}
    ThreadName(const ThreadName& other) : ThreadName(other.view()) {}
    ThreadName(ThreadName&& other) noexcept
        : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}
    ThreadName& operator=(ThreadName other) noexcept {
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    std::string_view view() const { return {bytes_.get(), size_}; }
    std::size_t size() const { return size_; }
    friend bool operator==(const ThreadName& a, std::string_view b) { return a.view() == b; }

  private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// Exactly two settings. The name is kept whole in the thread's handle (reports use it); the
// kernel gets what it can hold (15 bytes).
struct ThreadConfig {
    ThreadName name;
    std::size_t stack_size;  // reserved exactly, whatever the environment says
};

// The running thread's name and system number (its kernel thread id) as reports give them.
// Threads that the facility did not start, and that are not the main thread, are "<unnamed>".
std::string_view current_thread_name();
long current_thread_number();

template <class T>
class SlotShare;
template <class T>
class JoinHandle;

namespace detail {

// The thread's handle: its whole name and, once it runs, its system number. Shared by the
// join handle and the running thread.
struct ThreadRecord {
    explicit ThreadRecord(ThreadName n) : name(std::move(n)) {}
    ThreadName name;
    std::atomic<long> number{0};
};

// The result slot, owned jointly by the body's share and the join handle.
template <class T>
struct ResultSlot {
    std::atomic<std::size_t> refs{2};
    std::optional<std::expected<T, FatalError>> result;  // nullopt: no result
};

template <class T>
void release_slot(ResultSlot<T>* slot) noexcept {
    // Release order publishes the stored result to whoever drops the last reference.
    if (slot->refs.fetch_sub(1, std::memory_order_release) == 1) {
        // The last one out sees everything the other side wrote before its release.
        static_cast<void>(slot->refs.load(std::memory_order_acquire));
        delete slot;
    }
}

// What runs on the new thread; owned by that thread once it has started.
struct ThreadWork {
    virtual ~ThreadWork() = default;
    virtual void run() = 0;
    std::shared_ptr<ThreadRecord> record;
};

// Creates the system thread, which names and registers itself, installs its alternate signal
// stack, runs `work` and deletes it. On failure `work` is left to the caller, not run.
std::expected<pthread_t, SystemError> start_thread(std::size_t stack_size, ThreadWork* work);

// pthread_join, or the facility's fatal error "failed to join on thread: ...".
void join_system_thread(pthread_t thread);
[[noreturn]] void thread_ended_unexpectedly();

}  // namespace detail

// The body's share of the result slot. The body stores exactly one result, then releases its
// share (atomic decrement, release order) as its last action; a share that is dropped without
// an explicit release is released then.
template <class T>
class SlotShare {
  public:
    explicit SlotShare(detail::ResultSlot<T>* slot) : slot_(slot) {}
    SlotShare(SlotShare&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
    SlotShare& operator=(SlotShare&&) = delete;
    ~SlotShare() { release(); }

    // Stores the body's result: the value, or the payload of the fatal error that ended it.
    // Anything stored before is released first.
    void store(std::expected<T, FatalError>&& result) { slot_->result.emplace(std::move(result)); }
    void store(T&& value) { slot_->result.emplace(std::move(value)); }

    void release() noexcept {
        if (slot_ != nullptr) detail::release_slot(std::exchange(slot_, nullptr));
    }

  private:
    detail::ResultSlot<T>* slot_;
};

template <class T>
class JoinHandle {
  public:
    JoinHandle(JoinHandle&& other) noexcept
        : thread_(other.thread_),
          slot_(std::exchange(other.slot_, nullptr)),
          record_(std::move(other.record_)),
          joined_(other.joined_) {}
    JoinHandle& operator=(JoinHandle&&) = delete;
    // A handle dropped without a join lets the thread run on by itself.
    ~JoinHandle() {
        if (slot_ == nullptr) return;
        if (!joined_) pthread_detach(thread_);
        detail::release_slot(slot_);
    }

    std::string_view name() const { return record_->name.view(); }

  private:
    template <class U, class Body>
    friend std::expected<JoinHandle<U>, SystemError> spawn_named_thread(ThreadConfig, Body);
    template <class U>
    friend std::expected<U, FatalError> join_thread(JoinHandle<U>);

    JoinHandle(pthread_t thread, detail::ResultSlot<T>* slot,
               std::shared_ptr<detail::ThreadRecord> record)
        : thread_(thread), slot_(slot), record_(std::move(record)) {}

    pthread_t thread_;
    detail::ResultSlot<T>* slot_;
    std::shared_ptr<detail::ThreadRecord> record_;
    bool joined_ = false;
};

namespace detail {
template <class T, class Body>
struct BodyWork final : ThreadWork {
    BodyWork(Body&& b, SlotShare<T>&& s) : body(std::move(b)), share(std::move(s)) {}
    void run() override {
        // A fatal error that the body lets out has been reported already; its share went with
        // the unwinding, so the join sees no result. Foreign exceptions end the process here.
        auto left = catch_fatal([this] { std::invoke(std::move(body), std::move(share)); });
        static_cast<void>(left);
    }
    Body body;
    SlotShare<T> share;
};
}  // namespace detail

// Starts `body(SlotShare<T>)` on a new thread named by the configuration: before the body runs,
// the thread records its handle (name, system number) for reports, gives the kernel its name,
// and installs a 20,480-byte alternate signal stack for the stack-overflow report.
// When the system refuses the thread, the body is released without running.
template <class T, class Body>
std::expected<JoinHandle<T>, SystemError> spawn_named_thread(ThreadConfig config, Body body) {
    auto record = std::make_shared<detail::ThreadRecord>(std::move(config.name));
    auto* slot = new detail::ResultSlot<T>();
    auto work = std::make_unique<detail::BodyWork<T, Body>>(std::move(body), SlotShare<T>(slot));
    work->record = record;
    auto started = detail::start_thread(config.stack_size, work.get());
    if (!started) {
        work.reset();
        detail::release_slot(slot);
        return std::unexpected(started.error());
    }
    static_cast<void>(work.release());  // the thread owns it now
    return JoinHandle<T>(*started, slot, std::move(record));
}

// Waits without a time limit, checks that the thread released its share and that a result is
// there (otherwise the facility's own fatal errors), then takes the result out, leaving no
// result: the value, or the payload of the fatal error that ended the body.
template <class T>
std::expected<T, FatalError> join_thread(JoinHandle<T> handle) {
    detail::join_system_thread(handle.thread_);
    handle.joined_ = true;
    detail::ResultSlot<T>& slot = *handle.slot_;
    if (slot.refs.load(std::memory_order_acquire) != 1 || !slot.result.has_value()) {
        detail::thread_ended_unexpectedly();
    }
    std::expected<T, FatalError> result = std::move(*slot.result);
    slot.result.reset();
    return result;
}

}  // namespace ulm::rt
