// WHATWG URL Standard: the basic URL parser (no base URL, no encoding override) and the URL
// record's serialisation, with the component forms of the URL API (href, protocol, host, ...).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ulm::url {

// Why an input is not a URL. Each failure of the Standard's parser maps to one of these.
enum class ParseError {
    EmptyHost,               // a special URL without a host, or credentials with no host after them
    IdnaError,               // domain-to-ASCII refused the host
    InvalidPort,             // a port that is not all digits, or above 65535
    InvalidIpv4Address,      // a host that ends in a number but is no valid IPv4 address
    InvalidIpv6Address,      // a bracketed host that is no valid IPv6 address
    InvalidDomainCharacter,  // a forbidden code point in a domain or an opaque host
    RelativeUrlWithoutBase,  // no scheme, and there is no base URL to resolve against
    Overflow,                // the serialised URL would not fit the record's 32-bit offsets
};

// The enumerator's own name, e.g. "EmptyHost".
std::string debug_form(ParseError error);

// A parsed URL. It keeps its serialisation (href) and the offsets of the components in it, so
// every accessor is a view into href and copying a Url copies one string.
class Url {
  public:
    std::string_view href() const { return href_; }
    std::string_view protocol() const { return view(0, scheme_end_ + 1); }  // "https:"
    std::string_view scheme() const { return view(0, scheme_end_); }        // "https"
    std::string_view username() const { return view(username_begin_, username_end_); }
    std::string_view password() const {
        return password_end_ > username_end_ ? view(username_end_ + 1, password_end_)
                                             : std::string_view();
    }
    std::string_view host() const { return view(host_begin_, path_begin_); }  // with ":port"
    std::string_view hostname() const { return view(host_begin_, host_end_); }
    // The port's digits, empty when there is none (a default port is dropped by the parser).
    std::string_view port() const {
        return host_end_ < path_begin_ ? view(host_end_ + 1, path_begin_) : std::string_view();
    }
    std::optional<std::uint16_t> port_number() const { return port_; }
    std::string_view pathname() const { return view(path_begin_, query_begin_); }
    // "?" + query, empty when the query is absent or empty.
    std::string_view search() const {
        return fragment_begin_ - query_begin_ > 1 ? view(query_begin_, fragment_begin_)
                                                  : std::string_view();
    }
    // "#" + fragment, empty when the fragment is absent or empty.
    std::string_view hash() const {
        return href_.size() - fragment_begin_ > 1 ? view(fragment_begin_, href_.size())
                                                  : std::string_view();
    }

    bool has_opaque_path() const { return opaque_path_; }
    bool is_special() const { return special_; }
    // True when the URL has a host (possibly the empty host of "file:///p"); false for "a:b".
    bool has_host() const { return has_host_; }

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  private:
    friend class Builder;
    Url() = default;

    std::string_view view(std::uint32_t begin, std::uint32_t end) const {
        return std::string_view(href_).substr(begin, end - begin);
    }

    std::string href_;
    // Offsets into href_. The query and fragment begins point at their "?" and "#", or are
    // the end of the preceding part when the component is absent.
    std::uint32_t scheme_end_ = 0;      // the ":" after the scheme
    std::uint32_t username_begin_ = 0;  // equal to username_end_ when there is no username
    std::uint32_t username_end_ = 0;
    std::uint32_t password_end_ = 0;  // past username_end_ only when a password follows its ":"
    std::uint32_t host_begin_ = 0;
    std::uint32_t host_end_ = 0;  // the ":" before the port, or path_begin_
    std::uint32_t path_begin_ = 0;
    std::uint32_t query_begin_ = 0;
    std::uint32_t fragment_begin_ = 0;
    std::optional<std::uint16_t> port_;
    bool has_host_ = false;
    bool opaque_path_ = false;
    bool special_ = false;
};

// The basic URL parser of the URL Standard, run on `input` with no base URL. Any bytes are
// accepted: invalid UTF-8 reads as U+FFFD.
std::expected<Url, ParseError> parse_web_address(std::string_view input);

}  // namespace ulm::url
