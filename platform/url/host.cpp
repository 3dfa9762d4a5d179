/*
 * Parses and serialises the host of a URL, appending the result to the caller's string. parse_host
 * takes one of three routes. Bracketed input goes through parse_ipv6 and serialise_ipv6. A
 * non-special URL's host is only checked for forbidden code points and C0-percent-encoded. A
 * special URL's host is percent-decoded when it holds "%", converted by domain_to_ascii and
 * checked for forbidden domain code points; if its last label is numeric, it is parsed as IPv4 and
 * the ASCII text is replaced by dotted decimal.
 */
#include <array>
#include <cstdint>
#include <optional>

#include "platform/runtime/utf8.hpp"
#include "platform/url/detail.hpp"
#include "platform/url/percent.hpp"

namespace ulm::url::detail {
namespace {

// IPv6 pieces are written in lower-case hex, unlike the upper-case digits of percent-encoding.
constexpr char k_hex_lower[] = "0123456789abcdef";

// ---- IPv4 ------------------------------------------------------------------------------------

// Values above 2^32 never make a valid address, so numbers saturate there instead of growing.
constexpr std::uint64_t k_ipv4_saturated = std::uint64_t{1} << 33;

// The IPv4 number parser: decimal, octal with a leading "0", hex with "0x"; nullopt on failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    // An empty part fails, so "1..2" is not an address.
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : s) {
        int d = hex_value(c);
        if (d < 0 || d >= radix) return std::nullopt;
        value = value * radix + d;
        // Saturating keeps the arithmetic from overflowing on long digit strings; 2^33 still
        // exceeds every limit parse_ipv4 accepts, so such a part is rejected there.
        if (value > k_ipv4_saturated) value = k_ipv4_saturated;
    }
    return value;
}

// "Ends in a number": the last label (ignoring one trailing dot) is all digits or an IPv4
// number such as "0x" or "0x1f".
bool ends_in_a_number(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
    auto dot = domain.rfind('.');
    std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty()) return false;
    bool digits = true;
    for (char c : last) digits = digits && c >= '0' && c <= '9';
    // "foo.09" counts as ending in a number because its last label is all digits, so the host
    // parser then fails it as an IPv4 address ("09" is not valid octal).
    return digits || parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view input) {
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    if (!input.empty() && input.back() == '.') input.remove_suffix(1);
    for (;;) {
        auto dot = input.find('.');
        std::string_view part = input.substr(0, dot);
        // Checked before parsing, so a fifth part fails and the array is never overrun.
        if (count == 4) return std::unexpected(ParseError::InvalidIpv4Address);
        auto n = parse_ipv4_number(part);
        if (!n) return std::unexpected(ParseError::InvalidIpv4Address);
        numbers[count++] = *n;
        if (dot == std::string_view::npos) break;
        input.remove_prefix(dot + 1);
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return std::unexpected(ParseError::InvalidIpv4Address);
    }
    std::uint64_t last = numbers[count - 1];
    // The last part fills the bytes the others leave: below 2^32 alone, 2^24 with two parts, 2^16
    // with three, 256 with four.
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) {
        return std::unexpected(ParseError::InvalidIpv4Address);
    }
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

void serialise_ipv4(std::uint32_t address, std::string& out) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned n = (address >> shift) & 0xFF;
        if (n >= 100) out += static_cast<char>('0' + n / 100);
        if (n >= 10) out += static_cast<char>('0' + n / 10 % 10);
        out += static_cast<char>('0' + n % 10);
        if (shift) out += '.';
    }
}

// ---- IPv6 ------------------------------------------------------------------------------------

