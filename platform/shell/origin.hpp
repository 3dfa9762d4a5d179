// How the shell classes the document that sent a command.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/shell/gate.hpp"

namespace ulm::shell {

// `engine_origin` is the serialised origin that the engine gives for the sending document (the
// Origin header it puts on the request; scripts cannot set that header). Local: the shell's own
// app://localhost, or a host ending in ".localhost" of one of `registered_schemes`. Remote:
// everything else, also an opaque ("null") or missing origin.
Origin classify_origin(std::optional<std::string_view> engine_origin,
                       std::span<const std::string_view> registered_schemes);

}  // namespace ulm::shell
