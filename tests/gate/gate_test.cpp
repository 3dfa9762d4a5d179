#include "platform/shell/gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "context/catalogue.hpp"

namespace {

using ulm::Grant;
using ulm::GrantTable;
using ulm::shell::CommandGate;
using ulm::shell::new_command_gate;
using ulm::shell::Origin;

const Origin site{Origin::Kind::Remote, "https://www.oveltrin.example"};
const Origin other_site{Origin::Kind::Remote, "https://elsewhere.example"};
const Origin local{Origin::Kind::Local, "app://localhost"};

Grant grant(std::vector<std::string> origins, std::vector<std::string> windows,
            std::vector<std::string> webviews = {}) {
    return Grant{std::move(origins), std::move(windows), std::move(webviews), std::nullopt};
}

CommandGate real_gate() {
    return new_command_gate(ulm::build_permission_catalogue(), ulm::make_grant_table());
}

// "core:window" -> "plugin:window|<command>", as the page sends it.
std::vector<std::string> every_command_full_name(const ulm::PermissionCatalogue& catalogue) {
    std::vector<std::string> names;
    for (const auto& [key, group] : catalogue) {
        if (key == "core") continue;
        const std::string plugin = "plugin:" + key.substr(key.find(':') + 1) + "|";
        for (const auto& [id, rule] : group.rules) {
            for (const auto& command : rule.allowed_commands) names.push_back(plugin + command);
        }
    }
    return names;
}

TEST(CommandGate, HoldsTheWholeCatalogueAndNoGrant) {
    const auto gate = real_gate();
    EXPECT_EQ(gate.catalogue().size(), 10u);
    EXPECT_NE(gate.catalogue().find("core:window"), nullptr);
    EXPECT_TRUE(gate.allowed_grants().empty());
    EXPECT_TRUE(gate.denied_grants().empty());
    EXPECT_TRUE(gate.scopes().command_scopes.empty());
    EXPECT_TRUE(gate.scopes().global_scopes.empty());
    EXPECT_TRUE(gate.scopes().command_caches.empty());
    EXPECT_FALSE(gate.checks_app_commands());
}

// With the empty table every name is refused. The same names go through a gate whose table
// grants each of them everywhere, so the refusals come from the table and not from names that
// the gate would never match.
TEST(CommandGate, RefusesEveryCommandOfTheCatalogueEverywhere) {
    const auto gate = real_gate();
    auto names = every_command_full_name(gate.catalogue());
    ASSERT_EQ(names.size(), 163u);
    EXPECT_EQ(std::ranges::count(names, "plugin:window|start_dragging"), 1);
    EXPECT_EQ(std::ranges::count(names, "plugin:window|internal_toggle_maximize"), 1);
    // Application commands, the reserved channel fetch (which the shell exempts, not the gate)
    // and near misses of it.
    for (const char* extra :
         {"greet", "", "plugin:channel-transport|fetch", "plugin:channel-transport|fetcH",
          "plugin:channel-transport|fetchx"}) {
        names.emplace_back(extra);
    }
    GrantTable everything;
    for (const auto& name : names) everything.allowed_grants.insert(name, {grant({"*"}, {"*"})});
    const auto granting =
        new_command_gate(ulm::build_permission_catalogue(), std::move(everything));

    const auto held = gate.lock();
    for (const auto& name : names) {
        for (const char* window : {"main", "", "other"}) {
            for (const char* webview : {"main", ""}) {
                for (const auto* origin : {&site, &other_site, &local}) {
                    SCOPED_TRACE(name + " " + window + " " + webview + " " + origin->text);
                    EXPECT_EQ(gate.resolve_access(name, window, webview, *origin), std::nullopt);
                    EXPECT_TRUE(granting.resolve_access(name, window, webview, *origin));
                }
            }
        }
    }
}

// The gate's matching for tables that do grant something.
TEST(CommandGate, MatchesOriginsAndLabelsOfGrants) {
    const std::string title = "plugin:window|title";
    GrantTable table;
    table.allowed_grants.insert(
        title, {grant({}, {"main"}), grant({"https://www.oveltrin.example"}, {}, {"viewer"})});
    table.allowed_grants.insert("plugin:window|show", {grant({"*"}, {"*"})});
    table.allowed_grants.insert("plugin:window|hide", {grant({"*"}, {"*"})});
    table.denied_grants.insert("plugin:window|hide",
                               {grant({"https://elsewhere.example"}, {"main"})});
    const auto gate = new_command_gate(ulm::build_permission_catalogue(), std::move(table));

    struct Case {
        const std::string& command;
        const char* window;
        const char* webview;
        const Origin& origin;
        std::size_t grants;  // 0: no access
    };
    const std::string show = "plugin:window|show", hide = "plugin:window|hide";
    const std::string near_miss = "plugin:window|titlE";
    const Case cases[] = {
        {title, "main", "main", local, 1},    // a local origin needs no origin entry
        {title, "main", "main", site, 0},     // a remote one does
        {title, "other", "viewer", site, 1},  // web-view label and listed origin
        {title, "main", "viewer", site, 1},   // the first grant fails on the origin only
        {title, "main", "viewer", local, 2},  // both grants hold
        {title, "other", "viewer", other_site, 0},
        {title, "Main", "main", local, 0},      // labels compare exactly
        {near_miss, "main", "main", local, 0},  // the command name too
        {show, "anything", "", other_site, 1},  // wildcards
        {hide, "other", "", other_site, 1},     // the deny grant is for another window
        {hide, "main", "", other_site, 0},      // a holding deny grant wins
        {hide, "main", "", site, 1},            // ... but only for its origin
    };
    for (const auto& c : cases) {
        const auto grants = gate.resolve_access(c.command, c.window, c.webview, c.origin);
        SCOPED_TRACE(c.command + " " + c.window + " " + c.webview + " " + c.origin.text);
        if (c.grants == 0) {
            EXPECT_EQ(grants, std::nullopt);
        } else {
            ASSERT_TRUE(grants.has_value());
            EXPECT_EQ(grants->size(), c.grants);
        }
    }
}

TEST(CommandGate, LockGuardsTheGateAcrossAMove) {
    auto first = real_gate();
    CommandGate gate = std::move(first);
    auto held = gate.lock();
    ASSERT_TRUE(held.owns_lock());
    bool other_got_it = false;
    std::thread other([&] {
        auto again = gate.lock();
        other_got_it = true;
    });
    // The other thread cannot pass lock() until this one lets go.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(other_got_it);
    held.unlock();
    other.join();
    EXPECT_TRUE(other_got_it);
}

}  // namespace
