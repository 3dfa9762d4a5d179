/*
 * Tests the permission catalogue from build_permission_catalogue and the OrderedMap it is built
 * on. The catalogue maps group keys to PermissionGroup values. Each group holds an OrderedMap of
 * rules keyed by identifier, and a default set that lists rule identifiers in an order of its own.
 * The tests pin down the group list, the counts in each group, the naming rule ("allow-" or
 * "deny-" plus the command with "_" turned into "-"), the unsigned byte order of keys, and how
 * insert replaces a value and hands back the old one.
 */
#include "context/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using ulm::CommandPermission;
using ulm::OrderedMap;
using ulm::PermissionCatalogue;
using ulm::PermissionGroup;

// Built once and shared by every test; tests that change rules or groups work on copies.
const PermissionCatalogue& catalogue() {
    static const PermissionCatalogue c = ulm::build_permission_catalogue();
    return c;
}

// Throws on a missing group, so a wrong key fails the test instead of dereferencing null.
const PermissionGroup& group(std::string_view key) {
    const auto* g = catalogue().find(key);
    if (g == nullptr) throw std::runtime_error("no group " + std::string(key));
    return *g;
}

// Identifiers in the map's iteration order, which the order tests compare by position.
std::vector<std::string> rule_ids(const PermissionGroup& g) {
    std::vector<std::string> ids;
    for (const auto& [id, rule] : g.rules) ids.push_back(id);
    return ids;
}

std::vector<std::string> keys_of(const PermissionCatalogue& c) {
    std::vector<std::string> keys;
    for (const auto& [key, g] : c) keys.push_back(key);
    return keys;
}

// For example, "set_title" becomes "set-title".
std::string hyphenated(std::string command) {
    std::ranges::replace(command, '_', '-');
    return command;
}

TEST(OrderedMap, OrdersKeysByUnsignedBytesWithPrefixFirst) {
    OrderedMap<int> map;
    // A byte above 0x7f must sort after every ASCII letter, as an unsigned byte does.
    for (std::string key : {"\xc3\xa9", "ab", "a", "a-b", "aa", "", "z", "abc"}) {
        // A key not yet present gives back nullopt.
        EXPECT_EQ(map.insert(key, 0), std::nullopt) << key;
    }
    std::vector<std::string> order;
    for (const auto& [key, value] : map) order.push_back(key);
    // "" comes first and "a" precedes "a-b" because a prefix sorts first; "-" (0x2D) is below
    // every letter, so "a-b" precedes "aa".
    EXPECT_EQ(order,
              (std::vector<std::string>{"", "a", "a-b", "aa", "ab", "abc", "z", "\xc3\xa9"}));
    EXPECT_EQ(map.size(), 8u);
}

TEST(OrderedMap, InsertOfPresentKeyKeepsKeyTextAndHandsBackOldValue) {
    OrderedMap<std::string> map;
    // Long enough to live on the heap, so the key's buffer tells which text the map kept.
    const std::string key = "allow-set-visible-on-all-workspaces";
    EXPECT_EQ(map.insert(key, "first"), std::nullopt);
    // The address of the stored key's buffer, taken before the second insert.
    const char* kept = map.begin()->first.data();

    auto old = map.insert(key, "second");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(*old, "first");
    EXPECT_EQ(map.size(), 1u);
    // The same buffer afterwards means the map kept its key text and replaced only the value.
    EXPECT_EQ(map.begin()->first.data(), kept);
    ASSERT_NE(map.find(key), nullptr);
    EXPECT_EQ(*map.find(key), "second");
}

TEST(Catalogue, HoldsTheTenGroupsInKeyOrder) {
    EXPECT_EQ(keys_of(catalogue()),
              (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                        "core:path", "core:resources", "core:tray", "core:webview",
                                        "core:window"}));
}

