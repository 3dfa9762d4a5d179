// Reads the body of a command that goes to a handler, without blocking the event loop.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/shell/dispatch.hpp"
#include "platform/shell/gtk/gobject.hpp"

namespace ulm::shell::gtk {

// What a read gave: the whole payload, or the first payload_limit bytes of a larger one.
struct ReadPayload {
    PayloadState state;  // Whole or TooLarge
    std::string text;
};

// Reads `body` in steps on the loop of the calling thread, never more than payload_limit + 1
// bytes (the one past the limit tells a payload that is too large from one that fills it
// exactly), then calls `done` once: with the payload, or with nothing when the stream failed.
// Once `cancel` is cancelled, `done` is not called at all, so that it may refer to an owner that
// cancels when it goes.
void read_payload_async(GRef<GInputStream> body, GCancellable* cancel,
                        std::move_only_function<void(std::optional<ReadPayload>)> done);

}  // namespace ulm::shell::gtk
