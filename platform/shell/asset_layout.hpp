// Laying out a perfect-hash map for a fixed set of keys, at build time (the asset packer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/shell/assets.hpp"

namespace ulm {

// The first hash key the packer tries. With a single page one displacement (0, 0) places the key
// under any hash key, so a one-page table always carries this one.
inline constexpr std::uint64_t first_asset_hash_key = 0xe207de9eb6020399;

struct PerfectHashLayout {
    std::uint64_t hash_key;
    std::vector<Displacement> displacements;
    // slots[i] is the index, in the keys handed in, of the key that entries[i] must hold.
    std::vector<std::size_t> slots;
};

// Finds a hash key and displacements under which the look-up rule of PerfectHashMap finds every
// key (the keys must be distinct). No keys give no displacements and no slots. The search is
// deterministic: the same keys give the same layout.
PerfectHashLayout lay_out_perfect_hash(std::span<const std::string_view> keys,
                                       std::uint64_t first_key = first_asset_hash_key);

}  // namespace ulm
