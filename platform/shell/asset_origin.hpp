// The shell's local asset origin, app://localhost: turns a requested path into the asset keys to
// try, and an asset into the response the engine gets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell/assets.hpp"
#include "platform/shell/settings.hpp"

namespace ulm::shell {

inline constexpr std::string_view asset_scheme = "app";
inline constexpr std::string_view asset_origin = "app://localhost";

// The keys to ask for, in order: one trailing "/" dropped and the rest percent-decoded, then the
// path, the path + ".html", the path + "/index.html" and "/index.html"; an empty path asks for
// "/index.html" at once.
std::vector<std::string> asset_keys(std::string_view request_path);

// The media type for a key, from its extension.
std::string_view media_type_for(std::string_view key);

struct AssetResponse {
    int status;
    std::string media_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Answers one request: the first key that the provider holds, with a content security policy and
// custom headers only where the policy holds them; a 404 when no key gives bytes.
AssetResponse serve_asset(const AssetProvider& assets, const SecurityPolicy& policy,
                          std::string_view request_path);

}  // namespace ulm::shell
