#include "platform/semver/semver.hpp"

#include <gtest/gtest.h>

namespace {

using ulm::semver::parse_version;

TEST(ParseVersion, PlainRelease) {
    auto v = parse_version("1.0.0");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 0u);
    EXPECT_EQ(v->patch, 0u);
    EXPECT_TRUE(v->pre.empty());
    EXPECT_TRUE(v->build.empty());
}

TEST(ParseVersion, TruncatedInput) {
    auto v = parse_version("1.");
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(debug_form(v.error()),
              "Error(\"unexpected end of input while parsing minor version number\")");
}

}  // namespace
