// Input: one byte k, then k bytes of key (as many as there are), then the stored bytes. The key
// is looked up in a one-page table that holds the stored bytes under "/index.html" and under the
// key itself, and in the packed table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "context/packed_assets.hpp"
#include "platform/shell/assets.hpp"

namespace {
constexpr ulm::Displacement one_displacement[] = {{0, 0}};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t key_size = std::min<std::size_t>(data[0], size - 1);
    const std::string_view key(reinterpret_cast<const char*>(data + 1), key_size);
    const std::span<const std::uint8_t> stored(data + 1 + key_size, size - 1 - key_size);

    const auto& ops = ulm::asset_table_interface;
    for (std::string_view table_key : {std::string_view("/index.html"), key}) {
        const ulm::AssetEntry entries[] = {{table_key, stored}};
        const ulm::AssetTable table{.pages = {0xe207de9eb6020399, one_displacement, entries},
                                    .global_hashes = {},
                                    .page_hashes = {0xe207de9eb6020399, {}, {}}};
        const auto page = ops.look_up(table, key);
        // Found only under its own key; the hash never lets another key through.
        if (page.has_value() && table_key != key) std::abort();
        (void)ops.page_script_hashes(table, key);
    }
    const auto packed = ulm::packed_asset_table();
    const auto page = ops.look_up(packed, key);
    if (page.has_value() != (key == "/index.html")) std::abort();
    return 0;
}
