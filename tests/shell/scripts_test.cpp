/*
 * Checks the scripts put into every page at start-up. The first script is a bridge that carries
 * the invoke key and payload limit in place of its marks, the second carries the page pattern, and
 * the third is the drag-region script. A fourth, the prototype freeze, is added only when the
 * policy asks for it. It also checks fill_in_mark, which replaces a mark that occurs exactly once
 * and stops the process otherwise.
 */
#include <gtest/gtest.h>

#include "platform/shell/embedded_scripts.hpp"
#include "platform/shell/startup_scripts.hpp"

namespace ulm::shell {
namespace {

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    // The next search starts one byte past the last match, so overlapping matches are counted too.
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(StartupScripts, CarryTheKeyInTheBridgeOnlyAndThePlainPattern) {
    const InvokeKey key = InvokeKey::draw();
    const auto scripts = compose_startup_scripts(key, SecurityPolicy{});
    ASSERT_EQ(scripts.size(), 3u);
    // The key occurs exactly once, in the first script only, and its placeholder is gone.
    EXPECT_EQ(count(scripts[0].text(), key.text()), 1u);
    EXPECT_EQ(count(scripts[0].text(), "__INVOKE_KEY__"), 0u);
    EXPECT_EQ(count(scripts[0].text(), "const payloadLimit = 16777216;"), 1u);
    EXPECT_EQ(count(scripts[0].text(), "__PAYLOAD_LIMIT__"), 0u);
    EXPECT_NE(scripts[0].text().find("shellBridge"), std::string::npos);
    // A default SecurityPolicy gives the pattern "brownfield" in the second script.
    EXPECT_EQ(count(scripts[1].text(), R"({"pattern":"brownfield"})"), 1u);
    EXPECT_EQ(count(scripts[1].text(), "__PAGE_PATTERN__"), 0u);
    EXPECT_EQ(scripts[2].text(), scripts::drag_region);
    for (std::size_t i = 1; i < scripts.size(); ++i) {
        EXPECT_EQ(count(scripts[i].text(), key.text()), 0u) << i;
    }
}

TEST(StartupScripts, FreezeThePrototypeOnlyWhenThePolicyAsks) {
    const InvokeKey key = InvokeKey::draw();
    SecurityPolicy policy;
    policy.prototypeFreeze = true;
    const auto scripts = compose_startup_scripts(key, policy);
    // The freeze script is appended as the fourth script, after the three that are always there.
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[3].text(), scripts::freeze_prototype);
    for (const auto& script : compose_startup_scripts(key, SecurityPolicy{})) {
        EXPECT_NE(script.text(), scripts::freeze_prototype);
    }
}

TEST(StartupScripts, AMarkIsFilledInOnlyWhereTheScriptHoldsItOnce) {
    EXPECT_EQ(fill_in_mark("const key = \"__K__\";", "__K__", "abc"), "const key = \"abc\";");
    // An empty value is allowed; it just removes the mark.
    EXPECT_EQ(fill_in_mark("__K__", "__K__", ""), "");
    // A script without the mark, or with it twice, would reach every page without the value.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const std::string_view source :
         {"const key = 1; // no mark in a script longer than it", "__K", "__K__ + __K__"}) {
        SCOPED_TRACE(source);
        EXPECT_DEATH(fill_in_mark(source, "__K__", "abc"),
                     "a start-up script does not hold the mark __K__ exactly once");
    }
}

TEST(StartupScripts, TheDragRegionSendsTheWindowCommands) {
    // Each window command name and the region attribute occur exactly once in the drag-region
    // script.
    EXPECT_EQ(count(scripts::drag_region, "\"plugin:window|start_dragging\""), 1u);
    EXPECT_EQ(count(scripts::drag_region, "\"plugin:window|internal_toggle_maximize\""), 1u);
    EXPECT_EQ(count(scripts::drag_region, "\"data-drag-region\""), 1u);
}

}  // namespace
}  // namespace ulm::shell
