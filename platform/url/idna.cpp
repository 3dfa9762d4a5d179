// Domain to ASCII (URL Standard) on top of libidn2's UTS #46 processing.
//
// The Standard asks for UTS #46 ToASCII with Transitional_Processing, CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength off and CheckBidi and CheckJoiners on. libidn2's
// non-transitional lookup does the mapping, the normalisation and the status checks of UTS #46,
// but it also applies IDNA2008 rules that UTS #46 does not have, and it checks bidi rules only
// label by label. This file makes up the difference:
//
// - Labels are handed to libidn2 one at a time, so its 253-octet limit on whole domains does
//   not apply (VerifyDnsLength is off).
// - libidn2's A-label round trip is off: it refuses labels that mix non-ASCII letters with
//   ASCII punctuation such as "$", which UTS #46 accepts.
// - When libidn2 refuses a label for a reason that UTS #46 does not share (an IDNA2008
//   "disallowed" code point that UTS #46 lists as valid, such as U+2603; a hyphen at the start,
//   the end or in the third and fourth place; a CONTEXTO rule; a label too long for DNS), the
//   label is mapped again piece by piece; see map_in_pieces.
// - CheckBidi applies the rules of RFC 5893 to every label of a domain that holds a
//   right-to-left label, not only to the right-to-left labels; see check_bidi.
//
// What remains different: the tables are libidn2's (Unicode 14), so code points whose status
// later revisions of UTS #46 changed follow the older status; and a run of non-ASCII code
// points whose Punycode is longer than 63 octets is refused (libidn2 will not encode it).
#include <fribidi.h>
#include <idn2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/url/detail.hpp"

namespace ulm::url::detail {
namespace {

// ---- UTF-8 and UTF-32 ------------------------------------------------------------------------

// `s` is valid UTF-8.
std::u32string to_utf32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

void to_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
           label[2] == '-' && label[3] == '-';
}

void append_lower(std::string_view s, std::string& out) {
    for (char c : s) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// ---- Punycode (RFC 3492) ---------------------------------------------------------------------

constexpr std::uint32_t k_base = 36, k_tmin = 1, k_tmax = 26, k_skew = 38, k_damp = 700;
constexpr std::uint32_t k_initial_bias = 72, k_initial_n = 128;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / k_damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((k_base - k_tmin) * k_tmax) / 2) {
        delta /= k_base - k_tmin;
        k += k_base;
    }
    return k + (k_base - k_tmin + 1) * delta / (delta + k_skew);
}

char encode_digit(std::uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26);
}

// Appends the Punycode form of `input` (without "xn--"); false when a counter would overflow.
bool punycode_encode(std::u32string_view input, std::string& out) {
    std::uint32_t n = k_initial_n, delta = 0, bias = k_initial_bias;
    std::uint32_t basic = 0;
    for (char32_t c : input) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++basic;
        }
    }
    std::uint32_t handled = basic;
    if (basic > 0) out += '-';
    while (handled < input.size()) {
        std::uint32_t m = UINT32_MAX;
        for (char32_t c : input) {
            if (c >= n && c < m) m = c;
        }
        if ((m - n) > (UINT32_MAX - delta) / (handled + 1)) return false;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta == 0) return false;
            if (c == n) {
                std::uint32_t q = delta;
                for (std::uint32_t k = k_base;; k += k_base) {
                    std::uint32_t t = k <= bias ? k_tmin : k >= bias + k_tmax ? k_tmax : k - bias;
                    if (q < t) break;
                    out += encode_digit(t + (q - t) % (k_base - t));
                    q = (q - t) / (k_base - t);
                }
                out += encode_digit(q);
                bias = adapt(delta, handled + 1, handled == basic);
                delta = 0;
                ++handled;
            }
        }
        ++delta;
        ++n;
    }
    return true;
}

