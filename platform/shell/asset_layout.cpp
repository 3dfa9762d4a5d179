// Hash, displace and compress: the keys are spread over buckets by g; the buckets are placed
// largest first, each with the first displacement pair (d1, d2) that puts all its keys on free
// slots. When a bucket fits nowhere, the search starts again under the next hash key.
#include "platform/shell/asset_layout.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace ulm {
namespace {

// About five keys per bucket keeps the table of displacements small and the search short.
constexpr std::size_t keys_per_bucket = 5;

std::uint64_t next_hash_key(std::uint64_t key) {
    // splitmix64: a fixed, well-spread sequence of further keys.
    std::uint64_t z = key + 0x9e3779b97f4a7c15;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

bool try_lay_out(std::span<const std::string_view> keys, std::uint64_t hash_key,
                 PerfectHashLayout& layout) {
    const auto m = static_cast<std::uint32_t>(keys.size());
    const auto n =
        static_cast<std::uint32_t>((keys.size() + keys_per_bucket - 1) / keys_per_bucket);

    std::vector<detail::KeyHashes> hashes;
    hashes.reserve(keys.size());
    for (auto key : keys) hashes.push_back(detail::hash_key_bytes(hash_key, key));

    std::vector<std::vector<std::size_t>> buckets(n);
    for (std::size_t k = 0; k < keys.size(); ++k) buckets[hashes[k].g % n].push_back(k);
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::ranges::stable_sort(order,
                             [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

    constexpr std::size_t free_slot = static_cast<std::size_t>(-1);
    std::vector<std::size_t> slots(m, free_slot);
    std::vector<Displacement> displacements(n, Displacement{0, 0});
    std::vector<std::uint32_t> tried;
    for (auto b : order) {
        const auto& bucket = buckets[b];
        if (bucket.empty()) break;  // sorted by size: the rest are empty too
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < m && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < m && !placed; ++d2) {
                const Displacement d{d1, d2};
                tried.clear();
                bool fits = true;
                for (auto k : bucket) {
                    const auto i = detail::displaced_index(hashes[k], d, m);
                    if (slots[i] != free_slot || std::ranges::find(tried, i) != tried.end()) {
                        fits = false;
                        break;
                    }
                    tried.push_back(i);
                }
                if (!fits) continue;
                for (std::size_t j = 0; j < bucket.size(); ++j) slots[tried[j]] = bucket[j];
                displacements[b] = d;
                placed = true;
            }
        }
        if (!placed) return false;
    }
    layout = PerfectHashLayout{hash_key, std::move(displacements), std::move(slots)};
    return true;
}

}  // namespace

PerfectHashLayout lay_out_perfect_hash(std::span<const std::string_view> keys,
                                       std::uint64_t first_key) {
    if (keys.empty()) return PerfectHashLayout{first_key, {}, {}};
    std::vector<std::string_view> sorted(keys.begin(), keys.end());
    std::ranges::sort(sorted);
    if (std::ranges::adjacent_find(sorted) != sorted.end()) {
        throw std::invalid_argument("perfect-hash layout: a key is given twice");
    }
    PerfectHashLayout layout;
    std::uint64_t hash_key = first_key;
    // Each try succeeds with high probability; the bound only stops a search that cannot end.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (try_lay_out(keys, hash_key, layout)) return layout;
        hash_key = next_hash_key(hash_key);
    }
    throw std::runtime_error("perfect-hash layout: no hash key places every key");
}

}  // namespace ulm
