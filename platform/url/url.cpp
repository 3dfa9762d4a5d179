#include "platform/url/url.hpp"

#include <cstdint>
#include <cstring>

#include "platform/runtime/utf8.hpp"
#include "platform/url/detail.hpp"

namespace ulm::url {

std::string debug_form(ParseError error) {
    switch (error) {
        case ParseError::EmptyHost:
            return "EmptyHost";
        case ParseError::IdnaError:
            return "IdnaError";
        case ParseError::InvalidPort:
            return "InvalidPort";
        case ParseError::InvalidIpv4Address:
            return "InvalidIpv4Address";
        case ParseError::InvalidIpv6Address:
            return "InvalidIpv6Address";
        case ParseError::InvalidDomainCharacter:
            return "InvalidDomainCharacter";
        case ParseError::RelativeUrlWithoutBase:
            return "RelativeUrlWithoutBase";
        case ParseError::Overflow:
            return "Overflow";
    }
    return "ParseError(" + std::to_string(static_cast<int>(error)) + ")";
}

namespace {

using detail::k_c0_control;
using detail::k_fragment;
using detail::k_path;
using detail::k_query;
using detail::k_special_query;
using detail::k_userinfo;

using detail::percent_encode;
using detail::percent_encode_byte;

// ---- small predicates ------------------------------------------------------------------------

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Default ports of the special schemes; 0 for none (file) and -1 for a non-special scheme.
int special_default_port(std::string_view scheme) {
    switch (scheme.size()) {
        case 2:
            return scheme == "ws" ? 80 : -1;
        case 3:
            return scheme == "wss" ? 443 : scheme == "ftp" ? 21 : -1;
        case 4:
            return scheme == "http" ? 80 : scheme == "file" ? 0 : -1;
        case 5:
            return scheme == "https" ? 443 : -1;
        default:
            return -1;
    }
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool equals_lower(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (to_lower(s[i]) != lower[i]) return false;
    }
    return true;
}

bool is_single_dot(std::string_view s) {
    return s == "." || equals_lower(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    return s == ".." || equals_lower(s, ".%2e") || equals_lower(s, "%2e.") ||
           equals_lower(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go too.
std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return s.substr(b, e - b);
}

bool is_tab_or_newline(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

// Runs the parser's states over one preprocessed input and writes the serialisation as it goes:
// the URL's components appear in href in the order they are parsed, so the path (the only part
// that shrinks, on "..") is always at the end while it is being parsed.
class Builder {
  public:
    explicit Builder(std::string_view in) : in_(in) { url_.href_.reserve(in.size() + 16); }

    std::expected<Url, ParseError> run();

  private:
    char at(std::size_t i) const { return i < in_.size() ? in_[i] : '\0'; }
    bool at_end(std::size_t i) const { return i >= in_.size(); }
    bool is_slash(std::size_t i) const {
        return !at_end(i) && (in_[i] == '/' || (special_ && in_[i] == '\\'));
    }

    std::expected<void, ParseError> authority(std::size_t p, std::size_t& end);
    std::expected<void, ParseError> file_host(std::size_t p, std::size_t& path_from);
    void path(std::size_t p);
    void opaque_path(std::size_t p);
    void query_and_fragment(std::size_t p);
    void shorten_path();
    void no_host_at(std::size_t at);

    std::string_view in_;
    Url url_;
    std::string& href_ = url_.href_;
    bool special_ = false;
    bool file_ = false;
    std::size_t path_begin_ = 0;
};

// Puts every authority offset, and the path's, at `at`: there is no host.
void Builder::no_host_at(std::size_t at) {
    auto here = static_cast<std::uint32_t>(at);
    url_.username_begin_ = url_.username_end_ = url_.password_end_ = here;
    url_.host_begin_ = url_.host_end_ = url_.path_begin_ = here;
    path_begin_ = here;
}

std::expected<Url, ParseError> Builder::run() {
    // The scheme: an ASCII alpha, then alphanumerics, "+", "-" and ".", then ":". Anything else
    // is a relative reference, and there is no base URL to resolve it against.
    if (in_.empty() || !is_alpha(in_[0]))
        return std::unexpected(ParseError::RelativeUrlWithoutBase);
    std::size_t p = 0;
    while (p < in_.size() && (is_alpha(in_[p]) || is_digit(in_[p]) || in_[p] == '+' ||
                              in_[p] == '-' || in_[p] == '.')) {
        href_ += to_lower(in_[p]);
        ++p;
    }
    if (at(p) != ':') return std::unexpected(ParseError::RelativeUrlWithoutBase);
    url_.scheme_end_ = static_cast<std::uint32_t>(href_.size());
    int default_port = special_default_port(href_);
    special_ = default_port >= 0;
    file_ = default_port == 0;
    url_.special_ = special_;
    href_ += ':';
    ++p;

    if (file_) {
        // file URLs always have a host, empty when none is written ("file:///p", "file:p").
        href_ += "//";
        std::size_t path_from;
        if (is_slash(p) && is_slash(p + 1)) {
            if (auto r = file_host(p + 2, path_from); !r) return std::unexpected(r.error());
        } else {
            no_host_at(href_.size());
            url_.has_host_ = true;
            path_from = is_slash(p) ? p + 1 : p;
        }
        path(path_from);
    } else if (special_) {
        // Any run of slashes and backslashes leads to the authority.
        while (is_slash(p)) ++p;
        std::size_t end;
        if (auto r = authority(p, end); !r) return std::unexpected(r.error());
        path(is_slash(end) ? end + 1 : end);
    } else if (at(p) == '/' && at(p + 1) == '/') {
        std::size_t end;
        if (auto r = authority(p + 2, end); !r) return std::unexpected(r.error());
        if (at(end) == '/') {
            path(end + 1);
        } else {
            query_and_fragment(end);
        }
    } else if (at(p) == '/') {
        no_host_at(href_.size());
        path(p + 1);
    } else {
        no_host_at(href_.size());
        url_.opaque_path_ = true;
        opaque_path(p);
    }

    return std::move(url_);
}

std::expected<void, ParseError> Builder::authority(std::size_t p, std::size_t& end) {
    end = p;
    while (!at_end(end) && in_[end] != '/' && in_[end] != '?' && in_[end] != '#' &&
           !(special_ && in_[end] == '\\')) {
        ++end;
    }
    std::string_view auth = in_.substr(p, end - p);
    href_ += "//";

    // Everything before the last "@" is userinfo; its first ":" starts the password.
    auto at_sign = auth.rfind('@');
    url_.username_begin_ = static_cast<std::uint32_t>(href_.size());
    std::string_view host_port = auth;
    if (at_sign != std::string_view::npos) {
        std::string_view userinfo = auth.substr(0, at_sign);
        host_port = auth.substr(at_sign + 1);
        if (host_port.empty()) return std::unexpected(ParseError::EmptyHost);
        auto colon = userinfo.find(':');
        percent_encode(userinfo.substr(0, colon), k_userinfo, href_);
        url_.username_end_ = static_cast<std::uint32_t>(href_.size());
        if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
            href_ += ':';
            percent_encode(userinfo.substr(colon + 1), k_userinfo, href_);
        }
        url_.password_end_ = static_cast<std::uint32_t>(href_.size());
        if (href_.size() > url_.username_begin_) href_ += '@';
    } else {
        url_.username_end_ = url_.password_end_ = url_.username_begin_;
    }

    // The port follows the first ":" outside brackets.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < host_port.size(); ++i) {
        char c = host_port[i];
        if (c == '[') in_brackets = true;
        if (c == ']') in_brackets = false;
        if (c == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    std::string_view host = host_port.substr(0, colon);
    if (host.empty() && (special_ || colon != std::string_view::npos)) {
        return std::unexpected(ParseError::EmptyHost);
    }
    url_.host_begin_ = static_cast<std::uint32_t>(href_.size());
    if (auto r = detail::parse_host(host, special_, href_); !r) return r;
    url_.host_end_ = static_cast<std::uint32_t>(href_.size());
    url_.has_host_ = true;

    if (colon != std::string_view::npos) {
        std::string_view digits = host_port.substr(colon + 1);
        std::uint32_t port = 0;
        for (char c : digits) {
            if (!is_digit(c)) return std::unexpected(ParseError::InvalidPort);
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            if (port > 65535) return std::unexpected(ParseError::InvalidPort);
        }
        int default_port = special_default_port(url_.scheme());
        if (!digits.empty() && static_cast<int>(port) != default_port) {
            url_.port_ = static_cast<std::uint16_t>(port);
            href_ += ':';
            href_ += std::to_string(port);
        }
    }
    url_.path_begin_ = static_cast<std::uint32_t>(href_.size());
    path_begin_ = href_.size();
    return {};
}

std::expected<void, ParseError> Builder::file_host(std::size_t p, std::size_t& path_from) {
    std::size_t end = p;
    while (!at_end(end) && in_[end] != '/' && in_[end] != '\\' && in_[end] != '?' &&
           in_[end] != '#') {
        ++end;
    }
    std::string_view host = in_.substr(p, end - p);
    url_.has_host_ = true;
    if (is_windows_drive_letter(host)) {
        // "file://C|/x" names a drive, not a host: the letter starts the path.
        no_host_at(href_.size());
        path_from = p;
        return {};
    }
    url_.username_begin_ = url_.username_end_ = url_.password_end_ = url_.host_begin_ =
        static_cast<std::uint32_t>(href_.size());
    if (!host.empty()) {
        if (auto r = detail::parse_host(host, true, href_); !r) return r;
        if (std::string_view(href_).substr(url_.host_begin_) == "localhost") {
            href_.resize(url_.host_begin_);
        }
    }
    url_.host_end_ = url_.path_begin_ = static_cast<std::uint32_t>(href_.size());
    path_begin_ = href_.size();
    path_from = is_slash(end) ? end + 1 : end;
    return {};
}

void Builder::shorten_path() {
    std::string_view path = std::string_view(href_).substr(path_begin_);
    if (file_ && path.size() == 3 && path[0] == '/' && is_alpha(path[1]) && path[2] == ':') {
        return;  // "file:///C:/.." stays on the drive
    }
    auto slash = path.rfind('/');
    if (slash != std::string_view::npos) href_.resize(path_begin_ + slash);
}

void Builder::path(std::size_t p) {
    // One segment per turn, ended by "/" (or "\" in special URLs), "?", "#" or the end.
    for (;;) {
        std::size_t seg = href_.size();
        href_ += '/';
        while (!at_end(p) && !is_slash(p) && in_[p] != '?' && in_[p] != '#') {
            percent_encode_byte(in_[p], k_path, href_);
            ++p;
        }
        std::string_view buffer = std::string_view(href_).substr(seg + 1);
        bool slash = is_slash(p);
        if (is_double_dot(buffer)) {
            href_.resize(seg);
            shorten_path();
            if (!slash) href_ += '/';
        } else if (is_single_dot(buffer)) {
            href_.resize(seg);
            if (!slash) href_ += '/';
        } else if (file_ && seg == path_begin_ && is_windows_drive_letter(buffer)) {
            href_[seg + 2] = ':';
        }
        if (!slash) break;
        ++p;
    }
    // A path that starts with an empty segment would read as a host when there is none, so
    // the Standard writes "/." before it ("web+demo:/.//not-a-host/").
    if (!url_.has_host_ && href_.size() - path_begin_ > 1 && href_[path_begin_ + 1] == '/') {
        href_.insert(path_begin_, "/.");
        no_host_at(path_begin_ + 2);
    }
    query_and_fragment(p);
}

void Builder::opaque_path(std::size_t p) {
    while (!at_end(p) && in_[p] != '?' && in_[p] != '#') {
        // A space just before "?" or "#" is encoded, so that the path keeps it when the query
        // or fragment is later removed and trailing spaces are trimmed.
        if (in_[p] == ' ' && (at(p + 1) == '?' || at(p + 1) == '#')) {
            href_ += "%20";
        } else {
            percent_encode_byte(in_[p], k_c0_control, href_);
        }
        ++p;
    }
    query_and_fragment(p);
}

void Builder::query_and_fragment(std::size_t p) {
    url_.query_begin_ = static_cast<std::uint32_t>(href_.size());
    if (at(p) == '?' && !at_end(p)) {
        href_ += '?';
        ++p;
        std::uint8_t set = special_ ? k_special_query : k_query;
        while (!at_end(p) && in_[p] != '#') percent_encode_byte(in_[p++], set, href_);
    }
    url_.fragment_begin_ = static_cast<std::uint32_t>(href_.size());
    if (!at_end(p) && in_[p] == '#') {
        href_ += '#';
        percent_encode(in_.substr(p + 1), k_fragment, href_);
    }
}

namespace {

// True when every byte is printable ASCII or a space, the usual case, in which there is nothing
// to repair and no tab or newline to remove. Eight bytes at a time: a byte below 0x20 borrows
// into its top bit, a byte from 0x80 has it set already.
bool is_plain_ascii(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (((w - 0x2020202020202020ULL) | w) & 0x8080808080808080ULL) return false;
    }
    for (; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::expected<Url, ParseError> parse_web_address(std::string_view input) {
    // A byte grows to at most nine in href (an invalid byte becomes U+FFFD, percent-encoded),
    // plus a few bytes of punctuation; longer inputs might not fit the 32-bit offsets.
    if (input.size() > (UINT32_MAX - 16) / 9) return std::unexpected(ParseError::Overflow);
    std::string_view trimmed = trim(input);
    if (is_plain_ascii(trimmed)) return Builder(trimmed).run();

    std::string repaired;
    if (!rt::is_valid_utf8(trimmed)) {
        repaired = rt::replace_invalid_utf8(trimmed);
        trimmed = repaired;
    }
    bool has_tab_or_newline = false;
    for (char c : trimmed) has_tab_or_newline |= is_tab_or_newline(c);
    if (has_tab_or_newline) {
        std::string cleaned;
        cleaned.reserve(trimmed.size());
        for (char c : trimmed) {
            if (!is_tab_or_newline(c)) cleaned += c;
        }
        repaired = std::move(cleaned);
        trimmed = repaired;
    }
    return Builder(trimmed).run();
}

}  // namespace ulm::url
