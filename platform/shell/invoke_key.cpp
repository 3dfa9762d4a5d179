#include "platform/shell/invoke_key.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/runtime/fatal.hpp"
#include "platform/shell/report_site.hpp"
#include "platform/shell/z85.hpp"

namespace ulm::shell {

namespace {

void fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            rt::raise_fatal(std::string("unable to draw the invoke key: ") + std::strerror(errno),
                            report_site());
        }
        filled += static_cast<std::size_t>(got);
    }
}

}  // namespace

InvokeKey InvokeKey::draw() {
    std::array<std::uint8_t, 16> bytes;
    fill_random(bytes);
    std::array<char, length> text{};
    {
        // The encoder's buffer holds the key too, so it is wiped before it goes.
        std::string encoded = *z85_encode(bytes);
        std::copy_n(encoded.begin(), length, text.begin());
        explicit_bzero(encoded.data(), encoded.size());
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
