// How the shell classes the document that sent a command.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "platform/shell/asset_origin.hpp"
#include "platform/shell/dispatch.hpp"
#include "platform/shell/gate.hpp"

namespace ulm::shell {

// The schemes the shell registers with the engine: its local asset origin and the bridge.
inline constexpr std::array<std::string_view, 2> shell_schemes{asset_scheme, bridge_scheme};

// `engine_origin` is the serialised origin that the engine gives for the sending document (the
// Origin header it puts on the request; scripts cannot set that header). Local: the shell's own
// app://localhost, or a host ending in ".localhost" of one of `registered_schemes`. Remote:
// everything else, also an opaque ("null") or missing origin.
Origin classify_origin(std::optional<std::string_view> engine_origin,
                       std::span<const std::string_view> registered_schemes);

}  // namespace ulm::shell
