// The permission catalogue: the shell's built-in commands in their groups, one allow and one
// deny rule per command, one default set per group; and the application's grant table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ulm {

// An ordered map that compares its keys by their bytes (unsigned; a prefix comes first).
// insert() hands back the value that the key held before: a new key adds an entry and gives
// nothing; a present key keeps its key text, takes the new value and gives the old one back.
template <class V>
class OrderedMap;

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
    std::string identifier;   // "default" in every default set
    std::string description;  // never absent; empty in every default set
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

// Where a grant holds: origins, window labels and web-view labels.
struct Grant {
    std::vector<std::string> origins;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::optional<std::uint64_t> scope_id;
};

struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// What the application grants its windows. Everything empty here, the flag clear.
struct GrantTable {
    OrderedMap<std::vector<Grant>> allowed_grants;  // command full name -> grants
    OrderedMap<std::vector<Grant>> denied_grants;
    std::map<std::uint64_t, Scope> command_scopes;
    OrderedMap<Scope> global_scopes;
    bool checks_app_commands = false;
};

}  // namespace ulm

namespace ulm {
// Builds the whole catalogue: the root group, then the nine command groups in key order.
PermissionCatalogue build_permission_catalogue();
// The application's grant table: four empty maps, the flag clear.
GrantTable make_grant_table();
}  // namespace ulm
