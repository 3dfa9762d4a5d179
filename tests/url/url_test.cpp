/*
 * Tests parse_web_address on inputs with no base URL: the components a parsed Url reports,
 * lower-casing of hosts, copying and equality, and how inputs with no scheme, a special scheme, a
 * custom scheme or an opaque path come out. Two parameterised tables drive the rest: one gives the
 * ParseError kind for each refused input, the other the exact href for accepted ones. Each href
 * case must also parse again from its href to an equal Url. The last tests cover the domain rules
 * of UTS #46, domains longer than DNS allows, and inputs built from 100000 repeats.
 */
#include "platform/url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using ulm::url::parse_web_address;
using ulm::url::ParseError;

TEST(ParseWebAddress, SiteAddressKeepsTrailingSlash) {
    auto url = parse_web_address("https://www.oveltrin.example/ulmareth/");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "https://www.oveltrin.example/ulmareth/");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->host(), "www.oveltrin.example");
    EXPECT_EQ(url->hostname(), "www.oveltrin.example");
    EXPECT_EQ(url->pathname(), "/ulmareth/");
    // With no port in the input both port forms are empty: port() gives the empty string and
    // port_number() gives nullopt.
    EXPECT_EQ(url->port(), "");
    EXPECT_EQ(url->port_number(), std::nullopt);
    EXPECT_EQ(url->username(), "");
    EXPECT_EQ(url->password(), "");
    EXPECT_EQ(url->search(), "");
    EXPECT_EQ(url->hash(), "");
    // https is one of the special schemes, and a special URL's path is a list of segments, never
    // opaque.
    EXPECT_TRUE(url->is_special());
    EXPECT_FALSE(url->has_opaque_path());
}

TEST(ParseWebAddress, HostInCapitalsIsStoredInLowerCase) {
    auto url = parse_web_address("https://WWW.Oveltrin.EXAMPLE/Ulmareth/");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "https://www.oveltrin.example/Ulmareth/");  // the path keeps its case
    // The capitalised input and its lower-case form give equal Urls, so hosts are compared after
    // lower-casing.
    EXPECT_EQ(*url, *parse_web_address("https://www.oveltrin.example/Ulmareth/"));
}

TEST(ParseWebAddress, CopiesCompareEqualAndKeepTheirComponents) {
    auto url = parse_web_address("http://u:p@127.0.0.1:8080/a?b#c");
    ASSERT_TRUE(url.has_value());
    // The copy must keep every component after url is reassigned to another address, so it is not
    // tied to url's later value.
    ulm::url::Url copy = *url;
    url = parse_web_address("http://other/");
    EXPECT_NE(copy, *url);
    EXPECT_EQ(copy.href(), "http://u:p@127.0.0.1:8080/a?b#c");
    // host() joins the hostname and the port with a colon, while port_number() gives the same port
    // as a number.
    EXPECT_EQ(copy.host(), "127.0.0.1:8080");
    EXPECT_EQ(copy.port_number(), 8080);
    EXPECT_EQ(copy.username(), "u");
    EXPECT_EQ(copy.password(), "p");
    EXPECT_EQ(copy.search(), "?b");
    EXPECT_EQ(copy.hash(), "#c");
}

// The inputs by which a window's content address is told apart: no scheme (a page path), http
// or https (a site), any other scheme (a custom protocol).
TEST(ParseWebAddress, ContentAddressInputs) {
    // Without a base URL an input with no scheme cannot be resolved, so both a bare file name and
    // an absolute path give RelativeUrlWithoutBase.
    EXPECT_EQ(parse_web_address("index.html").error(), ParseError::RelativeUrlWithoutBase);
    EXPECT_EQ(parse_web_address("/ulmareth/index.html").error(),
              ParseError::RelativeUrlWithoutBase);

    auto site = parse_web_address("https://host/ulmareth/");
    ASSERT_TRUE(site.has_value());
    EXPECT_EQ(site->scheme(), "https");

    auto plain = parse_web_address("http://host/");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->scheme(), "http");

    auto custom = parse_web_address("app://localhost/x");
    ASSERT_TRUE(custom.has_value());
    EXPECT_EQ(custom->scheme(), "app");
    // app is not special, but because "//" follows the colon it still gets a host and a segmented
    // path rather than an opaque one.
    EXPECT_FALSE(custom->is_special());
    EXPECT_FALSE(custom->has_opaque_path());
    EXPECT_EQ(custom->host(), "localhost");
    EXPECT_EQ(custom->pathname(), "/x");
    EXPECT_EQ(custom->href(), "app://localhost/x");

    // With no "//" after the scheme the rest is kept whole as an opaque path, so there is no host
    // and pathname() is "blank".
    auto opaque = parse_web_address("about:blank");
    ASSERT_TRUE(opaque.has_value());
    EXPECT_TRUE(opaque->has_opaque_path());
    EXPECT_FALSE(opaque->has_host());
    EXPECT_EQ(opaque->pathname(), "blank");
}