TEST(Catalogue, SizesOfEveryGroupAndInAll) {
    struct Size {
        std::size_t commands, rules, defaults;
    };
    const std::map<std::string, Size> expected = {
        {"core", {0, 0, 9}},           {"core:app", {15, 30, 8}},
        {"core:event", {4, 8, 4}},     {"core:image", {5, 10, 5}},
        {"core:menu", {22, 44, 22}},   {"core:path", {8, 16, 8}},
        {"core:resources", {1, 2, 1}}, {"core:tray", {12, 24, 12}},
        {"core:webview", {18, 36, 4}}, {"core:window", {78, 156, 28}},
    };
    std::size_t commands = 0, rules = 0, defaults = 0, sets = 0;
    for (const auto& [key, g] : catalogue()) {
        // Collects the distinct command names across both the allow and deny lists of a group.
        std::set<std::string> named;
        for (const auto& [id, rule] : g.rules) {
            named.insert(rule.allowed_commands.begin(), rule.allowed_commands.end());
            named.insert(rule.denied_commands.begin(), rule.denied_commands.end());
        }
        ASSERT_TRUE(g.default_set.has_value()) << key;
        const auto& want = expected.at(key);
        // Each command has exactly two rules, so every group's rule count is twice its command
        // count, as in core:app with 15 and 30.
        EXPECT_EQ(named.size(), want.commands) << key;
        EXPECT_EQ(g.rules.size(), want.rules) << key;
        EXPECT_EQ(g.default_set->rule_ids.size(), want.defaults) << key;
        commands += named.size();
        rules += g.rules.size();
        defaults += g.default_set->rule_ids.size();
        ++sets;
    }
    EXPECT_EQ(catalogue().size(), 10u);
    // Sums of the table above: 163 commands, twice that in rules (326), and 101 default entries,
    // which is 9+8+4+5+22+8+1+12+4+28.
    EXPECT_EQ(commands, 163u);
    EXPECT_EQ(rules, 326u);
    EXPECT_EQ(sets, 10u);
    EXPECT_EQ(defaults, 101u);
}

TEST(Catalogue, EveryRuleFollowsTheNamingRuleWithOptionalsAbsent) {
    for (const auto& [key, g] : catalogue()) {
        EXPECT_TRUE(g.named_sets.empty()) << key;
        EXPECT_FALSE(g.scope_schema.has_value()) << key;
        EXPECT_EQ(g.default_set->identifier, "default") << key;
        EXPECT_EQ(g.default_set->description, "") << key;
        for (const auto& [id, rule] : g.rules) {
            SCOPED_TRACE(key + " " + id);
            EXPECT_EQ(rule.identifier, id);
            EXPECT_EQ(id.find('_'), std::string::npos);
            // The prefix decides which list holds the rule's single command, and the other list
            // must be empty.
            const bool allow = id.starts_with("allow-");
            const auto& named = allow ? rule.allowed_commands : rule.denied_commands;
            const auto& other = allow ? rule.denied_commands : rule.allowed_commands;
            ASSERT_EQ(named.size(), 1u);
            EXPECT_TRUE(other.empty());
            // For example, allow-set-title names exactly set_title.
            EXPECT_EQ((allow ? "allow-" : "deny-") + hyphenated(named[0]), id);
            // The twin rule of the same command is in the same group.
            const auto* twin = g.rules.find((allow ? "deny-" : "allow-") + hyphenated(named[0]));
            ASSERT_NE(twin, nullptr);
            // The twin lists the same command on the opposite side.
            EXPECT_EQ(allow ? twin->denied_commands : twin->allowed_commands, named);
            EXPECT_FALSE(rule.description.has_value());
            EXPECT_FALSE(rule.allow_scope.has_value());
            EXPECT_FALSE(rule.deny_scope.has_value());
            EXPECT_FALSE(rule.platforms.has_value());
            EXPECT_FALSE(rule.version.has_value());
        }
    }
}

