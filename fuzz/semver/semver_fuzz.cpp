// Any bytes: the parser must neither crash nor read out of bounds; a version it gives must
// print back to the same text, and compare equal to itself in both orders.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/semver/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto version = ulm::semver::parse_version(input);
    if (!version) {
        if (version.error().description.empty()) std::abort();
        if (!debug_form(version.error()).starts_with("Error(\"")) std::abort();
        return 0;
    }
    // A valid version has exactly one spelling: the numbers have no leading zeros.
    std::string text = std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                       std::to_string(version->patch);
    if (!version->pre.empty()) text += "-" + version->pre.text;
    if (!version->build.empty()) text += "+" + version->build.text;
    if (text != input) std::abort();
    if (ulm::semver::compare_precedence(*version, *version) != 0) std::abort();
    if ((*version <=> *version) != 0) std::abort();
    return 0;
}
