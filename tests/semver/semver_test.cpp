/*
 * Tests the SemVer parser and its ordering. parse_version splits the major, minor and patch
 * numbers, an optional pre-release after '-' and build metadata after '+', keeping identifiers as
 * written. On failure it returns an error whose description names the fault and the part being
 * read. compare_precedence ranks versions by SemVer section 11 and ignores build metadata, while
 * == and <=> on Version also tell builds apart. PrintTo lets gtest show versions in failure
 * messages.
 */
#include "platform/semver/semver.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ulm::semver {
// Lets failure messages show versions as text.
void PrintTo(const Version& version, std::ostream* os) {
    *os << version.major << '.' << version.minor << '.' << version.patch;
    // Each separator is printed only with a non-empty part, so a plain release prints as
    // major.minor.patch alone.
    if (!version.pre.empty()) *os << '-' << version.pre.as_str();
    if (!version.build.empty()) *os << '+' << version.build.as_str();
}
}  // namespace ulm::semver

namespace {

using ulm::semver::compare_precedence;
using ulm::semver::parse_version;
using ulm::semver::Version;

// Fails the test on a parse error but still returns a default Version, so the calling test carries
// on to its own checks.
Version v(std::string_view text) {
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << debug_form(parsed.error());
    return parsed.value_or(Version{});
}

TEST(ParseVersion, PlainRelease) {
    auto parsed = parse_version("1.0.0");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->major, 1u);
    EXPECT_EQ(parsed->minor, 0u);
    EXPECT_EQ(parsed->patch, 0u);
    EXPECT_TRUE(parsed->pre.empty());
    EXPECT_TRUE(parsed->build.empty());
    EXPECT_EQ(*parsed, (Version{1, 0, 0, {}, {}}));
}

TEST(ParseVersion, PreReleaseAndBuildMetadataAreKeptAsWritten) {
    // Build identifiers such as 001 may keep leading zeros, unlike numeric pre-release ones
    // (1.0.0-01 is an error below). 0a contains a letter, so it is not numeric and its zero is
    // allowed.
    Version full = v("12.345.6789-rc.1.x-y-z.0a+Build.001.sha-5114f85");
    EXPECT_EQ(full.major, 12u);
    EXPECT_EQ(full.minor, 345u);
    EXPECT_EQ(full.patch, 6789u);
    EXPECT_EQ(full.pre.as_str(), "rc.1.x-y-z.0a");
    EXPECT_EQ(full.build.as_str(), "Build.001.sha-5114f85");  // leading zeros are fine here
    // Build metadata alone leaves pre empty, and a lone hyphen is a whole pre-release identifier.
    EXPECT_EQ(v("1.0.0+only").pre.as_str(), "");
    EXPECT_EQ(v("1.0.0-0").pre.as_str(), "0");
    EXPECT_EQ(v("1.0.0--").pre.as_str(), "-");
}

TEST(ParseVersion, NumbersUpToTheLargestUnsigned64BitValue) {
    // Each part holds the full 64-bit unsigned range; one more, 18446744073709551616, is rejected
    // in the error table below.
    Version max = v("18446744073709551615.18446744073709551615.18446744073709551615");
    EXPECT_EQ(max.major, UINT64_MAX);
    EXPECT_EQ(max.minor, UINT64_MAX);
    EXPECT_EQ(max.patch, UINT64_MAX);
}

struct ErrorCase {
    std::string_view text;
    std::string_view description;
};

class ParseVersionError : public testing::TestWithParam<ErrorCase> {};

TEST_P(ParseVersionError, DescribesTheFault) {
    auto parsed = parse_version(GetParam().text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().description, GetParam().description);
}