// One row of the failure table: an input and the error kind that parse_web_address must return for
// it.
struct FailureCase {
    std::string_view input;
    ParseError error;
};

class ParseFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ParseFailure, GivesTheErrorKind) {
    auto url = parse_web_address(GetParam().input);
    // The message after << runs only when the assertion fails, that is when url holds a value, so
    // href() is reached only on a parsed URL.
    ASSERT_FALSE(url.has_value()) << url->href();
    // debug_form prints the enumerator's name, so a wrong kind shows up readably in the failure.
    EXPECT_EQ(url.error(), GetParam().error) << ulm::url::debug_form(url.error());
}

// Notes on the rows: whitespace alone is trimmed to the empty input. "1http" is not a scheme,
// because a scheme must start with a letter, so the input is relative. A port or userinfo does not
// stand in for a missing host, for http and app alike. A port with too many digits for any integer
// is still InvalidPort. "foo.09" ends in a number, so its host is read as IPv4 and "09" fails.
// Percent-escapes are decoded before the forbidden-character check, so "%3C" counts as '<'.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseFailure,
    testing::Values(FailureCase{"", ParseError::RelativeUrlWithoutBase},
                    FailureCase{"  \t ", ParseError::RelativeUrlWithoutBase},
                    FailureCase{"1http://host/", ParseError::RelativeUrlWithoutBase},
                    FailureCase{"https://", ParseError::EmptyHost},
                    FailureCase{"https://@/x", ParseError::EmptyHost},
                    FailureCase{"https://user@", ParseError::EmptyHost},
                    FailureCase{"https://:443/", ParseError::EmptyHost},
                    FailureCase{"app://:1/", ParseError::EmptyHost},
                    FailureCase{"http://host:65536/", ParseError::InvalidPort},
                    FailureCase{"http://host:8a/", ParseError::InvalidPort},
                    FailureCase{"http://host:99999999999999999999/", ParseError::InvalidPort},
                    FailureCase{"http://1.2.3.256/", ParseError::InvalidIpv4Address},
                    FailureCase{"http://1.2.3.4.5/", ParseError::InvalidIpv4Address},
                    FailureCase{"http://0x100000000/", ParseError::InvalidIpv4Address},
                    FailureCase{"http://foo.09/", ParseError::InvalidIpv4Address},
                    FailureCase{"http://[::1/", ParseError::InvalidIpv6Address},
                    FailureCase{"http://[1:2:3]/", ParseError::InvalidIpv6Address},
                    FailureCase{"http://[1::2::3]/", ParseError::InvalidIpv6Address},
                    FailureCase{"http://[::1.2.3.04]/", ParseError::InvalidIpv6Address},
                    FailureCase{"http://exa mple/", ParseError::InvalidDomainCharacter},
                    FailureCase{"http://a%3Cb/", ParseError::InvalidDomainCharacter},
                    FailureCase{"http://\xC3\xBC%00x/", ParseError::InvalidDomainCharacter},
                    FailureCase{"app://a^b/", ParseError::InvalidDomainCharacter},
                    FailureCase{"https://\xEF\xBF\xBD/", ParseError::IdnaError},
                    FailureCase{"https://a\xFF"
                                "b/",
                                ParseError::IdnaError},
                    FailureCase{"https://%C2%AD/", ParseError::IdnaError},
                    // An A-label in a domain that is not all ASCII is checked like the rest.
                    FailureCase{"https://xn--a.\xC3\x9F/", ParseError::IdnaError},
                    FailureCase{"https://<\xCC\xB8>/", ParseError::InvalidDomainCharacter}));

