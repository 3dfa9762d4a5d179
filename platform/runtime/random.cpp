/*
 * Fills the caller's span from getrandom, looping over short reads and interrupted calls until
 * every byte is written; any other errno ends the fill as a SystemError.
 */
#include "platform/runtime/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace ulm::rt {

std::expected<void, SystemError> fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(SystemError{errno});
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace ulm::rt
