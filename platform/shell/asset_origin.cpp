#include "platform/shell/asset_origin.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "platform/shell/percent.hpp"

namespace ulm::shell {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> media_types{{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".ico", "image/x-icon"},
    {".wasm", "application/wasm"},
    {".txt", "text/plain"},
}};

// The policy text with the page's hashes added to "script-src" and "style-src", unless the policy
// forbids changing that directive.
std::string policy_text(const ContentSecurityPolicy& csp, const DisableCspModification& frozen,
                        const PolicyHashes& hashes) {
    CspDirectives directives;
    if (const auto* text = std::get_if<std::string>(&csp)) {
        // A policy given as one text is parsed into directives so that hashes can be added.
        std::string_view rest = *text;
        while (!rest.empty()) {
            const auto end = rest.find(';');
            std::string_view part = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            std::vector<std::string> words;
            std::size_t pos = 0;
            while (pos < part.size()) {
                while (pos < part.size() && part[pos] == ' ') ++pos;
                std::size_t stop = part.find(' ', pos);
                if (stop == std::string_view::npos) stop = part.size();
                if (stop > pos) words.emplace_back(part.substr(pos, stop - pos));
                pos = stop;
            }
            if (words.empty()) continue;
            std::string name = words.front();
            words.erase(words.begin());
            directives[name] = std::move(words);
        }
    } else {
        directives = std::get<CspDirectives>(csp);
    }
    auto may_modify = [&frozen](std::string_view directive) {
        if (const auto* flag = std::get_if<bool>(&frozen)) return !*flag;
        for (const auto& name : std::get<std::vector<std::string>>(frozen)) {
            if (name == directive) return false;
        }
        return true;
    };
    for (const auto list : {hashes.global, hashes.page}) {
        for (const PolicyHash& hash : list) {
            const std::string_view directive =
                hash.kind == PolicyHashKind::Script ? "script-src" : "style-src";
            if (!may_modify(directive)) continue;
            directives[std::string(directive)].emplace_back(hash.text);
        }
    }
    std::string out;
    for (const auto& [name, sources] : directives) {
        if (!out.empty()) out += "; ";
        out += name;
        for (const auto& source : sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<std::string> asset_keys(std::string_view request_path) {
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty()) return {"/index.html"};
    if (path.front() != '/') path.insert(path.begin(), '/');
    return {path, path + ".html", path + "/index.html", "/index.html"};
}

std::string_view media_type_for(std::string_view key) {
    const auto slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot);
        for (const auto& [known, type] : media_types) {
            if (extension.size() == known.size() &&
                std::equal(extension.begin(), extension.end(), known.begin(), [](char a, char b) {
                    return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
                })) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

AssetResponse serve_asset(const AssetProvider& assets, const SecurityPolicy& policy,
                          std::string_view request_path) {
    for (const std::string& key : asset_keys(request_path)) {
        std::optional<std::vector<std::uint8_t>> bytes = assets.look_up(key);
        if (!bytes) continue;
        AssetResponse response{200, std::string(media_type_for(key)), {}, std::move(*bytes)};
        if (policy.contentSecurityPolicy && ends_with(key, ".html")) {
            response.headers.emplace_back(
                "Content-Security-Policy",
                policy_text(*policy.contentSecurityPolicy, policy.disableCspModification,
                            assets.page_script_hashes(key)));
        }
        if (policy.customHeaders) {
            for (const auto& header : policy.customHeaders->headers)
                response.headers.push_back(header);
        }
        return response;
    }
    const std::string_view missing = "asset not found";
    return AssetResponse{404, "text/plain", {}, {missing.begin(), missing.end()}};
}

}  // namespace ulm::shell