// Each ParseError's debug form is exactly the spelling of its enumerator.
TEST(ParseWebAddress, DebugFormIsTheEnumeratorName) {
    EXPECT_EQ(ulm::url::debug_form(ParseError::EmptyHost), "EmptyHost");
    EXPECT_EQ(ulm::url::debug_form(ParseError::IdnaError), "IdnaError");
    EXPECT_EQ(ulm::url::debug_form(ParseError::InvalidPort), "InvalidPort");
    EXPECT_EQ(ulm::url::debug_form(ParseError::InvalidIpv4Address), "InvalidIpv4Address");
    EXPECT_EQ(ulm::url::debug_form(ParseError::InvalidIpv6Address), "InvalidIpv6Address");
    EXPECT_EQ(ulm::url::debug_form(ParseError::InvalidDomainCharacter), "InvalidDomainCharacter");
    EXPECT_EQ(ulm::url::debug_form(ParseError::RelativeUrlWithoutBase), "RelativeUrlWithoutBase");
    EXPECT_EQ(ulm::url::debug_form(ParseError::Overflow), "Overflow");
}

// One row of the href table: the input and the exact href it must serialise to.
struct HrefCase {
    std::string_view input;
    std::string_view href;
};

class ParseHref : public testing::TestWithParam<HrefCase> {};

// Besides matching the expected href, the href must parse again to a Url equal to the first, so
// serialising and parsing agree.
TEST_P(ParseHref, SerialisesAndReparsesToItself) {
    auto url = parse_web_address(GetParam().input);
    ASSERT_TRUE(url.has_value()) << ulm::url::debug_form(url.error());
    EXPECT_EQ(url->href(), GetParam().href);
    auto again = parse_web_address(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *url);
}

// Behaviour that the web-platform-tests cases leave open: the default ports, bytes that are
// not UTF-8, and domains that show the options with which the URL Standard runs UTS #46.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseHref,
    testing::Values(HrefCase{"https://host:443/", "https://host/"},
                    HrefCase{"https://host:0443/x", "https://host/x"},
                    HrefCase{"ws://host:80/", "ws://host/"},
                    HrefCase{"http://host:443/", "http://host:443/"},
                    HrefCase{"app://host:80/", "app://host:80/"},
                    HrefCase{"https://x/\xFF", "https://x/%EF%BF%BD"},
                    HrefCase{"https://x/\xE2\x82?\xC0\xAF#\xED\xA0\x80",
                             "https://x/%EF%BF%BD?%EF%BF%BD%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
                    HrefCase{"app:\xF0\x9F\x98", "app:%EF%BF%BD"},
                    // U+2603 is valid in UTS #46 and disallowed in IDNA2008.
                    HrefCase{"https://\xE2\x98\x83.example/", "https://xn--n3h.example/"},
                    HrefCase{"https://\xC3\x9F\xE2\x98\x83/", "https://xn--zca031q/"},
                    // Normalisation works on the whole label: "p" and U+0341 compose.
                    HrefCase{"https://a\xE2\x98\x83p\xCD\x81/", "https://xn--a-pqmz18a/"},
                    HrefCase{"https://\xC3\xBC$/", "https://xn--$-dha/"},
                    // CheckHyphens is off.
                    HrefCase{"https://-\xC3\xBC.example/", "https://xn----eha.example/"},
                    HrefCase{"https://\xC3\xBC-.example/", "https://xn----dha.example/"},
                    HrefCase{"https://ab--\xC3\xBC/", "https://xn--ab---3ra/"},
                    HrefCase{"https://\xE2\x98\x83-\xCC\x81x/", "https://xn---x-8tb0696a/"},
                    // Non-transitional: U+00DF stays.
                    HrefCase{"https://fa\xC3\x9F.example/", "https://xn--fa-hia.example/"},
                    // A virama before U+200D satisfies the joiner's context rule.
                    HrefCase{"https://\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D/",
                             "https://xn--11b6iy14e/"},
                    HrefCase{"https://a.\xD7\x90/", "https://a.xn--4db/"},
                    // Forbidden code points are looked for after mapping: "<" and ">" followed
                    // by U+0338 normalise to U+226E and U+226F, also when percent-encoded.
                    HrefCase{"https://<\xCC\xB8/", "https://xn--gdh/"},
                    HrefCase{"https://%3E%CC%B8.example/", "https://xn--hdh.example/"}));

