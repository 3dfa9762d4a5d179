/*
 * Decides whether a page's command may run, and builds the gate that decides it. resolve_access
 * checks the command's denied grants first, then collects its allowed grants, testing each with
 * holds: the origin must be local or listed, and the window or web view label must be listed. The
 * result points into allowed_grants_, so it is valid only while the gate is unchanged.
 */
#include "platform/shell/gate.hpp"

#include <algorithm>
#include <utility>

namespace ulm::shell {
namespace {

// "*" matches any value, even an empty one; an empty pattern list matches nothing.
bool matches_any(const std::vector<std::string>& patterns, std::string_view value) {
    return std::ranges::any_of(patterns,
                               [&](const std::string& p) { return p == "*" || p == value; });
}

// Local origins are the shell's own, so a grant always covers them; a remote origin needs an
// entry of its own (or "*").
bool holds(const Grant& grant, std::string_view window, std::string_view webview,
           const Origin& origin) {
    const bool origin_ok =
        origin.kind == Origin::Kind::Local || matches_any(grant.origins, origin.text);
    // The window and web view lists are alternatives: a grant listing only windows still matches.
    return origin_ok &&
           (matches_any(grant.windows, window) || matches_any(grant.webviews, webview));
}

}  // namespace

std::optional<std::vector<const Grant*>> CommandGate::resolve_access(std::string_view command,
                                                                     std::string_view window,
                                                                     std::string_view webview,
                                                                     const Origin& origin) const {
    // A deny wins over any allow, so it is looked at first.
    if (const auto* denied = denied_grants_.find(command)) {
        for (const auto& grant : *denied) {
            if (holds(grant, window, webview, origin)) return std::nullopt;
        }
    }
    const auto* allowed = allowed_grants_.find(command);
    // A command with no allowed entry is refused even if nothing denies it.
    if (allowed == nullptr) return std::nullopt;
    std::vector<const Grant*> grants;
    for (const auto& grant : *allowed) {
        if (holds(grant, window, webview, origin)) grants.push_back(&grant);
    }
    if (grants.empty()) return std::nullopt;
    return grants;
}

CommandGate new_command_gate(PermissionCatalogue catalogue, GrantTable table) {
    CommandGate gate;
    gate.catalogue_ = std::move(catalogue);
    gate.allowed_grants_ = std::move(table.allowed_grants);
    gate.denied_grants_ = std::move(table.denied_grants);
    gate.scopes_.command_scopes = std::move(table.command_scopes);
    gate.scopes_.global_scopes = std::move(table.global_scopes);
    // operator[] creates an empty cache for each command scope id, so every command scope has one
    // from the start.
    for (const auto& [id, scope] : gate.scopes_.command_scopes) gate.scopes_.command_caches[id];
    gate.checks_app_commands_ = table.checks_app_commands;
    return gate;
}

}  // namespace ulm::shell
