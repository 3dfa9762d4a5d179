/*
 * Sorts a sending document's origin into Local or Remote. The asset origin is Local outright.
 * Otherwise the scheme must be registered, and the host after "://", with any port cut off, must
 * end in ".localhost" with something before it.
 */
#include "platform/shell/origin.hpp"

#include <string>

#include "platform/shell/asset_origin.hpp"

namespace ulm::shell {

Origin classify_origin(std::optional<std::string_view> engine_origin,
                       std::span<const std::string_view> registered_schemes) {
    // A missing origin becomes "null", which has no "://" and so stays Remote.
    const std::string_view text = engine_origin.value_or("null");
    Origin origin{Origin::Kind::Remote, std::string(text)};
    if (text == asset_origin) {
        origin.kind = Origin::Kind::Local;
        return origin;
    }
    const auto separator = text.find("://");
    if (separator == std::string_view::npos) return origin;
    const std::string_view scheme = text.substr(0, separator);
    std::string_view host = text.substr(separator + 3);
    if (const auto port = host.find(':'); port != std::string_view::npos)
        host = host.substr(0, port);
    constexpr std::string_view local_suffix = ".localhost";
    // The size test turns down a bare ".localhost" host; "x.localhost:8080" keeps host
    // "x.localhost" and passes.
    if (host.size() <= local_suffix.size() || !host.ends_with(local_suffix)) return origin;
    for (const std::string_view registered : registered_schemes) {
        if (scheme == registered) {
            origin.kind = Origin::Kind::Local;
            break;
        }
    }
    return origin;
}

}  // namespace ulm::shell
