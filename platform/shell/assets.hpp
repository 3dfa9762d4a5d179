// The packed pages: a compile-time perfect-hash map from page path to Brotli-compressed bytes
// (RFC 7932), the policy hashes, and the four operations through which the shell reaches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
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

namespace detail {
// The three numbers that the look-up rule takes from SipHash-1-3-128 (k0 = 0, k1 = hash_key)
// over the key's bytes alone: g = bits 32..63 of h1, f1 = bits 0..31 of h1, f2 = bits 0..31 of h2.
struct KeyHashes {
    std::uint32_t g;
    std::uint32_t f1;
    std::uint32_t f2;
};
KeyHashes hash_key_bytes(std::uint64_t hash_key, std::string_view key);

// Index of the one entry that may hold the key: (d2 + f1*d1 + f2) mod m, wrapping in 32 bits.
constexpr std::uint32_t displaced_index(const KeyHashes& h, Displacement d, std::uint32_t m) {
    return (d.d2 + h.f1 * d.d1 + h.f2) % m;
}
}  // namespace detail

// A read-only map laid out when the program is built. Every span refers to constant data.
template <class V>
struct PerfectHashMap {
    std::uint64_t hash_key;  // second SipHash key; the first is 0
    std::span<const Displacement> displacements;
    std::span<const std::pair<std::string_view, V>> entries;

    // No displacement: absent, and no hash is computed. Otherwise one hash, one displacement
    // pair, one index and one exact comparison; no other entry is tried.
    const V* get(std::string_view key) const {
        if (displacements.empty() || entries.empty()) return nullptr;
        const auto h = detail::hash_key_bytes(hash_key, key);
        const auto n = static_cast<std::uint32_t>(displacements.size());
        const auto m = static_cast<std::uint32_t>(entries.size());
        const auto& entry = entries[detail::displaced_index(h, displacements[h.g % n], m)];
        return entry.first == key ? &entry.second : nullptr;
    }
};

enum class PolicyHashKind : std::uint8_t { Script = 0, Style = 1 };

// One hash that the shell may add to a page's content security policy ("script-src" for a
// script hash, "style-src" for a style hash).
struct PolicyHash {
    PolicyHashKind kind;
    std::string_view text;
};

struct AssetTable {
    PerfectHashMap<std::span<const std::uint8_t>> pages;  // path -> Brotli stream
    std::span<const PolicyHash> global_hashes;
    PerfectHashMap<std::span<const PolicyHash>> page_hashes;
};

struct ShellApplication;  // the shell's application handle that set_up receives

// One entry of `pages` as iterate gives it: the path and the stored (still compressed) bytes.
using AssetEntry = std::pair<std::string_view, std::span<const std::uint8_t>>;

// The policy hashes of one page: every global hash in order, then the page's own. A view of
// the constant data; it copies nothing.
struct PolicyHashes {
    std::span<const PolicyHash> global;
    std::span<const PolicyHash> page;

    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PolicyHash;
        using difference_type = std::ptrdiff_t;
        using pointer = const PolicyHash*;
        using reference = const PolicyHash&;

        iterator() = default;
        iterator(const PolicyHashes* owner, std::size_t at) : owner_(owner), at_(at) {}
        reference operator*() const {
            const auto g = owner_->global.size();
            return at_ < g ? owner_->global[at_] : owner_->page[at_ - g];
        }
        pointer operator->() const { return &**this; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            auto before = *this;
            ++at_;
            return before;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

      private:
        const PolicyHashes* owner_ = nullptr;
        std::size_t at_ = 0;
    };

    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }
    std::size_t size() const { return global.size() + page.size(); }
    bool empty() const { return size() == 0; }
};

// The table's operations, in slot order. Each takes the table first.
struct AssetInterface {
    void (*set_up)(const AssetTable& table, ShellApplication& app);
    std::optional<std::vector<std::uint8_t>> (*look_up)(const AssetTable& table,
                                                        std::string_view key);
    std::span<const AssetEntry> (*iterate)(const AssetTable& table);
    PolicyHashes (*page_script_hashes)(const AssetTable& table, std::string_view key);
};

// The operations of the asset table, in slot order.
extern const AssetInterface asset_table_interface;

// The context's asset provider: an owning handle to the heap copy of the table, used through
// the interface. Releasing the provider releases the copy (the table itself owns nothing).
class AssetProvider {
  public:
    AssetProvider(std::unique_ptr<AssetTable> table, const AssetInterface* ops)
        : table_(std::move(table)), ops_(ops) {}

    void set_up(ShellApplication& app) const { ops_->set_up(*table_, app); }
    std::optional<std::vector<std::uint8_t>> look_up(std::string_view key) const {
        return ops_->look_up(*table_, key);
    }
    std::span<const AssetEntry> iterate() const { return ops_->iterate(*table_); }
    PolicyHashes page_script_hashes(std::string_view key) const {
        return ops_->page_script_hashes(*table_, key);
    }

    const AssetTable& table() const { return *table_; }
    const AssetInterface& interface() const { return *ops_; }

  private:
    std::unique_ptr<AssetTable> table_;
    const AssetInterface* ops_;
};

// Moves the handed-over table into a heap block of its own (with the table's alignment) and
// pairs it with the interface.
AssetProvider box_asset_table(AssetTable table);

// An application's table is laid out at build time (asset_layout.hpp) and assembled from constant
// data by generated code; assembling it allocates nothing.

}  // namespace ulm
