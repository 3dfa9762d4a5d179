/*
 * Parses text into a Version and orders Versions. parse_version walks a string_view that each
 * helper (number, dot, identifiers) shortens from the front by reference: three dotted numbers,
 * then an optional '-' pre-release list and an optional '+' build list. Anything left over is
 * rejected. Errors name the part being parsed and quote the offending character through
 * quoted_char. Ordering compares the three numbers, then the pre-release lists, and only full
 * ordering goes on to build metadata.
 */
#include "platform/semver/semver.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/runtime/utf8.hpp"

namespace ulm::semver {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text is not numeric; without the emptiness test all_of would answer true.
bool is_numeric(std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, is_digit);
}

// The character at the front of `rest`, quoted for an error description: printable characters
// as themselves, the others as escapes ('\t', '\u{7f}'). A byte that does not start a valid
// UTF-8 sequence reads as U+FFFD.
std::string quoted_char(std::string_view rest) {
    // The quotes are included, so an invalid lead byte yields the three-byte U+FFFD between single
    // quotes.
    constexpr std::string_view k_replacement = "'\xEF\xBF\xBD'";
    const rt::Utf8Step step = rt::decode_utf8_front(rest);
    if (!step.valid) return std::string(k_replacement);
    const char32_t cp = step.code_point;
    const std::size_t len = step.length;
    switch (cp) {
        case 0:
            return "'\\0'";
        case '\t':
            return "'\\t'";
        case '\n':
            return "'\\n'";
        case '\r':
            return "'\\r'";
        case '\'':
            return "'\\''";
        case '\\':
            return "'\\\\'";
        default:
            break;
    }
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "'\\u{%x}'", static_cast<unsigned>(cp));
        return buf;
    }
    // Built piece by piece: g++ 12 warns falsely (-Wrestrict) on "'" + std::string(...).
    std::string quoted;
    quoted.reserve(len + 2);
    quoted += '\'';
    // The sequence's own bytes (one to four) are copied rather than re-encoded from cp.
    quoted.append(rest.substr(0, len));
    quoted += '\'';
    return quoted;
}

Error unexpected_end(std::string_view what) {
    return {"unexpected end of input while parsing " + std::string(what)};
}
Error unexpected_char_while(std::string_view rest, std::string_view what) {
    return {"unexpected character " + quoted_char(rest) + " while parsing " + std::string(what)};
}
Error unexpected_char_after(std::string_view rest, std::string_view what) {
    return {"unexpected character " + quoted_char(rest) + " after " + std::string(what)};
}

constexpr std::string_view k_major = "major version number";
constexpr std::string_view k_minor = "minor version number";
constexpr std::string_view k_patch = "patch version number";
constexpr std::string_view k_pre = "pre-release identifier";
constexpr std::string_view k_build = "build metadata";

// A numeric identifier at the front of `rest`: digits without a leading zero, at most 2^64 - 1.
std::expected<std::uint64_t, Error> number(std::string_view& rest, std::string_view what) {
    if (rest.empty()) return std::unexpected(unexpected_end(what));
    if (!is_digit(rest[0])) return std::unexpected(unexpected_char_while(rest, what));
    // A lone "0" passes, as in "0.1.0", but "01" is refused before any digit is read.
    if (rest[0] == '0' && rest.size() > 1 && is_digit(rest[1])) {
        return std::unexpected(Error{"invalid leading zero while parsing " + std::string(what)});
    }
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < rest.size() && is_digit(rest[i]); ++i) {
        auto digit = static_cast<std::uint64_t>(rest[i] - '0');
        // Refuses value * 10 + digit above UINT64_MAX without overflowing. At value
        // 1844674407370955161, digit 5 passes against the bound 1844674407370955161, and digit 6
        // fails against 1844674407370955160.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::unexpected(
                Error{"value of " + std::string(what) + " exceeds 18446744073709551615"});
        }
        value = value * 10 + digit;
    }
    // `rest` is advanced only on success; every error leaves it untouched.
    rest.remove_prefix(i);
    return value;
}

// The "." that follows the major and minor numbers.
std::expected<void, Error> dot(std::string_view& rest, std::string_view after) {
    if (rest.empty()) return std::unexpected(unexpected_end(after));
    if (rest[0] != '.') return std::unexpected(unexpected_char_after(rest, after));
    rest.remove_prefix(1);
    return {};
}

// Dot-separated identifiers of [0-9A-Za-z-]; the pre-release ones may not be numeric with a
// leading zero. Stops at the first character that cannot continue them and leaves it in `rest`.
std::expected<std::string, Error> identifiers(std::string_view& rest, std::string_view what,
                                              bool numeric_leading_zero_allowed) {
    // `i` scans ahead without consuming, and `rest` loses the identifiers only once every segment
    // has passed.
    std::size_t i = 0;
    for (;;) {
        std::size_t begin = i;
        while (i < rest.size() && is_identifier_char(rest[i])) ++i;
        std::string_view id = rest.substr(begin, i - begin);
        if (id.empty()) {
            // An empty segment caused by a foreign character reports that character. At end of
            // input, at '.' or at '+' (as in "1.0.0-", "1.0.0-a..b" or "1.0.0-+b"), it is reported
            // as an empty segment.
            if (i < rest.size() && rest[i] != '.' && rest[i] != '+') {
                return std::unexpected(unexpected_char_while(rest.substr(i), what));
            }
            return std::unexpected(Error{"empty identifier segment in " + std::string(what)});
        }
        // Pre-release identifiers refuse "01" but accept "0" and "0a"; build metadata passes true
        // and keeps "001".
        if (!numeric_leading_zero_allowed && id.size() > 1 && id[0] == '0' && is_numeric(id)) {
            return std::unexpected(
                Error{"invalid leading zero while parsing " + std::string(what)});
        }
        // A trailing dot loops back and meets an empty segment.
        if (i < rest.size() && rest[i] == '.') {
            ++i;
            continue;
        }
        break;
    }
    // For "alpha.1+b" the text is "alpha.1", and `rest` keeps "+b" for the caller.
    std::string text(rest.substr(0, i));
    rest.remove_prefix(i);
    return text;
}