// Decodes a Punycode label (without "xn--"); false when it is not valid Punycode.
bool punycode_decode(std::string_view input, std::u32string& out) {
    out.clear();
    auto dash = input.rfind('-');
    if (dash != std::string_view::npos) {
        for (char c : input.substr(0, dash)) {
            if (static_cast<unsigned char>(c) >= 0x80) return false;
            out += static_cast<char32_t>(c);
        }
        input.remove_prefix(dash + 1);
    }
    std::uint32_t n = k_initial_n, i = 0, bias = k_initial_bias;
    std::size_t p = 0;
    while (p < input.size()) {
        std::uint32_t old_i = i, w = 1;
        for (std::uint32_t k = k_base;; k += k_base) {
            if (p >= input.size()) return false;
            char c = input[p++];
            std::uint32_t digit = c >= '0' && c <= '9'   ? c - '0' + 26
                                  : c >= 'a' && c <= 'z' ? c - 'a'
                                  : c >= 'A' && c <= 'Z' ? c - 'A'
                                                         : k_base;
            if (digit >= k_base) return false;
            if (digit > (UINT32_MAX - i) / w) return false;
            i += digit * w;
            std::uint32_t t = k <= bias ? k_tmin : k >= bias + k_tmax ? k_tmax : k - bias;
            if (digit < t) break;
            if (w > UINT32_MAX / (k_base - t)) return false;
            w *= k_base - t;
        }
        auto len = static_cast<std::uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, len, old_i == 0);
        if (i / len > 0x10FFFF - n) return false;
        n += i / len;
        i %= len;
        if (n < 0x80 || (n >= 0xD800 && n <= 0xDFFF)) return false;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return true;
}

// Unicode form of one label of libidn2's output: an A-label decoded, anything else as it is.
std::u32string label_to_unicode(std::string_view label) {
    std::u32string u;
    if (starts_with_ace_prefix(label) && punycode_decode(label.substr(4), u)) return u;
    return to_utf32(label);
}

// ---- libidn2 ---------------------------------------------------------------------------------

// libidn2's lookup of one NUL-free text; gives its status, and its ASCII output in `out`.
int idn2_lookup(const std::string& text, int flags, std::string& out) {
    uint8_t* result = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(text.c_str()), &result, flags);
    std::unique_ptr<uint8_t, decltype(&idn2_free)> owned(result, idn2_free);
    if (rc == IDN2_OK) out.assign(reinterpret_cast<const char*>(result));
    return rc;
}

// libidn2 refusals that UTS #46, as the URL Standard configures it, does not share.
bool is_stricter_than_uts46(int rc) {
    switch (rc) {
        case IDN2_DISALLOWED:  // IDNA2008 status; UTS #46 may list the code point as valid
        case IDN2_CONTEXTO:
        case IDN2_CONTEXTO_NO_RULE:
        case IDN2_HYPHEN_STARTEND:  // CheckHyphens is off
        case IDN2_2HYPHEN:
        case IDN2_TOO_BIG_LABEL:  // VerifyDnsLength is off
        case IDN2_PUNYCODE_BIG_OUTPUT:
            return true;
        default:
            return false;
    }
}

// The deviation characters, where transitional and non-transitional processing differ.
constexpr std::string_view k_sharp_s = "\xC3\x9F";      // U+00DF
constexpr std::string_view k_final_sigma = "\xCF\x82";  // U+03C2
constexpr std::string_view k_zwnj = "\xE2\x80\x8C";     // U+200C
constexpr std::string_view k_zwj = "\xE2\x80\x8D";      // U+200D

// libidn2's transitional mapping of one piece of a label, in Unicode. The piece goes in between
// two "0", which keep libidn2's hyphen and leading-mark checks off it; nothing composes with a
// "0" under NFC, so stripping them again leaves the mapped piece. A mapping may put dots in it.
std::expected<std::u32string, ParseError> map_piece(std::string_view piece) {
    std::string lookup = "0", ascii;
    lookup += piece;
    lookup += '0';
    if (idn2_lookup(lookup, IDN2_TRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP, ascii) != IDN2_OK) {
        return std::unexpected(ParseError::IdnaError);
    }
    std::u32string mapped;
    std::string_view out = ascii;
    for (;;) {
        auto dot = out.find('.');
        mapped += label_to_unicode(out.substr(0, dot));
        if (dot == std::string_view::npos) break;
        mapped += U'.';
        out.remove_prefix(dot + 1);
    }
    return mapped.substr(1, mapped.size() - 2);
}

// True when libidn2 counts `c` (a mapped, valid code point) as a combining mark.
bool is_combining_mark(char32_t c) {
    std::string text;
    to_utf8(c, text);
    std::string ignored;
    return idn2_lookup(text, IDN2_TRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP, ignored) ==
           IDN2_LEADING_COMBINING;
}