// The table pins where each fault is placed. Running out of input is charged to the part last
// started, so 1.0 reports the minor number. A bad character inside a part is reported while
// parsing it, one after a finished part is reported after it, and tab and control characters
// appear escaped in the description.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseVersionError,
    testing::Values(
        ErrorCase{"", "unexpected end of input while parsing major version number"},
        ErrorCase{"1", "unexpected end of input while parsing major version number"},
        ErrorCase{"1.", "unexpected end of input while parsing minor version number"},
        ErrorCase{"1.0", "unexpected end of input while parsing minor version number"},
        ErrorCase{"1.0.", "unexpected end of input while parsing patch version number"},
        ErrorCase{"01.0.0", "invalid leading zero while parsing major version number"},
        ErrorCase{"1.00.0", "invalid leading zero while parsing minor version number"},
        ErrorCase{"1.0.00", "invalid leading zero while parsing patch version number"},
        ErrorCase{"1.0.0-01", "invalid leading zero while parsing pre-release identifier"},
        ErrorCase{"18446744073709551616.0.0",
                  "value of major version number exceeds 18446744073709551615"},
        ErrorCase{"1.0.99999999999999999999",
                  "value of patch version number exceeds 18446744073709551615"},
        ErrorCase{"v1.0.0", "unexpected character 'v' while parsing major version number"},
        ErrorCase{"1.x.0", "unexpected character 'x' while parsing minor version number"},
        ErrorCase{"1-0.0", "unexpected character '-' after major version number"},
        ErrorCase{"1.0.0 ", "unexpected character ' ' after patch version number"},
        ErrorCase{"1.0.0.0", "unexpected character '.' after patch version number"},
        ErrorCase{"1.0.0-", "empty identifier segment in pre-release identifier"},
        ErrorCase{"1.0.0-a..b", "empty identifier segment in pre-release identifier"},
        ErrorCase{"1.0.0-a.", "empty identifier segment in pre-release identifier"},
        ErrorCase{"1.0.0-+b", "empty identifier segment in pre-release identifier"},
        ErrorCase{"1.0.0+", "empty identifier segment in build metadata"},
        ErrorCase{"1.0.0+a..b", "empty identifier segment in build metadata"},
        ErrorCase{"1.0.0-a_b", "unexpected character '_' after pre-release identifier"},
        ErrorCase{"1.0.0-\xC3\xA9",
                  "unexpected character '\xC3\xA9' while parsing pre-release identifier"},
        ErrorCase{"1.0.0+a+b", "unexpected character '+' after build metadata"},
        ErrorCase{"1.0.0\t", "unexpected character '\\t' after patch version number"},
        ErrorCase{std::string_view("1.0.0\x01", 6),
                  "unexpected character '\\u{1}' after patch version number"},
        ErrorCase{"1.0.0\xFF", "unexpected character '\xEF\xBF\xBD' after patch version number"}));

// The description escapes a backslash but not a double quote. debug_form wraps it in Error(...)
// quotes and escapes both once more, so one backslash in the input reads as four in the debug
// form.
TEST(ParseVersion, DebugFormQuotesTheDescription) {
    EXPECT_EQ(debug_form(parse_version("1.").error()),
              "Error(\"unexpected end of input while parsing minor version number\")");
    EXPECT_EQ(debug_form(parse_version("1.0.0\"").error()),
              "Error(\"unexpected character '\\\"' after patch version number\")");
    EXPECT_EQ(debug_form(parse_version("1.0.0\\").error()),
              "Error(\"unexpected character '\\\\\\\\' after patch version number\")");
}

// The list pairs show the rules. A pre-release ranks below its release, and numeric identifiers
// compare as numbers (beta.2 below beta.11). Numeric identifiers rank below alphanumeric ones, and
// a shorter identifier list ranks below a longer one that extends it (alpha below alpha.1). A
// numeric identifier too large for 64 bits still falls between 1 and a.
TEST(Precedence, FollowsSemVerSection11) {
    // Each ranks strictly below the next, in both comparisons.
    std::vector<std::string_view> ordered = {"0.9.9",
                                             "1.0.0-0.3.7",
                                             "1.0.0-alpha",
                                             "1.0.0-alpha.1",
                                             "1.0.0-alpha.beta",
                                             "1.0.0-beta",
                                             "1.0.0-beta.2",
                                             "1.0.0-beta.11",
                                             "1.0.0-rc.1",
                                             "1.0.0",
                                             "1.0.1",
                                             "1.9.0",
                                             "1.10.0",
                                             "2.0.0-1",
                                             "2.0.0-99999999999999999999",
                                             "2.0.0-a",
                                             "2.0.0"};
    // Every adjacent pair is checked both ways with compare_precedence and once with operator<, so
    // the total order agrees with precedence when no build metadata is present.
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        Version lower = v(ordered[i]), higher = v(ordered[i + 1]);
        EXPECT_TRUE(compare_precedence(lower, higher) < 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_TRUE(compare_precedence(higher, lower) > 0) << ordered[i + 1] << " > " << ordered[i];
        EXPECT_LT(lower, higher) << ordered[i] << " < " << ordered[i + 1];
    }
}

TEST(Precedence, BuildMetadataDoesNotCount) {
    Version a = v("1.0.0+a"), b = v("1.0.0+b"), none = v("1.0.0");
    EXPECT_TRUE(compare_precedence(a, b) == 0);
    EXPECT_TRUE(compare_precedence(a, none) == 0);
    EXPECT_TRUE(compare_precedence(a, v("1.0.1+a")) < 0);
    // Equality and the total order still tell them apart, consistently with each other.
    EXPECT_NE(a, b);
    // Under the total order, none sorts before a, and a before b. When both have the same build,
    // as on the last line, the pre-release decides.
    EXPECT_NE(a, none);
    EXPECT_LT(none, a);
    EXPECT_LT(a, b);
    EXPECT_TRUE((a <=> v("1.0.0+a")) == 0);
    EXPECT_GT(v("1.0.0-rc.1+zzz"), v("1.0.0-rc.0+zzz"));
}

}  // namespace
