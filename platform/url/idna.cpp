#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "platform/url/detail.hpp"

namespace ulm::url::detail {

std::expected<void, ParseError> domain_to_ascii(std::string_view domain, std::string& out) {
    bool ascii = true;
    for (unsigned char c : domain) ascii = ascii && c < 0x80;
    if (ascii) {
        for (char c : domain) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        return {};
    }
    std::string z(domain);
    char* result = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(z.c_str()),
                            reinterpret_cast<uint8_t**>(&result), IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK) return std::unexpected(ParseError::IdnaError);
    std::unique_ptr<char, decltype(&idn2_free)> owned(result, idn2_free);
    std::string_view r(result);
    if (r.empty()) return std::unexpected(ParseError::IdnaError);
    out += r;
    return {};
}

}  // namespace ulm::url::detail
