/*
 * Answers requests for the local asset origin: asset_keys turns a path into candidate keys,
 * serve_asset tries each against the provider in order, and the first hit gets a media type from
 * its extension. HTML hits may also get a Content-Security-Policy header. policy_text builds it by
 * parsing or copying the configured policy, appending the global and then the page hashes, and
 * joining directives with "; ". Custom headers follow.
 */
#include "platform/shell/asset_origin.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "platform/url/percent.hpp"

namespace ulm::shell {

namespace {

// Each extension includes its dot and is lower-case. media_type_for folds the key's extension to
// lower case before comparing, and the first match wins.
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

// One directive of a policy: its name and its values, in the policy's order.
struct Directive {
    std::string name;
    std::vector<std::string> values;
};

// Vertical tab is not in this set, so it stays part of a token.
bool is_ascii_whitespace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view strip_ascii_whitespace(std::string_view text) {
    while (!text.empty() && is_ascii_whitespace(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_whitespace(text.back())) text.remove_suffix(1);
    return text;
}

// A policy text as CSP Level 3 parses a serialized policy: directives split on ";", surrounding
// ASCII whitespace stripped, empty and non-ASCII ones dropped, names lower-cased, a repeated
// directive dropped (the first one stands), values split on ASCII whitespace.
std::vector<Directive> parse_policy(std::string_view text) {
    std::vector<Directive> directives;
    while (true) {
        const auto semicolon = text.find(';');
        // When no ';' is left, substr with npos takes the rest of the text, so the last directive
        // is read before the loop ends.
        const std::string_view token = strip_ascii_whitespace(text.substr(0, semicolon));
        const bool ascii = std::none_of(token.begin(), token.end(), [](char c) {
            // Any byte above 0x7f drops the whole directive, not just that word.
            return static_cast<unsigned char>(c) > 0x7f;
        });
        if (!token.empty() && ascii) {
            std::vector<std::string> words;
            for (std::size_t pos = 0; pos < token.size();) {
                while (pos < token.size() && is_ascii_whitespace(token[pos])) ++pos;
                std::size_t stop = pos;
                while (stop < token.size() && !is_ascii_whitespace(token[stop])) ++stop;
                if (stop > pos) words.emplace_back(token.substr(pos, stop - pos));
                pos = stop;
            }
            // The token is non-empty and stripped, so splitting always yields at least one word
            // here.
            std::string name = std::move(words.front());
            std::transform(name.begin(), name.end(), name.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
            // The comparison uses the lower-cased name, so "Script-Src" after "script-src" is
            // dropped.
            const bool seen = std::any_of(directives.begin(), directives.end(),
                                          [&](const Directive& d) { return d.name == name; });
            if (!seen) {
                words.erase(words.begin());
                directives.push_back({std::move(name), std::move(words)});
            }
        }
        // A trailing ';' leaves an empty final token, which the check above skips.
        if (semicolon == std::string_view::npos) break;
        text.remove_prefix(semicolon + 1);
    }
    return directives;
}

// The policy text with the page's hashes added to "script-src" and "style-src", unless the policy
// forbids changing that directive. A directive that the policy lacks is added after the others.
std::string policy_text(const ContentSecurityPolicy& csp, const DisableCspModification& frozen,
                        const PolicyHashes& hashes) {
    std::vector<Directive> directives;
    if (const auto* text = std::get_if<std::string>(&csp)) {
        directives = parse_policy(*text);
    } else {
        for (const auto& [name, values] : std::get<CspDirectives>(csp))
            directives.push_back({name, values});
    }
    // True freezes every directive. A list freezes only the names it holds, compared exactly and
    // case-sensitively against "script-src" and "style-src".
    auto may_modify = [&frozen](std::string_view directive) {
        if (const auto* flag = std::get_if<bool>(&frozen)) return !*flag;
        for (const auto& name : std::get<std::vector<std::string>>(frozen)) {
            if (name == directive) return false;
        }
        return true;
    };
    // Global hashes come before page hashes. Example: "default-src 'self'" with one script hash h
    // gives "default-src 'self'; script-src h".
    for (const auto list : {hashes.global, hashes.page}) {
        for (const PolicyHash& hash : list) {
            const std::string_view name =
                hash.kind == PolicyHashKind::Script ? "script-src" : "style-src";
            if (!may_modify(name)) continue;
            auto directive = std::find_if(directives.begin(), directives.end(),
                                          [&](const Directive& d) { return d.name == name; });
            if (directive == directives.end()) {
                directives.push_back({std::string(name), {}});
                // push_back may reallocate, and the old iterator was end(), so it is re-pointed at
                // the new last element.
                directive = directives.end() - 1;
            }
            directive->values.emplace_back(hash.text);
        }
    }
    std::string out;
    for (const auto& [name, values] : directives) {
        if (!out.empty()) out += "; ";
        out += name;
        for (const auto& value : values) {
            out += ' ';
            out += value;
        }
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<std::string> asset_keys(std::string_view request_path) {
    // Only one trailing slash is removed, and before decoding, so an encoded "%2F" at the end
    // stays. "/docs/" tries "/docs", "/docs.html", "/docs/index.html" and "/index.html". "/" gives
    // only "/index.html".
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    std::string path = url::percent_decode(request_path);
    if (path.empty()) return {"/index.html"};
    // A path without a leading slash gets one, so "about" becomes "/about".
    if (path.front() != '/') path.insert(path.begin(), '/');
    return {path, path + ".html", path + "/index.html", "/index.html"};
}

std::string_view media_type_for(std::string_view key) {
    const auto slash = key.rfind('/');
    // The extension is taken from the last path segment only, so "/a.b/file" has none and falls to
    // application/octet-stream.
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot);
        for (const auto& [known, type] : media_types) {
            if (extension.size() == known.size() &&
                std::equal(extension.begin(), extension.end(), known.begin(), [](char a, char b) {
                    // Adding 32 folds ASCII upper case only, so "INDEX.HTML" maps to text/html.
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
        // The suffix test is exact and case-sensitive, so ".htm" and ".HTML" keys get no policy
        // header.
        if (policy.contentSecurityPolicy && ends_with(key, ".html")) {
            response.headers.emplace_back(
                "Content-Security-Policy",
                policy_text(*policy.contentSecurityPolicy, policy.disableCspModification,
                            assets.page_script_hashes(key)));
        }
        if (policy.customHeaders) {
            // Custom headers are appended after any policy header, with no check for duplicate
            // names.
            for (const auto& header : policy.customHeaders->headers)
                response.headers.push_back(header);
        }
        return response;
    }
    // This is reached only when every key misses, including the "/index.html" fallback.
    const std::string_view missing = "asset not found";
    return AssetResponse{404, "text/plain", {}, {missing.begin(), missing.end()}};
}

}  // namespace ulm::shell