// Maps a label in pieces, for the labels that libidn2's non-transitional lookup refuses for a
// reason of its own. Without U+200C and U+200D in the label (whose context rules need the whole
// label), the mapping of UTS #46 is the same in both processing modes except for U+00DF and
// U+03C2, which stay as they are; libidn2's transitional lookup applies only the UTS #46 checks.
// The label is cut around U+00DF, U+03C2 and "-", and before an ASCII character that follows
// a non-ASCII one: nothing composes under NFC with a following ASCII character, nor with the
// three separators on either side, so normalising the pieces normalises the label. The check
// that a label does not start with a mark is then made on the mapped label.
std::expected<std::u32string, ParseError> map_in_pieces(std::string_view label) {
    std::u32string mapped;
    std::size_t begin = 0;  // of the pending piece
    bool pending_non_ascii = false;
    auto flush = [&](std::size_t end) -> std::expected<void, ParseError> {
        std::string_view piece = label.substr(begin, end - begin);
        if (!pending_non_ascii) {
            for (char c : piece) mapped += static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        } else {
            auto m = map_piece(piece);
            if (!m) return std::unexpected(m.error());
            mapped += *m;
        }
        pending_non_ascii = false;
        return {};
    };
    std::size_t i = 0;
    while (i < label.size()) {
        std::string_view rest = label.substr(i);
        auto lead = static_cast<unsigned char>(rest[0]);
        std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        bool separator =
            rest[0] == '-' || rest.starts_with(k_sharp_s) || rest.starts_with(k_final_sigma);
        if (separator || (lead < 0x80 && pending_non_ascii)) {
            if (auto r = flush(i); !r) return std::unexpected(r.error());
            begin = i;
        }
        if (separator) {
            mapped += to_utf32(rest.substr(0, len));
            begin = i + len;
        } else if (lead >= 0x80) {
            pending_non_ascii = true;
        }
        i += len;
    }
    if (auto r = flush(label.size()); !r) return std::unexpected(r.error());
    for (std::size_t at = 0; at < mapped.size(); at = mapped.find(U'.', at) + 1) {
        if (at < mapped.size() && mapped[at] >= 0x80 && is_combining_mark(mapped[at])) {
            return std::unexpected(ParseError::IdnaError);
        }
        if (mapped.find(U'.', at) == std::u32string::npos) break;
    }
    return mapped;
}

// ---- CheckBidi (RFC 5893, section 2) ---------------------------------------------------------

bool is_rtl_class(FriBidiCharType t) {
    return t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL || t == FRIBIDI_TYPE_AN;
}

bool label_satisfies_bidi_rules(std::u32string_view label) {
    if (label.empty()) return true;
    FriBidiCharType first = fribidi_get_bidi_type(label[0]);
    bool rtl = first == FRIBIDI_TYPE_RTL || first == FRIBIDI_TYPE_AL;
    if (!rtl && first != FRIBIDI_TYPE_LTR) return false;  // rule 1
    bool has_en = false, has_an = false;
    for (char32_t c : label) {
        FriBidiCharType t = fribidi_get_bidi_type(c);
        bool common = t == FRIBIDI_TYPE_EN || t == FRIBIDI_TYPE_ES || t == FRIBIDI_TYPE_CS ||
                      t == FRIBIDI_TYPE_ET || t == FRIBIDI_TYPE_ON || t == FRIBIDI_TYPE_BN ||
                      t == FRIBIDI_TYPE_NSM;
        bool allowed =
            rtl ? common || t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL || t == FRIBIDI_TYPE_AN
                : common || t == FRIBIDI_TYPE_LTR;  // rules 2 and 5
        if (!allowed) return false;
        has_en |= t == FRIBIDI_TYPE_EN;
        has_an |= t == FRIBIDI_TYPE_AN;
    }
    if (rtl && has_en && has_an) return false;  // rule 4
    std::size_t last = label.size();
    while (last > 0 && fribidi_get_bidi_type(label[last - 1]) == FRIBIDI_TYPE_NSM) --last;
    if (last == 0) return false;
    FriBidiCharType end = fribidi_get_bidi_type(label[last - 1]);
    return rtl ? end == FRIBIDI_TYPE_RTL || end == FRIBIDI_TYPE_AL || end == FRIBIDI_TYPE_EN ||
                     end == FRIBIDI_TYPE_AN                          // rule 3
               : end == FRIBIDI_TYPE_LTR || end == FRIBIDI_TYPE_EN;  // rule 6
}

