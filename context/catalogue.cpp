// The permission catalogue as data: each group is a table of its command names and of its
// default set. The rules are derived from the command names by the naming rule, so the two
// rules of a command can never disagree with each other or with the command table.
#include "context/catalogue.hpp"

#include <algorithm>
#include <span>
#include <string_view>

namespace ulm {
namespace {

using Names = std::span<const std::string_view>;

struct GroupData {
    std::string_view key;
    // Ascending command names stay ascending once rewritten as identifiers, because both "_" and
    // "-" sort below every lowercase letter: "set_as_window_menu" precedes
    // "set_as_windows_menu_for_nsapp" both before and after the rewrite.
    Names commands;     // in insertion order (ascending by rule identifier)
    // Each entry is copied as it stands into the group's default GrantSet by default_set_of.
    Names default_set;  // in the order the group gives, never sorted
};

// The root group lists the nine command groups' default sets; its order is its own.
constexpr std::string_view root_default_set[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// Fifteen commands, so core:app holds thirty rules, an allow and a deny for each.
constexpr std::string_view app_commands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "supports_multiple_windows",
    "toolkit_version",
    "version",
};
// Each entry is the allow-rule identifier of a command above, so "toolkit_version" appears as
// "allow-toolkit-version"; no deny rule is named.
constexpr std::string_view app_default_set[] = {
    "allow-version",         "allow-name",
    "allow-toolkit-version", "allow-identifier",
    "allow-bundle-type",     "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows",
};

// Four commands and eight rules; the default set names the allow rule of every one of them.
constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view event_default_set[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                                  "allow-emit-to"};

// All five image commands are allowed by the default set.
constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view image_default_set[] = {"allow-new", "allow-from-bytes",
                                                  "allow-from-path", "allow-rgba", "allow-size"};

// Twenty-two commands; the default set below also has twenty-two entries, one allow rule per
// command.
constexpr std::string_view menu_commands[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
constexpr std::string_view menu_default_set[] = {
    "allow-new",
    "allow-append",
    "allow-prepend",
    "allow-insert",
    "allow-remove",
    "allow-remove-at",
    "allow-items",
    "allow-get",
    "allow-popup",
    "allow-create-default",
    "allow-set-as-app-menu",
    "allow-set-as-window-menu",
    "allow-text",
    "allow-set-text",
    "allow-is-enabled",
    "allow-set-enabled",
    "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked",
    "allow-set-checked",
    "allow-set-icon",
};

// All eight path commands are in the default set, which lists them in an order of its own.
constexpr std::string_view path_commands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view path_default_set[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute",
};

// A single command gives the two rules "allow-close" and "deny-close".
constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view resources_default_set[] = {"allow-close"};

// "set_icon" comes before "set_icon_as_template" and "set_icon_with_as_template", since a name
// sorts before any longer name that begins with it.
constexpr std::string_view tray_commands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
constexpr std::string_view tray_default_set[] = {
    "allow-new",
    "allow-get-by-id",
    "allow-remove-by-id",
    "allow-set-icon",
    "allow-set-menu",
    "allow-set-tooltip",
    "allow-set-title",
    "allow-set-visible",
    "allow-set-temp-dir-path",
    "allow-set-icon-as-template",
    "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};

// Only four of these eighteen commands are allowed by the default set; the others get rules but no
// default grant.
constexpr std::string_view webview_commands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
constexpr std::string_view webview_default_set[] = {
    "allow-get-all-webviews",
    "allow-webview-position",
    "allow-webview-size",
    "allow-internal-toggle-devtools",
};

// Two rules are made for each name here, so this group is by far the largest in the catalogue.
constexpr std::string_view window_commands[] = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
// Every entry allows a reading command; no "allow-set-..." identifier is here, and neither
// start_dragging nor toggle_maximize has an entry.
constexpr std::string_view window_default_set[] = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize",
};

// In ascending key order, which is the order the catalogue is filled in.
constexpr GroupData command_groups[] = {
    {"core:app", app_commands, app_default_set},
    {"core:event", event_commands, event_default_set},
    {"core:image", image_commands, image_default_set},
    {"core:menu", menu_commands, menu_default_set},
    {"core:path", path_commands, path_default_set},
    {"core:resources", resources_commands, resources_default_set},
    {"core:tray", tray_commands, tray_default_set},
    {"core:webview", webview_commands, webview_default_set},
    {"core:window", window_commands, window_default_set},
};

// Turns the constant views into owned strings under the identifier "default" with an empty
// description; reserving first lets the copy run without regrowth.
GrantSet default_set_of(Names rule_ids) {
    GrantSet set{.identifier = "default", .description = "", .rule_ids = {}};
    set.rule_ids.reserve(rule_ids.size());
    for (auto id : rule_ids) set.rule_ids.emplace_back(id);
    return set;
}

// "allow-" or "deny-" followed by the command with every "_" written "-".
std::string rule_identifier(std::string_view prefix, std::string_view command) {
    // The string is sized to exactly prefix plus command and then overwritten, so "allow-" with
    // "remove_at" gives 6 + 9 = 15 characters, "allow-remove-at".
    std::string id(prefix.size() + command.size(), '\0');
    std::ranges::copy(prefix, id.begin());
    // Only the command part is rewritten; the prefix is written before it, and its own "-" is left
    // as it is.
    std::ranges::replace_copy(command, id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), '_',
                              '-');
    return id;
}

// Every optional field stays absent.
CommandPermission allow_rule(std::string_view command) {
    // The identifier has hyphens, but allowed_commands keeps the command's own underscore name;
    // catalogue_commands in the dispatch benchmark reads these names back to build
    // "plugin:group|command".
    CommandPermission rule;
    rule.identifier = rule_identifier("allow-", command);
    rule.allowed_commands.emplace_back(command);
    return rule;
}

// The mirror of allow_rule: same command, "deny-" identifier, and the name goes into
// denied_commands instead.
CommandPermission deny_rule(std::string_view command) {
    CommandPermission rule;
    rule.identifier = rule_identifier("deny-", command);
    rule.denied_commands.emplace_back(command);
    return rule;
}

// The key is copied before the rule is moved into the map, because after the move the rule's
// identifier can no longer be read.
void insert_rule(OrderedMap<CommandPermission>& rules, CommandPermission rule) {
    std::string key = rule.identifier;
    // No identifier repeats in a group, so nothing comes back; were one to, the replaced rule
    // would be released here with the returned optional.
    rules.insert(std::move(key), std::move(rule));
}

// Makes one group from its tables: the default set first, then an allow rule and a deny rule for
// each command.
PermissionGroup command_group(const GroupData& data) {
    PermissionGroup group;
    group.default_set = default_set_of(data.default_set);
    // Two rules per command, so core:resources reserves 2 and core:app 30.
    group.rules.reserve(2 * data.commands.size());
    // Every allow rule sorts before every deny rule ("allow-" < "deny-"), and each command table
    // is in ascending identifier order, so this inserts in ascending order.
    for (auto command : data.commands) insert_rule(group.rules, allow_rule(command));
    for (auto command : data.commands) insert_rule(group.rules, deny_rule(command));
    return group;
}

}  // namespace

// Builds a fresh catalogue on each call; the builder, the gate benchmark and the dispatch
// benchmark each call it and hand the result to new_command_gate.
PermissionCatalogue build_permission_catalogue() {
    PermissionCatalogue catalogue;
    // One root group plus the nine command groups, ten entries in all.
    catalogue.reserve(1 + std::size(command_groups));

    // The root holds no rules; its default set names the default sets of the nine groups.
    PermissionGroup root;
    root.default_set = default_set_of(root_default_set);
    // "core" is a prefix of every group key, so inserting it first keeps the whole fill in
    // ascending key order.
    catalogue.insert("core", std::move(root));

    // Filled in the table's order, which is ascending by key, so each group lands after the one
    // before it.
    for (const auto& data : command_groups) {
        PermissionGroup group = command_group(data);
        // Each key is new; a replaced group would be released with the returned optional.
        catalogue.insert(std::string(data.key), std::move(group));
    }
    return catalogue;
}

// Always an empty table; paired with the catalogue, it makes the gate that every caller shown
// builds.
GrantTable make_grant_table() {
    return GrantTable{};
}

}  // namespace ulm
