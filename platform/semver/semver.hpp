// Semantic Versioning 2.0.0: parsing "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]" and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace ulm::semver {

// The dot-separated pre-release identifiers as written ("rc.1"); empty when there are none.
struct Prerelease {
    std::string text;

    bool empty() const { return text.empty(); }
    std::string_view as_str() const { return text; }
    bool operator==(const Prerelease&) const = default;
    // SemVer 2.0.0 section 11: no pre-release ranks above any pre-release; otherwise identifier
    // by identifier, numeric ones by value and below alphanumeric ones, fewer identifiers first.
    friend std::strong_ordering operator<=>(const Prerelease& a, const Prerelease& b);
};

// The dot-separated build identifiers as written ("exp.sha.5114f85"); empty when there are none.
struct BuildMetadata {
    std::string text;

    bool empty() const { return text.empty(); }
    std::string_view as_str() const { return text; }
    bool operator==(const BuildMetadata&) const = default;
    // Not a precedence: only a tie-breaker that keeps the total order of Version consistent
    // with ==. No build metadata ranks first; then identifier by identifier as for Prerelease,
    // except that numeric identifiers may carry leading zeros ("01" after "1").
    friend std::strong_ordering operator<=>(const BuildMetadata& a, const BuildMetadata& b);
};

// Equality compares every field, build metadata included. operator<=> is the SemVer precedence
// (major, minor, patch, pre-release) with the build metadata as the last tie-breaker, so that
// a <=> b is equal exactly when a == b. Use compare_precedence for the precedence alone, under
// which 1.0.0+a and 1.0.0+b rank the same.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    Prerelease pre;
    BuildMetadata build;

    bool operator==(const Version&) const = default;
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

// SemVer 2.0.0 section 11 precedence; build metadata does not count.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

// Why a text is not a version, in words ("unexpected end of input while parsing minor version
// number").
struct Error {
    std::string description;
    bool operator==(const Error&) const = default;
};

// Error("<description>"), the description quoted with \" and \\ escaped.
std::string debug_form(const Error& error);

// Parses exactly one version: no leading "v", no surrounding spaces.
std::expected<Version, Error> parse_version(std::string_view text);

}  // namespace ulm::semver
