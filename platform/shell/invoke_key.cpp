#include "platform/shell/invoke_key.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/runtime/fatal.hpp"
#include "platform/runtime/random.hpp"
#include "platform/shell/z85.hpp"

namespace ulm::shell {

InvokeKey InvokeKey::draw() {
    std::array<std::uint8_t, 16> bytes;
    if (const auto filled = rt::fill_random(bytes); !filled) {
        rt::raise_fatal(
            std::string("unable to draw the invoke key: ") + std::strerror(filled.error().code),
            rt::here());
    }
    std::array<char, length> text{};
    {
        // The encoder's buffer holds the key too, so it is wiped before it goes.
        std::optional<std::string> encoded = z85_encode(bytes);
        if (!encoded) {
            // 16 bytes are four whole groups of the encoding, so this is never taken.
            rt::raise_fatal("unable to encode the invoke key", rt::here());
        }
        std::copy_n(encoded->begin(), length, text.begin());
        explicit_bzero(encoded->data(), encoded->size());
    }
    explicit_bzero(bytes.data(), bytes.size());
    InvokeKey key(text);
    explicit_bzero(text.data(), text.size());
    return key;
}

InvokeKey::~InvokeKey() {
    explicit_bzero(text_.data(), text_.size());
}

bool InvokeKey::matches(std::string_view candidate) const {
    // The length is public (20); only the contents must not leak through timing.
    if (candidate.size() != length) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < length; ++i) {
        difference |= static_cast<unsigned char>(text_[i] ^ candidate[i]);
    }
    // Keeps the compiler from turning the loop into an early-exit comparison.
    asm volatile("" : "+r"(difference));
    return difference == 0;
}

}  // namespace ulm::shell