TEST(ParseWebAddress, LongDomainsAreNotLimitedToDnsLengths) {
    // Each label is one two-byte character followed by 60 'a'. Five labels joined by dots already
    // pass 300 characters, beyond DNS's 253-octet limit for a name, so this shows that no such
    // length check is applied.
    std::string label = "\xC3\xBC" + std::string(60, 'a');
    std::string host = label + "." + label + "." + label + "." + label + "." + label;
    auto url = parse_web_address("https://" + host + "/");
    ASSERT_TRUE(url.has_value()) << ulm::url::debug_form(url.error());
    EXPECT_GT(url->hostname().size(), 253u);

    // One label whose A-label is longer than 63 octets.
    std::string digits;
    // digits is "0123456789" repeated to 62 characters. The expected hostname "xn--x" + digits +
    // "-6963b" is then 4 + 1 + 62 + 6 = 73 characters, above the 63-octet DNS label limit.
    for (int i = 0; i < 62; ++i) digits += static_cast<char>('0' + i % 10);
    auto long_label = parse_web_address("https://x" + digits + "\xE2\x80\xA0/");
    ASSERT_TRUE(long_label.has_value()) << ulm::url::debug_form(long_label.error());
    EXPECT_EQ(long_label->hostname(), "xn--x" + digits + "-6963b");
}

// CheckBidi and CheckJoiners refusals.
TEST(ParseWebAddress, DomainRulesOfUts46) {
    // In a domain with a right-to-left label every label must follow RFC 5893, so a
    // left-to-right label may not start with a digit.
    EXPECT_EQ(parse_web_address("https://1a.\xD7\x90/").error(), ParseError::IdnaError);
    // The same rule applies when the left-to-right label holds a non-ASCII letter, so the check is
    // not confined to ASCII labels.
    EXPECT_EQ(parse_web_address("https://1\xC3\xBC.\xD7\x90/").error(), ParseError::IdnaError);
    // Without a right-to-left label a leading digit is allowed, which shows that the refusals
    // above come from the bidi rule.
    EXPECT_TRUE(parse_web_address("https://1a.example/").has_value());
    // A right-to-left label may not mix in left-to-right letters.
    EXPECT_EQ(parse_web_address("https://\xD7\x90"
                                "a/")
                  .error(),
              ParseError::IdnaError);
    // A label may not start with a mark, also when the code points before it map to nothing.
    EXPECT_EQ(parse_web_address("https://\xC2\xAD\xCC\x81x/").error(), ParseError::IdnaError);
    // U+200D needs a virama before it.
    EXPECT_EQ(parse_web_address("https://a\xE2\x80\x8D"
                                "b/")
                  .error(),
              ParseError::IdnaError);
}

TEST(ParseWebAddress, HugeInputsParseInLinearTime) {
    std::string dots = "http://h/";
    for (int i = 0; i < 100000; ++i) dots += "a/../";
    auto url = parse_web_address(dots + "end");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "http://h/end");

    // This is 100000 '@' and then "h". The last '@' ends the userinfo, and the 99999 before it
    // form the username. Each '@' there is percent-encoded as the three characters "%40", giving 3
    // × 99999.
    std::string at_signs = "http://" + std::string(100000, '@') + "h/";
    auto userinfo = parse_web_address(at_signs);
    ASSERT_TRUE(userinfo.has_value());
    EXPECT_EQ(userinfo->username().size(), 3u * 99999);
}

}  // namespace
