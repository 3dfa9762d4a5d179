// Runs one build on the main thread, as start-up's own thread would; linked with a host that
// leaves the address without one, so the build stops with a fatal error and the process ends with
// exit status 101.
#include "context/build_in_place.hpp"
#include "context/packed_assets.hpp"
#include "platform/runtime/process.hpp"

namespace {
void build_once() {
    const ulm::ContextInPlace built(ulm::packed_asset_table());
}
}  // namespace

int main() {
    return ulm::rt::run_main_thread(build_once);
}
