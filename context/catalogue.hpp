// This application's permission catalogue (the shell's built-in commands in their groups, one
// allow and one deny rule per command, one default set per group) and its grant table.
#pragma once

#include "platform/shell/permissions.hpp"

namespace ulm {

// Builds the whole catalogue: the root group, then the nine command groups in key order.
PermissionCatalogue build_permission_catalogue();

// The application's grant table: four empty maps, the flag clear.
GrantTable make_grant_table();

}  // namespace ulm