TEST(Catalogue, NamingRuleOfSampleCommands) {
    struct Case {
        const char* group;
        const char* command;
        const char* allow;
        const char* deny;
    } cases[] = {
        {"core:window", "set_title", "allow-set-title", "deny-set-title"},
        {"core:window", "set_visible_on_all_workspaces", "allow-set-visible-on-all-workspaces",
         "deny-set-visible-on-all-workspaces"},
        {"core:window", "center", "allow-center", "deny-center"},
        {"core:app", "fetch_data_store_identifiers", "allow-fetch-data-store-identifiers",
         "deny-fetch-data-store-identifiers"},
        {"core:app", "toolkit_version", "allow-toolkit-version", "deny-toolkit-version"},
        {"core:event", "emit_to", "allow-emit-to", "deny-emit-to"},
        {"core:resources", "close", "allow-close", "deny-close"},
        {"core:menu", "set_as_windows_menu_for_nsapp", "allow-set-as-windows-menu-for-nsapp",
         "deny-set-as-windows-menu-for-nsapp"},
        {"core:path", "is_absolute", "allow-is-absolute", "deny-is-absolute"},
        {"core:tray", "set_show_menu_on_left_click", "allow-set-show-menu-on-left-click",
         "deny-set-show-menu-on-left-click"},
        {"core:webview", "clear_all_browsing_data", "allow-clear-all-browsing-data",
         "deny-clear-all-browsing-data"},
        {"core:image", "rgba", "allow-rgba", "deny-rgba"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto& g = group(c.group);
        const auto* allow = g.rules.find(c.allow);
        const auto* deny = g.rules.find(c.deny);
        ASSERT_NE(allow, nullptr);
        ASSERT_NE(deny, nullptr);
        EXPECT_EQ(allow->allowed_commands, std::vector<std::string>{c.command});
        EXPECT_EQ(deny->denied_commands, std::vector<std::string>{c.command});
        // An identifier that keeps the underscore names no rule.
        EXPECT_EQ(
            g.rules.find(std::string("allow-") + c.command),
            std::string_view(c.command).find('_') == std::string_view::npos ? allow : nullptr);
    }
}

// Where two identifiers stand relative to each other in a group's rule map.
TEST(Catalogue, RuleMapOrderEdgeCases) {
    // adjacent is false where other identifiers sit in between, as "allow-is-enabled" does between
    // "allow-is-checked" and "allow-items".
    struct Case {
        const char* group;
        const char* before;
        const char* after;
        bool adjacent;
    } cases[] = {
        // an identifier that is a prefix of another comes first
        {"core:window", "allow-set-focus", "allow-set-focusable", true},
        {"core:window", "allow-set-size", "allow-set-size-constraints", true},
        {"core:window", "allow-set-title", "allow-set-title-bar-style", true},
        {"core:menu", "allow-remove", "allow-remove-at", true},
        {"core:path", "allow-resolve", "allow-resolve-directory", true},
        {"core:event", "allow-emit", "allow-emit-to", true},
        {"core:tray", "allow-set-icon", "allow-set-icon-as-template", true},
        {"core:tray", "allow-set-icon-as-template", "allow-set-icon-with-as-template", true},
        {"core:webview", "allow-create-webview", "allow-create-webview-window", true},
        // the hyphen sorts before every letter
        {"core:window", "allow-set-max-size", "allow-set-maximizable", true},
        {"core:window", "allow-set-min-size", "allow-set-minimizable", true},
        {"core:menu", "allow-is-checked", "allow-items", false},
        {"core:menu", "allow-is-enabled", "allow-items", true},
        {"core:menu", "allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp", true},
        // letters decide before length
        {"core:window", "allow-is-maximizable", "allow-is-maximized", true},
        {"core:app", "allow-remove-data-store", "allow-remove-listener", true},
        {"core:image", "allow-from-path", "allow-new", true},
        {"core:menu", "allow-set-text", "allow-text", true},
        {"core:tray", "allow-set-temp-dir-path", "allow-set-title", true},
        {"core:tray", "allow-set-title", "allow-set-tooltip", true},
        // the shell's version command sorts between its neighbours in both runs
        {"core:app", "allow-supports-multiple-windows", "allow-toolkit-version", true},
        {"core:app", "allow-toolkit-version", "allow-version", true},
        {"core:app", "deny-supports-multiple-windows", "deny-toolkit-version", true},
        {"core:app", "deny-toolkit-version", "deny-version", true},
        // the allow run ends right where the deny run begins
        {"core:window", "allow-unminimize", "deny-activity-name", true},
        {"core:resources", "allow-close", "deny-close", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + ": " + c.before + " < " + c.after);
        const auto ids = rule_ids(group(c.group));
        const auto a = std::ranges::find(ids, c.before);
        const auto b = std::ranges::find(ids, c.after);
        ASSERT_NE(a, ids.end());
        ASSERT_NE(b, ids.end());
        // Iterators into the same vector compare by position, so this checks order in the map.
        EXPECT_LT(a, b);
        if (c.adjacent) {
            EXPECT_EQ(a + 1, b);
        }
    }
}

TEST(Catalogue, AllowRunThenDenyRunInEveryGroup) {
    for (const auto& [key, g] : catalogue()) {
        const auto ids = rule_ids(g);
        const auto first_deny =
            std::ranges::find_if(ids, [](auto& id) { return id.starts_with("deny-"); });
        // Each command adds one allow and one deny rule, and "allow-" sorts before "deny-", so the
        // deny run starts at exactly half. core has no rules, and there 0 equals 0 / 2.
        EXPECT_EQ(first_deny - ids.begin(), static_cast<std::ptrdiff_t>(ids.size() / 2)) << key;
        EXPECT_TRUE(std::all_of(first_deny, ids.end(), [](auto& id) {
            return id.starts_with("deny-");
        })) << key;
    }
}

TEST(Catalogue, DefaultSetsKeepTheirOwnOrder) {
    struct Case {
        const char* group;
        const char* first_in_set;
        const char* last_in_set;
        const char* first_in_rules;
    } cases[] = {
        {"core", "core:path:default", "core:tray:default", nullptr},
        {"core:app", "allow-version", "allow-supports-multiple-windows", "allow-app-hide"},
        {"core:event", "allow-listen", "allow-emit-to", "allow-emit"},
        {"core:image", "allow-new", "allow-size", "allow-from-bytes"},
        {"core:menu", "allow-new", "allow-set-icon", "allow-append"},
        {"core:path", "allow-resolve-directory", "allow-is-absolute", "allow-basename"},
        {"core:resources", "allow-close", "allow-close", "allow-close"},
        {"core:tray", "allow-new", "allow-set-show-menu-on-left-click", "allow-get-by-id"},
        {"core:webview", "allow-get-all-webviews", "allow-internal-toggle-devtools",
         "allow-clear-all-browsing-data"},
        {"core:window", "allow-get-all-windows", "allow-internal-toggle-maximize",
         "allow-activity-name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        const auto& g = group(c.group);
        const auto& set = g.default_set->rule_ids;
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(set.front(), c.first_in_set);
        EXPECT_EQ(set.back(), c.last_in_set);
        // The set's first entry differs from the map's first rule, which shows the set keeps its
        // listed order and is not sorted.
        if (c.first_in_rules != nullptr) {
            EXPECT_EQ(g.rules.begin()->first, c.first_in_rules);
        }
    }
    const auto position = [](const std::vector<std::string>& v, std::string_view id) {
        return std::ranges::find(v, id) - v.begin();
    };
    const auto& menu = group("core:menu").default_set->rule_ids;
    EXPECT_LT(position(menu, "allow-set-as-windows-menu-for-nsapp"),
              position(menu, "allow-set-as-help-menu-for-nsapp"));
    const auto& path = group("core:path").default_set->rule_ids;
    // "allow-resolve" comes second, after "allow-resolve-directory", the reverse of their order in
    // the rule map.
    EXPECT_EQ(path[1], "allow-resolve");
    EXPECT_EQ(group("core:app").default_set->rule_ids[2], "allow-toolkit-version");
}

TEST(Catalogue, DefaultSetEntriesNameAllowRulesOfTheirGroup) {
    const auto& root = group("core");
    EXPECT_TRUE(root.rules.empty());
    std::set<std::string> named_sets(root.default_set->rule_ids.begin(),
                                     root.default_set->rule_ids.end());
    std::set<std::string> expected;
    for (const auto& [key, g] : catalogue()) {
        if (key == "core") continue;
        expected.insert(key + ":default");
        // The "<group>:default" names in core's set are not rules of core.
        EXPECT_EQ(root.rules.find(key + ":default"), nullptr);
        for (const auto& id : g.default_set->rule_ids) {
            SCOPED_TRACE(key + " " + id);
            const auto* rule = g.rules.find(id);
            ASSERT_NE(rule, nullptr);
            EXPECT_TRUE(id.starts_with("allow-"));
        }
        const std::set<std::string> distinct(g.default_set->rule_ids.begin(),
                                             g.default_set->rule_ids.end());
        // No identifier appears twice in a default set.
        EXPECT_EQ(distinct.size(), g.default_set->rule_ids.size()) << key;
    }
    EXPECT_EQ(named_sets, expected);
    // Nine entries: one for each group other than core.
    EXPECT_EQ(root.default_set->rule_ids.size(), 9u);

    // Sets that name only some of their group's allow rules leave these out.
    for (const char* id : {"allow-close", "allow-create", "allow-set-title"}) {
        EXPECT_EQ(std::ranges::count(group("core:window").default_set->rule_ids, id), 0) << id;
    }
    for (const char* id : {"allow-app-hide", "allow-app-show", "allow-default-window-icon",
                           "allow-fetch-data-store-identifiers", "allow-remove-data-store",
                           "allow-set-app-theme", "allow-set-dock-visibility"}) {
        EXPECT_EQ(std::ranges::count(group("core:app").default_set->rule_ids, id), 0) << id;
    }
}

TEST(Catalogue, LookUpIsByExactBytes) {
    EXPECT_NE(catalogue().find("core:window"), nullptr);
    for (const char* key : {"Core:window", "core:Window", "core:window ", " core:window",
                            "core:", "core:windows", "core:windo"}) {
        // No case folding, no trimming and no prefix match: a key must equal a group key byte for
        // byte.
        EXPECT_EQ(catalogue().find(key), nullptr) << '"' << key << '"';
    }
    const auto& window = group("core:window");
    EXPECT_NE(window.rules.find("allow-set-title"), nullptr);
    for (const char* id :
         {"Allow-set-title", "allow-set-title ", "allow-set_title", "allow-set-titl"}) {
        EXPECT_EQ(window.rules.find(id), nullptr) << '"' << id << '"';
    }
}

TEST(Catalogue, SharedIdentifiersAreRulesOfEachGroup) {
    std::map<std::string, std::vector<std::string>> groups_of;
    for (const auto& [key, g] : catalogue()) {
        // Groups are visited in key order, so each identifier's list of groups comes out sorted.
        for (const auto& [id, rule] : g.rules) groups_of[id].push_back(key);
    }
    std::set<std::string> shared;
    for (const auto& [id, keys] : groups_of) {
        if (keys.size() > 1) shared.insert(id);
    }
    std::set<std::string> expected;
    for (const char* c : {"close", "is-enabled", "new", "set-enabled", "set-icon", "set-title"}) {
        expected.insert(std::string("allow-") + c);
        expected.insert(std::string("deny-") + c);
    }
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(groups_of["allow-new"],
              (std::vector<std::string>{"core:image", "core:menu", "core:tray"}));

    const auto* in_window = group("core:window").rules.find("allow-set-title");
    const auto* in_tray = group("core:tray").rules.find("allow-set-title");
    ASSERT_NE(in_window, nullptr);
    ASSERT_NE(in_tray, nullptr);
    // A shared identifier is a separate rule object in each group, with the same command.
    EXPECT_NE(in_window, in_tray);
    EXPECT_EQ(in_window->allowed_commands, in_tray->allowed_commands);
}

TEST(Catalogue, ReplacingARuleHandsTheOldOneBack) {
    // Copied so that the shared catalogue stays as built for the other tests.
    auto rules = group("core:window").rules;  // a copy to change
    CommandPermission replacement;
    replacement.identifier = "allow-set-title";
    replacement.description = "replacement";
    replacement.allowed_commands = {"set_title"};

    auto old = rules.insert("allow-set-title", replacement);
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->identifier, "allow-set-title");
    EXPECT_FALSE(old->description.has_value());
    // Replacing a rule leaves the count at 156.
    EXPECT_EQ(rules.size(), 156u);
    EXPECT_EQ(rules.find("allow-set-title")->description, "replacement");

    // A new key grows the map to 157.
    EXPECT_EQ(rules.insert("allow-something-new", replacement), std::nullopt);
    EXPECT_EQ(rules.size(), 157u);
}

TEST(Catalogue, ReplacingAGroupReplacesItWhole) {
    auto copy = catalogue();
    // An empty group replaces the old one whole: nothing is merged, so the default set becomes
    // absent.
    auto old = copy.insert("core:window", PermissionGroup{});
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->rules.size(), 156u);
    EXPECT_EQ(old->default_set->rule_ids.size(), 28u);
    EXPECT_EQ(copy.size(), 10u);
    EXPECT_TRUE(copy.find("core:window")->rules.empty());
    EXPECT_FALSE(copy.find("core:window")->default_set.has_value());
}

}  // namespace
