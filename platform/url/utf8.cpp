#include <cstdint>

#include "platform/url/detail.hpp"

namespace ulm::url::detail {
namespace {

// Length of the valid UTF-8 sequence at the front of `s`, or 0 with `bad` set to the length of
// the maximal invalid subpart (at least 1) that the decoder replaces with one U+FFFD.
std::size_t valid_sequence(std::string_view s, std::size_t& bad) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = b(0);
    if (lead < 0x80) return 1;
    std::size_t need;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= s.size() || b(i) < lower || b(i) > upper) {
            bad = i;
            return 0;
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view input) {
    std::size_t i = 0;
    while (i < input.size()) {
        // Runs of ASCII are the usual case; skip them eight bytes at a time.
        while (i + 8 <= input.size()) {
            std::uint64_t word = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                word |= std::uint64_t{static_cast<unsigned char>(input[i + k])} << (8 * k);
            }
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= input.size()) break;
        std::size_t bad = 0;
        std::size_t n = valid_sequence(input.substr(i), bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view input) {
    std::string out;
    out.reserve(input.size() + 16);
    std::size_t i = 0;
    while (i < input.size()) {
        std::size_t bad = 0;
        std::size_t n = valid_sequence(input.substr(i), bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(input.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace ulm::url::detail
