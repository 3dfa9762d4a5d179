// Any bytes: the parser must neither crash nor read out of bounds, and a URL it gives must
// serialise to a text that parses back to the same URL, component for component.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace {

// Prints the input as given and the href of its first parse, then aborts so that the fuzzer keeps
// the input as a crash.
[[noreturn]] void fail(const char* what, std::string_view input, const ulm::url::Url& url) {
    std::fprintf(stderr, "%s\ninput: %.*s\nhref:  %.*s\n", what, static_cast<int>(input.size()),
                 input.data(), static_cast<int>(url.href().size()), url.href().data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // A refused input passes as long as its error has a debug form that is not empty.
    auto url = ulm::url::parse_web_address(input);
    if (!url) {
        if (ulm::url::debug_form(url.error()).empty()) std::abort();
        return 0;
    }
    // The round trip: href parsed again must give a URL equal by operator== and also in each
    // component taken one by one, so that a component the equality leaves out is still compared.
    auto again = ulm::url::parse_web_address(url->href());
    if (!again) fail("the serialisation does not parse", input, *url);
    const ulm::url::Url& a = *url;
    const ulm::url::Url& b = *again;
    if (a != b || a.protocol() != b.protocol() || a.username() != b.username() ||
        a.password() != b.password() || a.host() != b.host() || a.hostname() != b.hostname() ||
        a.port() != b.port() || a.port_number() != b.port_number() ||
        a.pathname() != b.pathname() || a.search() != b.search() || a.hash() != b.hash() ||
        a.has_opaque_path() != b.has_opaque_path() || a.is_special() != b.is_special() ||
        a.has_host() != b.has_host()) {
        fail("parsing the serialisation gives another URL", input, a);
    }
    // The components are pieces of href in order.
    std::string joined(a.protocol());
    if (a.has_host()) {
        joined += "//";
        joined += a.username();
        if (!a.password().empty()) joined += ":" + std::string(a.password());
        if (!a.username().empty() || !a.password().empty()) joined += "@";
        joined += a.host();
    } else if (!a.has_opaque_path() && a.pathname().starts_with("//")) {
        joined += "/.";
    }
    joined += a.pathname();
    // Only a prefix is compared, because search and hash follow the path in href.
    if (a.href().size() < joined.size() || a.href().substr(0, joined.size()) != joined) {
        fail("the components do not make up href", input, a);
    }
    return 0;
}
