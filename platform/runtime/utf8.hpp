// UTF-8 decoding as the Encoding Standard's decoder reads it: a byte sequence that is not valid
// UTF-8 (overlong forms, surrogates, code points above U+10FFFF, cut-off sequences) reads as
// U+FFFD, one for every maximal invalid subpart. Header-only, so that the URL parser and the
// version parser share it without a link dependency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ulm::rt {

inline constexpr std::string_view k_replacement_character_utf8 = "\xEF\xBF\xBD";  // U+FFFD

// One step of the decoder over the front of a text.
struct Utf8Step {
    char32_t code_point;  // U+FFFD when the bytes are not valid
    std::size_t length;   // bytes read: the sequence, or its maximal invalid subpart (at least 1)
    bool valid;
};

// Decodes the sequence at the front of `text`, which is not empty.
constexpr Utf8Step decode_utf8_front(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t need;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lower = 0xA0;  // no overlong forms
        if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lower = 0x90;  // no overlong forms
        if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
        return {U'\uFFFD', 1, false};
    }
    char32_t code_point = lead & (0x3F >> need);
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= text.size() || byte(i) < lower || byte(i) > upper) {
            return {U'\uFFFD', i, false};
        }
        code_point = code_point << 6 | (byte(i) & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    return {code_point, need + 1, true};
}

inline bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII are the usual case; skip them eight bytes at a time.
        while (i + 8 <= text.size()) {
            std::uint64_t word = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                word |= std::uint64_t{static_cast<unsigned char>(text[i + k])} << (8 * k);
            }
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= text.size()) break;
        const Utf8Step step = decode_utf8_front(text.substr(i));
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

// `text` with every maximal invalid subpart replaced by U+FFFD. Callers test is_valid_utf8
// first, so that valid text (the common case) is not copied.
inline std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = decode_utf8_front(text.substr(i));
        if (step.valid) {
            out.append(text.substr(i, step.length));
        } else {
            out += k_replacement_character_utf8;
        }
        i += step.length;
    }
    return out;
}

}  // namespace ulm::rt
