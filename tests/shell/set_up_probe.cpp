// Runs the shell on the application's context with two listeners: the asset table's set_up and
// the builder's set-up hook each write a line to standard error when the shell calls them, set_up
// with the number of top-level windows that exist at that moment. The hook then closes every
// window, so that a run that gets that far ends by itself with status 0.
//
// set_up_probe CASE, where CASE changes the window list before the shell gets the context:
//   one-window          the application's own list
//   two-windows         a second window, labelled "second"
//   label-in-use        a second window labelled "main" as well: the second one cannot be built
// (a user-data folder that cannot be made is the driver's doing, through the environment).
#include <gtk/gtk.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "context/builder.hpp"
#include "context/packed_assets.hpp"
#include "platform/runtime/fatal.hpp"
#include "platform/runtime/process.hpp"
#include "platform/shell/shell.hpp"

namespace {

using ulm::ApplicationContext;

std::string_view probe_case;
int set_up_calls = 0;

unsigned toplevel_windows() {
    GList* windows = gtk_window_list_toplevels();
    const unsigned n = g_list_length(windows);
    g_list_free(windows);
    return n;
}

void noted_set_up(const ulm::AssetTable& table, ulm::ShellApplication& app) {
    ++set_up_calls;
    std::fprintf(stderr, "set_up call=%d windows=%u\n", set_up_calls, toplevel_windows());
    ulm::asset_table_interface.set_up(table, app);
}

gboolean close_every_window(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) gtk_widget_destroy(GTK_WIDGET(w->data));
    g_list_free(windows);
    return G_SOURCE_REMOVE;
}

ApplicationContext built_context() {
    alignas(ApplicationContext) std::byte storage[sizeof(ApplicationContext)];
    ApplicationContext& built = ulm::build_application_context(
        reinterpret_cast<ApplicationContext*>(storage), ulm::packed_asset_table());
    ApplicationContext context = std::move(built);
    built.~ApplicationContext();
    return context;
}

void run() {
    static const ulm::AssetInterface noted_interface{
        .set_up = noted_set_up,
        .look_up = ulm::asset_table_interface.look_up,
        .iterate = ulm::asset_table_interface.iterate,
        .page_script_hashes = ulm::asset_table_interface.page_script_hashes,
    };
    ApplicationContext context = built_context();
    context.asset_provider = ulm::AssetProvider(
        std::make_unique<ulm::AssetTable>(context.asset_provider.table()), &noted_interface);

    auto& windows = context.settings.appSection.windowList;
    if (probe_case == "two-windows" || probe_case == "label-in-use") {
        ulm::WindowSettings second = windows.at(0);
        if (probe_case == "two-windows") second.label = "second";
        windows.push_back(std::move(second));
    } else if (probe_case != "one-window") {
        std::fprintf(stderr, "unknown case\n");
        ulm::rt::exit_process(2);
    }

    ulm::shell::ShellBuilder builder = ulm::shell::shell_builder_default();
    builder.setup = [](ulm::ShellApplication&) -> std::expected<void, std::string> {
        std::fprintf(stderr, "set-up hook windows=%u\n", toplevel_windows());
        g_idle_add(close_every_window, nullptr);
        return {};
    };
    auto ran = ulm::shell::shell_run(std::move(builder), std::move(context));
    if (!ran)
        ulm::rt::raise_fatal(debug_form(ran.error()), ulm::rt::Location{"set_up_probe", 1, 1});
}

}  // namespace

int main(int argc, char** argv) {
    probe_case = argc > 1 ? argv[1] : "";
    return ulm::rt::run_main_thread(run);
}
