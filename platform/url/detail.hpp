// The URL parser's inner pieces, shared by its source files and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace ulm::url::detail {

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- percent-encode sets ---------------------------------------------------------------------

// One bit per set of the Standard; a byte is encoded when its entry has the set's bit.
enum EncodeSet : std::uint8_t {
    k_c0_control = 1,  // C0 controls and everything above U+007E
    k_fragment = 2,
    k_query = 4,
    k_special_query = 8,
    k_path = 16,
    k_userinfo = 32,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool c0 = c < 0x20 || c > 0x7E;
        auto in = [c](std::string_view set) { return set.find(static_cast<char>(c)) != set.npos; };
        bool query = c0 || in(" \"#<>");
        bool path = query || in("?^`{}");
        std::uint8_t bits = 0;
        if (c0) bits |= k_c0_control;
        if (c0 || in(" \"<>`")) bits |= k_fragment;
        if (query) bits |= k_query;
        if (query || c == '\'') bits |= k_special_query;
        if (path) bits |= k_path;
        if (path || in("/:;=@[\\]^|")) bits |= k_userinfo;
        t[c] = bits;
    }
    return t;
}
inline constexpr auto k_encode = make_encode_table();

// Input bytes are valid UTF-8 by now, so encoding byte by byte is the UTF-8 percent-encoding.
inline void percent_encode_byte(char ch, std::uint8_t set, std::string& out) {
    constexpr char k_hex[] = "0123456789ABCDEF";
    auto c = static_cast<unsigned char>(ch);
    if (k_encode[c] & set) {
        out += '%';
        out += k_hex[c >> 4];
        out += k_hex[c & 0xF];
    } else {
        out += ch;
    }
}

inline void percent_encode(std::string_view s, std::uint8_t set, std::string& out) {
    for (char c : s) percent_encode_byte(c, set, out);
}

// ---- hosts -----------------------------------------------------------------------------------

inline bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

inline bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The host parser: parses `input` (the host text of a URL, still percent-encoded) and appends
// the serialised host to `out`: a domain in ASCII, an IPv4 address in dotted decimal, an IPv6
// address in brackets, or for non-special URLs an opaque host. `input` is valid UTF-8.
std::expected<void, ParseError> parse_host(std::string_view input, bool special, std::string& out);

// The Standard's domain to ASCII with beStrict false, on a domain that is valid UTF-8 (invalid
// sequences already replaced by U+FFFD). Appends the ASCII domain to `out`; the caller checks
// it for forbidden domain code points, as the host parser's next step does.
std::expected<void, ParseError> domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace ulm::url::detail
