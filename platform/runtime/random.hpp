// Bytes from the system's random generator, for whatever needs a secret or a seed.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "platform/runtime/system_error.hpp"

namespace ulm::rt {

// Fills `out` from getrandom(2), waiting until the system's generator is seeded and going on
// after an interrupted call; gives the system's error if there is no generator to read.
std::expected<void, SystemError> fill_random(std::span<std::uint8_t> out);

}  // namespace ulm::rt
