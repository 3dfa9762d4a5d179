// The permission catalogue: the shell's built-in commands in their groups, one allow and one
// deny rule per command, one default set per group; and the application's grant table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulm {

// An ordered map that compares its keys by their bytes: byte by byte as unsigned numbers over
// the shorter length, and when that part is equal the shorter key first. string_view's ordering
// goes through char_traits<char>::compare, which the standard defines on unsigned char, so that
// is the order std::less<> gives (a test holds it to that).
//
// insert() hands back the value that the key held before: a new key adds an entry and gives
// nothing; a present key keeps the key text already in the map, takes the new value and gives
// the old one back to the caller.
template <class V>
class OrderedMap {
    // A sorted vector: the maps are filled once, in ascending key order, and then only read,
    // so appending is the common insert and look-ups stay on contiguous memory. An insert may
    // move the entries: pointers into the map do not outlive the next insert.
    using Entries = std::vector<std::pair<std::string, V>>;

  public:
    using value_type = typename Entries::value_type;
    using const_iterator = typename Entries::const_iterator;

    std::optional<V> insert(std::string key, V value) {
        auto it = position(entries_, key);
        if (it != entries_.end() && it->first == key) {
            std::optional<V> old(std::move(it->second));
            it->second = std::move(value);
            return old;
        }
        entries_.emplace(it, std::move(key), std::move(value));
        return std::nullopt;
    }

    // Exact bytes: no case folding, no trimming.
    const V* find(std::string_view key) const { return find_in(entries_, key); }
    V* find(std::string_view key) { return find_in(entries_, key); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    void reserve(std::size_t n) { entries_.reserve(n); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Ascending key order.
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

  private:
    // The first entry whose key is not less than `key`.
    template <class E>
    static auto position(E& entries, std::string_view key) {
        // Appending in ascending order is the usual case: one comparison instead of a search.
        if (entries.empty() || std::string_view(entries.back().first) < key) return entries.end();
        return std::ranges::lower_bound(entries, key, std::less<>{}, [](const value_type& e) {
            return std::string_view(e.first);
        });
    }
    template <class E>
    static auto find_in(E& entries, std::string_view key) -> decltype(&entries.begin()->second) {
        auto it = position(entries, key);
        return it != entries.end() && it->first == key ? &it->second : nullptr;
    }

    Entries entries_;
};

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

// Builds the whole catalogue: the root group, then the nine command groups in key order.
PermissionCatalogue build_permission_catalogue();

// The application's grant table: four empty maps, the flag clear.
GrantTable make_grant_table();

}  // namespace ulm
