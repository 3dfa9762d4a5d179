// The shell's command gate: made from the permission catalogue and the grant table, it decides
// every command a page sends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/permissions.hpp"

namespace ulm::shell {

// The sending document's origin as the shell classes it.
struct Origin {
    enum class Kind { Local, Remote } kind;
    std::string text;  // serialised origin, e.g. "https://www.oveltrin.example"
};

// The scopes the grants refer to, with a resolved-value cache for each command scope and one
// for the global scopes. Nothing fills the caches while the tables are empty.
struct ScopeStore {
    std::map<std::uint64_t, Scope> command_scopes;
    OrderedMap<Scope> global_scopes;
    std::map<std::uint64_t, std::vector<nlohmann::json>> command_caches;
    std::vector<nlohmann::json> global_cache;
};

class CommandGate {
  public:
    // The grants that allow `command` (its full name, "plugin:window|start_dragging") for this
    // window, web view and origin; nothing means no access. A matching denied grant wins over
    // every allowed one. See Grant for how origins and labels match.
    //
    // It takes no lock itself: the shell's dispatch holds lock() around the call.
    std::optional<std::vector<const Grant*>> resolve_access(std::string_view command,
                                                            std::string_view window,
                                                            std::string_view webview,
                                                            const Origin& origin) const;

    // The lock that the shell holds on the gate while it asks it.
    [[nodiscard]] std::unique_lock<std::mutex> lock() const {
        return std::unique_lock<std::mutex>(*mutex_);
    }

    bool checks_app_commands() const { return checks_app_commands_; }
    const PermissionCatalogue& catalogue() const { return catalogue_; }
    const OrderedMap<std::vector<Grant>>& allowed_grants() const { return allowed_grants_; }
    const OrderedMap<std::vector<Grant>>& denied_grants() const { return denied_grants_; }
    const ScopeStore& scopes() const { return scopes_; }

  private:
    friend CommandGate new_command_gate(PermissionCatalogue catalogue, GrantTable table);
    CommandGate() = default;

    PermissionCatalogue catalogue_;
    OrderedMap<std::vector<Grant>> allowed_grants_;
    OrderedMap<std::vector<Grant>> denied_grants_;
    ScopeStore scopes_;
    bool checks_app_commands_ = false;
    // On the heap so that the gate stays movable with the context that holds it.
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
};

// Takes over the catalogue and the grant table. Reports no error.
CommandGate new_command_gate(PermissionCatalogue catalogue, GrantTable table);

}  // namespace ulm::shell
