#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "context/builder.hpp"
#include "context/packed_assets.hpp"
#include "platform/shell/shell.hpp"

namespace ulm::shell {
namespace {

constexpr const char* fixed_runtime_variable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

ApplicationContext built_context() {
    alignas(ApplicationContext) std::byte storage[sizeof(ApplicationContext)];
    auto* place = reinterpret_cast<ApplicationContext*>(storage);
    ApplicationContext& built = build_application_context(place, packed_asset_table());
    ApplicationContext context = std::move(built);
    built.~ApplicationContext();
    return context;
}

// Without a display the toolkit cannot start: shell_run gives the error back (start-up turns it
// into its run-failure report), and what it did before the toolkit is visible in the variable.
TEST(ShellRun, SetsTheFixedRuntimeFolderOnlyForThatModeBeforeTheToolkitStarts) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv(fixed_runtime_variable);

    auto ran = shell_run(shell_builder_default(), built_context());
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().kind, RunError::Kind::ToolkitInit);
    EXPECT_EQ(debug_form(ran.error()), "ToolkitInit(\"cannot open display: \")");
    EXPECT_EQ(std::getenv(fixed_runtime_variable), nullptr)
        << "the installation mode names no fixed runtime";

    ApplicationContext fixed = built_context();
    fixed.settings.packaging.windowsInstaller.webView2Installation =
        FixedRuntime{"/opt/webview2-fixed"};
    ran = shell_run(shell_builder_default(), std::move(fixed));
    ASSERT_FALSE(ran.has_value());
    ASSERT_NE(std::getenv(fixed_runtime_variable), nullptr);
    EXPECT_STREQ(std::getenv(fixed_runtime_variable), "/opt/webview2-fixed");
}

}  // namespace
}  // namespace ulm::shell