std::expected<std::array<std::uint16_t, 8>, ParseError> parse_ipv6(std::string_view in) {
    constexpr auto fail = std::unexpected(ParseError::InvalidIpv6Address);
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };

    // A leading "::" reserves piece 0 as a zero and marks compression at piece 1.
    if (at(0) == ':') {
        if (at(1) != ':') return fail;
        p = 2;
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8) return fail;
        if (in[p] == ':') {
            if (compress) return fail;
            ++p;
            // Stepping past a piece means "::" always stands for at least one zero piece, so nine
            // explicit pieces cannot fit.
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        int d;
        // At most four hex digits; a fifth is left unread and fails below as an unexpected
        // character.
        while (length < 4 && p < in.size() && (d = hex_value(in[p])) >= 0) {
            value = value * 16 + d;
            ++p;
            ++length;
        }
        if (p < in.size() && in[p] == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) return fail;
            // The hex digits just read are reread as the first decimal number.
            p -= length;
            // The embedded IPv4 address needs two free pieces.
            if (piece > 6) return fail;
            int numbers_seen = 0;
            while (p < in.size()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (in[p] == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return fail;
                    }
                }
                if (p >= in.size() || in[p] < '0' || in[p] > '9') return fail;
                while (p < in.size() && in[p] >= '0' && in[p] <= '9') {
                    int number = in[p] - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return fail;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return fail;
                    ++p;
                }
                // Each number shifts in as one byte, so two numbers fill a piece.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail;
            break;
        }
        if (p < in.size() && in[p] == ':') {
            ++p;
            // A single trailing ":" fails.
            if (p >= in.size()) return fail;
        } else if (p < in.size()) {
            return fail;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // The pieces written after the "::" move to the end. For "1::2": pieces [1,0,2], compress
        // 2, one swap of index 7 with 2, giving [1,0,0,0,0,0,0,2].
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail;
    }
    return address;
}

void serialise_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
    // Compress the first longest run of two or more zero pieces.
    std::size_t best = 8, best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        // best_len starts at 1 and the test is strict, so only runs of two or more zero pieces
        // compress, and the first of equal runs wins.
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    out += '[';
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (i == best) {
            // The previous piece has already written its ":", so only a run at the start needs
            // both colons.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        unsigned v = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned nibble = (v >> shift) & 0xF;
            // Leading zero nibbles are dropped, but a zero piece still prints "0".
            if (nibble || started || shift == 0) {
                out += k_hex_lower[nibble];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    out += ']';
}

// ---- opaque hosts and domains ----------------------------------------------------------------

std::expected<void, ParseError> parse_opaque_host(std::string_view input, std::string& out) {
    // "%" is not forbidden here, so existing escapes pass through unchanged.
    for (unsigned char c : input) {
        if (is_forbidden_host_code_point(c)) {
            return std::unexpected(ParseError::InvalidDomainCharacter);
        }
    }
    percent_encode(input, k_c0_control, out);
    return {};
}

}  // namespace

std::expected<void, ParseError> parse_host(std::string_view input, bool special, std::string& out) {
    // A lone "[" fails the size check.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') {
            return std::unexpected(ParseError::InvalidIpv6Address);
        }
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(address.error());
        serialise_ipv6(*address, out);
        return {};
    }
    if (!special) return parse_opaque_host(input, out);

    // Input is valid UTF-8, so without a "%" there is nothing to decode (the usual case).
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
        decoded = percent_decode(input);
        // Decoding can produce invalid UTF-8 (for example "%FF"), which is replaced with U+FFFD
        // because domain_to_ascii requires valid UTF-8.
        if (!rt::is_valid_utf8(decoded)) decoded = rt::replace_invalid_utf8(decoded);
        domain = decoded;
    }
    // Remembering where the host starts lets the checks below see only the newly appended text and
    // lets the IPv4 branch overwrite it.
    std::size_t begin = out.size();
    if (auto r = domain_to_ascii(domain, out); !r) return r;
    std::string_view ascii = std::string_view(out).substr(begin);
    for (unsigned char c : ascii) {
        if (is_forbidden_domain_code_point(c)) {
            return std::unexpected(ParseError::InvalidDomainCharacter);
        }
    }
    if (ends_in_a_number(ascii)) {
        auto address = parse_ipv4(ascii);
        if (!address) return std::unexpected(address.error());
        out.resize(begin);
        serialise_ipv4(*address, out);
    }
    return {};
}

}  // namespace ulm::url::detail
