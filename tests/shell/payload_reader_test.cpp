#include "platform/shell/gtk/payload_reader.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace ulm::shell::gtk {
namespace {

// The bytes of a body of `size` bytes: not all alike, so that a step read into the wrong place
// shows.
std::string body_text(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return text;
}

struct Outcome {
    int calls = 0;
    std::optional<ReadPayload> payload;
};

// Reads `stream` to its end on a loop of the test's own.
Outcome read_all(GInputStream* stream, GCancellable* cancel = nullptr,
                 bool cancel_at_once = false) {
    Outcome outcome;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    read_payload_async(GRef<GInputStream>::share(stream), cancel,
                       [&outcome](std::optional<ReadPayload> payload) {
                           ++outcome.calls;
                           outcome.payload = std::move(payload);
                       });
    if (cancel_at_once) g_cancellable_cancel(cancel);
    // A read has ended once it has let go of the stream (a cancelled one never calls back).
    const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (G_OBJECT(stream)->ref_count > 1 && g_get_monotonic_time() < deadline) {
        if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
    }
    EXPECT_EQ(G_OBJECT(stream)->ref_count, 1u) << "the read still holds the stream";
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return outcome;
}

// A stream over `text`, which must outlive it.
GRef<GInputStream> memory_stream(const std::string& text) {
    return GRef<GInputStream>::adopt(g_memory_input_stream_new_from_data(
        text.data(), static_cast<gssize>(text.size()), nullptr));
}

TEST(PayloadReader, GivesAPayloadWholeUpToTheLimitAndOnlyItsFirstBytesPastIt) {
    const struct {
        std::size_t size;
        PayloadState state;
    } cases[] = {
        {0, PayloadState::Whole},
        {2, PayloadState::Whole},
        {64 * 1024, PayloadState::Whole},
        {64 * 1024 + 1, PayloadState::Whole},
        {payload_limit - 1, PayloadState::Whole},
        {payload_limit, PayloadState::Whole},
        {payload_limit + 1, PayloadState::TooLarge},
        {3 * payload_limit, PayloadState::TooLarge},
    };
    for (const auto& c : cases) {
        const std::string text = body_text(c.size);
        const GRef<GInputStream> stream = memory_stream(text);
        const Outcome outcome = read_all(stream.get());
        ASSERT_EQ(outcome.calls, 1) << c.size;
        ASSERT_TRUE(outcome.payload) << c.size;
        EXPECT_EQ(outcome.payload->state, c.state) << c.size;
        if (c.state == PayloadState::Whole) {
            EXPECT_TRUE(outcome.payload->text == text) << c.size;
        } else {
            EXPECT_TRUE(outcome.payload->text == std::string_view(text).substr(0, payload_limit))
                << c.size;
        }
        // Past the limit, the rest of the body is left unread.
        const auto read = g_seekable_tell(G_SEEKABLE(stream.get()));
        EXPECT_EQ(static_cast<std::size_t>(read), std::min(c.size, payload_limit + 1)) << c.size;
    }
}

TEST(PayloadReader, AFailedStreamGivesNothingAndACancelledReadNeverCallsBack) {
    const std::string text = body_text(1000);
    const GRef<GInputStream> closed = memory_stream(text);
    g_input_stream_close(closed.get(), nullptr, nullptr);
    const Outcome failed = read_all(closed.get());
    EXPECT_EQ(failed.calls, 1);
    EXPECT_FALSE(failed.payload);

    const std::string large = body_text(payload_limit);
    const GRef<GInputStream> open = memory_stream(large);
    const GRef<GCancellable> cancel = GRef<GCancellable>::adopt(g_cancellable_new());
    const Outcome cancelled = read_all(open.get(), cancel.get(), true);
    EXPECT_EQ(cancelled.calls, 0);
}

}  // namespace
}  // namespace ulm::shell::gtk
