#include "platform/shell/gtk/payload_reader.hpp"

#include <algorithm>
#include <memory>

namespace ulm::shell::gtk {

namespace {

// Steps that start small, for the common short payload, and grow.
constexpr std::size_t first_read = std::size_t{64} * 1024;
constexpr std::size_t largest_read = std::size_t{4} * 1024 * 1024;

// One read under way. The stream may write into `text` from a worker thread (GIO's way for a
// stream without an asynchronous read of its own), so the read owns its buffer until its
// callback has run, whatever became of the one who asked for it.
struct Read {
    GRef<GInputStream> body;
    GRef<GCancellable> cancel;
    std::move_only_function<void(std::optional<ReadPayload>)> done;
    std::string text;
    std::size_t filled = 0;
};

void on_read(GObject* stream, GAsyncResult* result, gpointer data);

void read_more(std::unique_ptr<Read> read) {
    const std::size_t want = std::min(
        {std::max(first_read, read->filled), largest_read, payload_limit + 1 - read->filled});
    read->text.resize(read->filled + want);
    Read* reading = read.release();  // back in on_read
    g_input_stream_read_async(reading->body.get(), reading->text.data() + reading->filled, want,
                              G_PRIORITY_DEFAULT, reading->cancel.get(), on_read, reading);
}

void on_read(GObject* stream, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
    if (g_cancellable_is_cancelled(read->cancel.get())) return;
    if (got < 0) {
        read->done(std::nullopt);
        return;
    }
    read->filled += static_cast<std::size_t>(got);
    if (got > 0 && read->filled <= payload_limit) {
        read_more(std::move(read));
        return;
    }
    const bool whole = read->filled <= payload_limit;
    read->text.resize(std::min(read->filled, payload_limit));
    read->done(
        ReadPayload{whole ? PayloadState::Whole : PayloadState::TooLarge, std::move(read->text)});
}

}  // namespace

void read_payload_async(GRef<GInputStream> body, GCancellable* cancel,
                        std::move_only_function<void(std::optional<ReadPayload>)> done) {
    read_more(std::make_unique<Read>(
        Read{std::move(body), GRef<GCancellable>::share(cancel), std::move(done), {}, 0}));
}

}  // namespace ulm::shell::gtk
