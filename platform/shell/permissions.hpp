// The permission model the command gate reads: rules (one allow and one deny per command), grant
// sets, groups and the catalogue of groups; and the grant table through which an application says
// what its windows may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/ordered_map.hpp"

namespace ulm {

struct CommandPermission {
    std::string identifier;  // "allow-" or "deny-" + the command with "_" written "-"
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> allow_scope;
    std::optional<std::vector<nlohmann::json>> deny_scope;
    std::optional<std::vector<std::uint8_t>> platforms;
    std::optional<std::uint64_t> version;  // positive
};

struct GrantSet {
    std::string identifier;             // "default" in every default set
    std::string description;            // never absent; empty in every default set
    std::vector<std::string> rule_ids;  // in the order given, never sorted
};

struct PermissionGroup {
    std::optional<GrantSet> default_set;
    OrderedMap<CommandPermission> rules;
    OrderedMap<GrantSet> named_sets;
    std::optional<nlohmann::json> scope_schema;
};

// Group key ("core", "core:window", ...) -> group.
using PermissionCatalogue = OrderedMap<PermissionGroup>;

// Where a grant holds. The gate matches each list entry against the request exactly, and the
// entry "*" matches anything:
// - origins: serialised origins of remote documents ("https://host"); an empty list holds for
//   the shell's local origins only, never for a remote one;
// - windows, webviews: labels; the grant holds for a request whose window label matches an entry
//   of `windows` or whose web-view label matches an entry of `webviews`.
struct Grant {
    std::vector<std::string> origins;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::optional<std::uint64_t> scope_id;  // key into GrantTable::command_scopes
};

struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// What the application grants its windows. Everything empty here, the flag clear.
struct GrantTable {
    OrderedMap<std::vector<Grant>> allowed_grants;  // command full name -> grants
    OrderedMap<std::vector<Grant>> denied_grants;
    std::map<std::uint64_t, Scope> command_scopes;  // scope number -> scope
    OrderedMap<Scope> global_scopes;                // command full name -> scope
    bool checks_app_commands = false;
};

}  // namespace ulm
