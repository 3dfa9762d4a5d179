// The entry routine: takes the shell's default builder, builds the application context on a
// thread of its own, and hands both to the shell, which keeps the main thread from then on.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "context/build_in_place.hpp"
#include "context/packed_assets.hpp"
#include "platform/runtime/fatal.hpp"
#include "platform/runtime/process.hpp"
#include "platform/runtime/thread.hpp"
#include "platform/shell/shell.hpp"
#include "src/builder_entry.hpp"

namespace {

using ulm::ApplicationContext;
using ulm::AssetTable;

// Every fatal error of start-up reports one of these two places.
constexpr ulm::rt::Location context_site{"src\\main", 5, 14};
constexpr ulm::rt::Location run_site{"src\\main", 6, 10};

constexpr std::string_view context_thread_name = "application-context-construction";
constexpr std::size_t context_thread_stack = std::size_t{8} * 1024 * 1024;
constexpr std::string_view context_failed_line =
    "generated application context panicked during creation\n";
constexpr std::string_view run_failed_text = "failed to run the desktop application";

ApplicationContext enter_context_builder(AssetTable assets) {
    ulm::on_builder_entered();
    return ulm::ContextInPlace(assets).take();
}

// The body of the context-creation thread: one build, one write of the result slot, then the
// thread's share of the slot goes as its last action.
void run_context_thread(AssetTable assets, ulm::rt::SlotShare<ApplicationContext> slot) {
    auto result = ulm::rt::catch_fatal([&assets]() -> ApplicationContext {
        // No start actions are registered, so the build is all that runs here.
        return enter_context_builder(assets);
    });
    slot.store(std::move(result));
    slot.release();
}

void start() {
    ulm::shell::ShellBuilder builder = ulm::shell::shell_builder_default();

    ulm::rt::ThreadConfig config{ulm::rt::ThreadName(context_thread_name), context_thread_stack};
    AssetTable assets = ulm::packed_asset_table();

    auto spawned = ulm::rt::spawn_named_thread<ApplicationContext>(
        std::move(config), [assets](ulm::rt::SlotShare<ApplicationContext> slot) {
            run_context_thread(assets, std::move(slot));
        });
    if (!spawned) {
        ulm::rt::raise_fatal(
            "unable to create thread with 8MiB stack: " + ulm::rt::debug_form(spawned.error()),
            context_site);
    }

    auto built = ulm::rt::join_thread(std::move(*spawned));
    if (!built) {
        // The thread has already written its own report; the payload is not shown again.
        if (!ulm::rt::write_stderr(context_failed_line)) {
            ulm::rt::raise_fatal("failed printing to stderr", context_site);
        }
        ulm::rt::exit_process(101);
    }

    auto ran = ulm::shell::shell_run(std::move(builder), std::move(*built));
    if (!ran) {
        ulm::rt::raise_fatal(std::string(run_failed_text) + ": " + debug_form(ran.error()),
                             run_site);
    }
}

}  // namespace

int main() {
    return ulm::rt::run_main_thread(start);
}
