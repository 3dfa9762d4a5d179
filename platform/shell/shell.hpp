// The desktop shell: a builder with the shell's default settings, and the build-and-run
// operation that opens the application's windows and keeps the main thread until the last
// window has closed.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "platform/shell/application_context.hpp"
#include "platform/shell/dispatch.hpp"
#include "platform/shell/invoke_key.hpp"

namespace ulm {

// The shell's application as the asset provider's set_up and the builder's set-up hook see it.
struct ShellApplication {
    const ApplicationContext& context;
};

}  // namespace ulm

namespace ulm::shell {

// Runs once on the loop's first turn, after every window has been built.
using SetupHook = std::function<std::expected<void, std::string>(ShellApplication&)>;

struct ShellBuilder {
    InvokeKey invoke_key;            // this run's key, drawn with the builder
    CommandHandler command_handler;  // the application's own commands
    std::vector<Plugin> plugins;
    SetupHook setup;
};

// No commands of the application's own, no plug-ins, a set-up hook that does nothing and
// succeeds, and a fresh invoke key. The shell has no menu facility.
ShellBuilder shell_builder_default();

// What makes shell_run give up before its event loop runs.
struct RunError {
    enum class Kind { ToolkitInit } kind;
    std::string detail;
};
std::string debug_form(const RunError& error);

// Takes over the builder and the context, runs the event loop on the calling (main) thread and
// ends the process with status 0 once no window is left. It returns only with an error from
// before the loop; a failure of the loop's set-up is raised as a fatal error on this thread.
std::expected<void, RunError> shell_run(ShellBuilder builder, ApplicationContext context);

}  // namespace ulm::shell
