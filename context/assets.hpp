// The packed pages: a compile-time perfect-hash map from page path to Brotli-compressed bytes,
// the policy hashes, and the four operations through which the shell reaches them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace ulm {

struct Displacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

// A read-only map laid out when the program is built. Every span refers to constant data.
template <class V>
struct PerfectHashMap {
    std::uint64_t hash_key;  // second SipHash key; the first is 0
    std::span<const Displacement> displacements;
    std::span<const std::pair<std::string_view, V>> entries;

    // The look-up rule: no displacement -> absent without hashing; otherwise SipHash-1-3-128,
    // one displacement pair, one index, one exact comparison.
    const V* get(std::string_view key) const;
};

enum class PolicyHashKind : std::uint8_t { Script = 0, Style = 1 };

struct PolicyHash {
    PolicyHashKind kind;
    std::string_view text;
};

struct AssetTable {
    PerfectHashMap<std::span<const std::uint8_t>> pages;
    std::span<const PolicyHash> global_hashes;
    PerfectHashMap<std::span<const PolicyHash>> page_hashes;
};

// The table's operations, in slot order. Each takes the table first. iterate and
// page_script_hashes copy and decode nothing: they give views of the constant data.
struct ShellApplication;  // the shell's application handle that set_up receives
using AssetEntry = std::pair<std::string_view, std::span<const std::uint8_t>>;

// The policy hashes of one page: every global hash in order, then the page's own.
struct PolicyHashes {
    std::span<const PolicyHash> global;
    std::span<const PolicyHash> page;
    // begin()/end(): a forward iterator over global, then page.
};

struct AssetInterface {
    void (*set_up)(const AssetTable& table, ShellApplication& app);
    std::optional<std::vector<std::uint8_t>> (*look_up)(const AssetTable& table, std::string_view key);
    std::span<const AssetEntry> (*iterate)(const AssetTable& table);
    PolicyHashes (*page_script_hashes)(const AssetTable& table, std::string_view key);
};

// The operations of the asset table, in slot order.
extern const AssetInterface asset_table_interface;

// The context's asset provider: an owning handle to the heap copy of the table, used through
// the interface. Releasing the provider releases the copy.
class AssetProvider {
public:
    AssetProvider(std::unique_ptr<AssetTable> table, const AssetInterface* ops);
    void set_up(ShellApplication& app) const;
    std::optional<std::vector<std::uint8_t>> look_up(std::string_view key) const;
    std::span<const AssetEntry> iterate() const;
    PolicyHashes page_script_hashes(std::string_view key) const;

private:
    std::unique_ptr<AssetTable> table_;
    const AssetInterface* ops_;
};

// Moves the handed-over table into a heap block of its own and pairs it with the interface.
AssetProvider box_asset_table(AssetTable table);

// The table packed from dist/ at build time is assembled by packed_asset_table(), declared in the
// generated header "context/packed_assets.hpp" (target ulm_packed_assets); it allocates nothing.

}  // namespace ulm
