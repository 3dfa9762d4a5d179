#include "platform/url/url.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(url->pathname(), "/ulmareth/");
    EXPECT_EQ(url->port(), "");
    EXPECT_EQ(url->port_number(), std::nullopt);
    EXPECT_EQ(url->search(), "");
    EXPECT_EQ(url->hash(), "");
    EXPECT_TRUE(url->is_special());
    EXPECT_FALSE(url->has_opaque_path());
}

TEST(ParseWebAddress, EmptyHost) {
    EXPECT_EQ(parse_web_address("https://").error(), ParseError::EmptyHost);
    EXPECT_EQ(parse_web_address("https://@/x").error(), ParseError::EmptyHost);
}

TEST(ParseWebAddress, DebugFormIsTheEnumeratorName) {
    EXPECT_EQ(ulm::url::debug_form(ParseError::EmptyHost), "EmptyHost");
    EXPECT_EQ(ulm::url::debug_form(ParseError::RelativeUrlWithoutBase), "RelativeUrlWithoutBase");
}

}  // namespace