// `ascii` is the finished ASCII domain. A domain with a right-to-left label (one that holds a
// character of class R, AL or AN) must have every label follow the rules.
bool check_bidi(std::string_view ascii) {
    std::vector<std::u32string> labels;
    bool bidi_domain = false;
    for (;;) {
        auto dot = ascii.find('.');
        labels.push_back(label_to_unicode(ascii.substr(0, dot)));
        for (char32_t c : labels.back()) bidi_domain |= is_rtl_class(fribidi_get_bidi_type(c));
        if (dot == std::string_view::npos) break;
        ascii.remove_prefix(dot + 1);
    }
    if (!bidi_domain) return true;
    for (const auto& label : labels) {
        if (!label_satisfies_bidi_rules(label)) return false;
    }
    return true;
}

// Appends the ASCII form of a mapped label (which may hold dots from the mapping).
std::expected<void, ParseError> append_ascii(std::u32string_view mapped, std::string& out) {
    for (;;) {
        auto dot = mapped.find(U'.');
        std::u32string_view label = mapped.substr(0, dot);
        bool ascii = true;
        for (char32_t c : label) ascii = ascii && c < 0x80;
        if (ascii) {
            for (char32_t c : label) out += static_cast<char>(c);
        } else {
            out += "xn--";
            if (!punycode_encode(label, out)) return std::unexpected(ParseError::IdnaError);
        }
        if (dot == std::string_view::npos) return {};
        out += '.';
        mapped.remove_prefix(dot + 1);
    }
}

bool is_full_stop(std::string_view s, std::size_t& len) {
    // U+002E, U+3002, U+FF0E and U+FF61 all map to "." and so all end a label.
    if (s[0] == '.') {
        len = 1;
        return true;
    }
    len = 3;
    return s.starts_with("\xE3\x80\x82") || s.starts_with("\xEF\xBC\x8E") ||
           s.starts_with("\xEF\xBD\xA1");
}

}  // namespace

std::expected<void, ParseError> domain_to_ascii(std::string_view domain, std::string& out) {
    // ASCII domains are only lower-cased. For labels that do not start with "xn--" that is
    // exactly what UTS #46 does; labels that do are kept as written, as the web-platform-tests
    // URL data expects even of A-labels that do not decode ("xn--", "xn--pokxncvks").
    if (is_ascii(domain)) {
        append_lower(domain, out);
        return {};
    }
    // A code point that the Standard forbids in a domain makes it fail later in any case, and
    // an embedded NUL would cut libidn2's input short.
    for (unsigned char c : domain) {
        if (is_forbidden_domain_code_point(c)) {
            return std::unexpected(ParseError::InvalidDomainCharacter);
        }
    }
    std::size_t begin = out.size();
    std::string label, ascii;
    std::size_t i = 0;
    for (;;) {
        std::size_t end = i, stop_len = 0;
        while (end < domain.size() && !is_full_stop(domain.substr(end), stop_len)) ++end;
        label.assign(domain.substr(i, end - i));
        if (is_ascii(label)) {
            append_lower(label, out);
        } else {
            int rc = idn2_lookup(label, IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP, ascii);
            if (rc == IDN2_OK) {
                out += ascii;
            } else if (is_stricter_than_uts46(rc) && label.find(k_zwj) == std::string::npos &&
                       label.find(k_zwnj) == std::string::npos) {
                auto mapped = map_in_pieces(label);
                if (!mapped) return std::unexpected(mapped.error());
                if (auto r = append_ascii(*mapped, out); !r) return r;
            } else {
                return std::unexpected(ParseError::IdnaError);
            }
        }
        if (end >= domain.size()) break;
        out += '.';
        i = end + stop_len;
    }
    std::string_view result = std::string_view(out).substr(begin);
    if (result.empty() || !check_bidi(result)) return std::unexpected(ParseError::IdnaError);
    return {};
}

}  // namespace ulm::url::detail
