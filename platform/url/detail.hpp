// The URL parser's inner pieces, shared by its source files and its tests.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace ulm::url::detail {

// UTF-8 as the Encoding Standard's decoder reads it: replace_invalid_utf8 puts one U+FFFD in
// place of every maximal invalid subsequence. Callers test is_valid_utf8 first, so that valid
// input (the common case) is not copied.
bool is_valid_utf8(std::string_view input);
std::string replace_invalid_utf8(std::string_view input);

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
// sequences already replaced by U+FFFD). Appends the ASCII domain to `out`.
std::expected<void, ParseError> domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace ulm::url::detail
