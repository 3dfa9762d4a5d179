// Runs one build on the main thread, as start-up's own thread would; linked with a host that
// leaves the address without one, so the build stops with a fatal error and the process ends with
// exit status 101.
#include <cstddef>

#include "context/builder.hpp"
#include "context/packed_assets.hpp"
#include "platform/runtime/process.hpp"

namespace {
void build_once() {
    alignas(ulm::ApplicationContext) std::byte place[sizeof(ulm::ApplicationContext)];
    ulm::ApplicationContext& c = ulm::build_application_context(
        reinterpret_cast<ulm::ApplicationContext*>(place), ulm::packed_asset_table());
    c.~ApplicationContext();
}
}  // namespace

int main() {
    return ulm::rt::run_main_thread(build_once);
}
