// An ordered map with byte-wise key order, for tables that are filled once and then only read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulm {

// An ordered map that compares its keys by their bytes: byte by byte as unsigned numbers over
// the shorter length, and when that part is equal the shorter key first. string_view's ordering
// goes through char_traits<char>::compare, which the standard defines on unsigned char, so that
// is the order std::less<> gives (a test holds it to that).
//
// insert() hands back the value that the key held before: a new key adds an entry and gives
// nothing; a present key keeps the key text already in the map, takes the new value and gives
// the old one back to the caller.
template <class V>
class OrderedMap {
    // A sorted vector: the maps are filled once, in ascending key order, and then only read,
    // so appending is the common insert and look-ups stay on contiguous memory. An insert may
    // move the entries: pointers into the map do not outlive the next insert.
    using Entries = std::vector<std::pair<std::string, V>>;

  public:
    using value_type = typename Entries::value_type;
    using const_iterator = typename Entries::const_iterator;

    std::optional<V> insert(std::string key, V value) {
        auto it = position(entries_, key);
        if (it != entries_.end() && it->first == key) {
            std::optional<V> old(std::move(it->second));
            it->second = std::move(value);
            return old;
        }
        entries_.emplace(it, std::move(key), std::move(value));
        return std::nullopt;
    }

    // Exact bytes: no case folding, no trimming.
    const V* find(std::string_view key) const { return find_in(entries_, key); }
    V* find(std::string_view key) { return find_in(entries_, key); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    void reserve(std::size_t n) { entries_.reserve(n); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Ascending key order.
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

  private:
    // The first entry whose key is not less than `key`.
    template <class E>
    static auto position(E& entries, std::string_view key) {
        // Appending in ascending order is the usual case: one comparison instead of a search.
        if (entries.empty() || std::string_view(entries.back().first) < key) return entries.end();
        return std::ranges::lower_bound(entries, key, std::less<>{}, [](const value_type& e) {
            return std::string_view(e.first);
        });
    }
    template <class E>
    static auto find_in(E& entries, std::string_view key) -> decltype(&entries.begin()->second) {
        auto it = position(entries, key);
        return it != entries.end() && it->first == key ? &it->second : nullptr;
    }

    Entries entries_;
};

}  // namespace ulm