// Compares two numeric identifiers by value, however long: fewer significant digits rank lower.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view s) {
        auto nz = s.find_first_not_of('0');
        // All-zero text strips to empty, so "0" and "00" tie on value.
        return nz == std::string_view::npos ? std::string_view() : s.substr(nz);
    };
    std::string_view sa = strip(a), sb = strip(b);
    // More significant digits mean a larger value, even beyond 64 bits, so "9" < "10" is decided
    // by length alone.
    if (auto c = sa.size() <=> sb.size(); c != 0) return c;
    // At the same length, lexicographic order of digits equals numeric order.
    if (auto c = sa.compare(sb) <=> 0; c != 0) return c;
    return a.size() <=> b.size();  // equal values: "01" after "1" (only build metadata has those)
}

// SemVer 2.0.0 section 11.4, on two non-empty identifier lists.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    for (;;) {
        auto ea = a.find('.'), eb = b.find('.');
        // find gives npos for the last identifier, and substr then takes the rest whole.
        std::string_view ia = a.substr(0, ea), ib = b.substr(0, eb);
        bool na = is_numeric(ia), nb = is_numeric(ib);
        std::strong_ordering c =
            na && nb   ? compare_numeric(ia, ib)
            : na != nb ? (na ? std::strong_ordering::less : std::strong_ordering::greater)
                       : ia.compare(ib) <=> 0;
        if (c != 0) return c;
        bool more_a = ea != std::string_view::npos, more_b = eb != std::string_view::npos;
        // When one list ends with all identifiers equal, the shorter ranks lower, so "alpha" <
        // "alpha.1"; both ending at once means equal.
        if (!more_a || !more_b) return more_a <=> more_b;
        a.remove_prefix(ea + 1);
        b.remove_prefix(eb + 1);
    }
}

}  // namespace

std::strong_ordering operator<=>(const Prerelease& a, const Prerelease& b) {
    // With a empty and b not, true <=> false gives greater, so 1.0.0 ranks above 1.0.0-alpha.
    if (a.empty() || b.empty()) return a.empty() <=> b.empty();  // the release ranks above
    return compare_identifiers(a.text, b.text);
}

std::strong_ordering operator<=>(const BuildMetadata& a, const BuildMetadata& b) {
    // The operands are swapped relative to pre-release, so the empty side ranks lower: 1.0.0 comes
    // before 1.0.0+b.
    if (a.empty() || b.empty()) return b.empty() <=> a.empty();  // no build metadata first
    return compare_identifiers(a.text, b.text);
}

// Build metadata plays no part here: 1.0.0+a and 1.0.0+b are equal, while operator<=> tells them
// apart.
std::strong_ordering compare_precedence(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    return a.pre <=> b.pre;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = compare_precedence(a, b); c != 0) return c;
    return a.build <=> b.build;
}

// Quotes and backslashes in the description get a preceding backslash, so a"b becomes
// Error("a\"b").
std::string debug_form(const Error& error) {
    std::string out = "Error(\"";
    for (char c : error.description) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\")";
    return out;
}

std::expected<Version, Error> parse_version(std::string_view text) {
    std::string_view rest = text;
    Version v;
    // The dot after each number reports its errors against that number: "1x" gives "unexpected
    // character 'x' after major version number", and "1" gives an unexpected end while parsing the
    // major version number.
    auto major = number(rest, k_major);
    if (!major) return std::unexpected(major.error());
    if (auto d = dot(rest, k_major); !d) return std::unexpected(d.error());
    auto minor = number(rest, k_minor);
    if (!minor) return std::unexpected(minor.error());
    if (auto d = dot(rest, k_minor); !d) return std::unexpected(d.error());
    auto patch = number(rest, k_patch);
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    // Names the last part read for the leftover error: "1.2.3-a b" reports ' ' after the
    // pre-release identifier.
    std::string_view last = k_patch;
    // '-' is itself an identifier character, so in "1.0.0-a-b+c" the pre-release is "a-b", and a
    // '-' after '+' stays inside the build metadata.
    if (!rest.empty() && rest[0] == '-') {
        rest.remove_prefix(1);
        auto pre = identifiers(rest, k_pre, false);
        if (!pre) return std::unexpected(pre.error());
        v.pre.text = std::move(*pre);
        last = k_pre;
    }
    if (!rest.empty() && rest[0] == '+') {
        rest.remove_prefix(1);
        auto build = identifiers(rest, k_build, true);
        if (!build) return std::unexpected(build.error());
        v.build.text = std::move(*build);
        last = k_build;
    }
    if (!rest.empty()) return std::unexpected(unexpected_char_after(rest, last));
    return v;
}

}  // namespace ulm::semver
