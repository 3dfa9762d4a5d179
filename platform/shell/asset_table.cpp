// The asset table's four operations, and the boxing of the table into the asset provider.
#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <new>

#include "platform/runtime/siphash.hpp"
#include "platform/shell/assets.hpp"

namespace ulm {

namespace detail {
KeyHashes hash_key_bytes(std::uint64_t hash_key, std::string_view key) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    const auto h = rt::siphash128<1, 3>(0, hash_key, bytes);
    return KeyHashes{.g = static_cast<std::uint32_t>(h.h1 >> 32),
                     .f1 = static_cast<std::uint32_t>(h.h1),
                     .f2 = static_cast<std::uint32_t>(h.h2)};
}
}  // namespace detail

namespace {

// The decoder's memory comes from the process allocator, so that running out of it ends the
// process the same way as every other failed allocation instead of reading as a bad stream.
void* decoder_alloc(void*, std::size_t size) {
    return ::operator new(size);
}
void decoder_free(void*, void* block) {
    ::operator delete(block);
}

struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

constexpr std::size_t piece_size = 4096;

// One Brotli stream (RFC 7932), read and written in pieces of at most 4,096 bytes. A decoder
// error, or input that runs out before the stream is complete, gives nothing. Bytes after the
// end of the stream are not looked at.
std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
        BrotliDecoderCreateInstance(decoder_alloc, decoder_free, nullptr));
    if (!state) throw std::bad_alloc();

    std::vector<std::uint8_t> out;
    out.reserve(stored.size());
    std::array<std::uint8_t, piece_size> piece;

    std::size_t offset = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = nullptr;
    for (;;) {
        if (available_in == 0 && offset < stored.size()) {
            available_in = std::min(piece_size, stored.size() - offset);
            next_in = stored.data() + offset;
            offset += available_in;
        }
        std::size_t available_out = piece.size();
        std::uint8_t* next_out = piece.data();
        const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        out.insert(out.end(), piece.data(), next_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                if (available_in == 0 && offset >= stored.size()) return std::nullopt;
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

void set_up(const AssetTable&, ShellApplication&) {}

std::optional<std::vector<std::uint8_t>> look_up(const AssetTable& table, std::string_view key) {
    const auto* stored = table.pages.get(key);
    if (stored == nullptr) return std::nullopt;
    return decode(*stored);
}

std::span<const AssetEntry> iterate(const AssetTable& table) {
    return table.pages.entries;
}

PolicyHashes page_script_hashes(const AssetTable& table, std::string_view key) {
    const auto* page = table.page_hashes.get(key);
    return PolicyHashes{.global = table.global_hashes,
                        .page = page != nullptr ? *page : std::span<const PolicyHash>{}};
}

}  // namespace

const AssetInterface asset_table_interface = {
    .set_up = set_up,
    .look_up = look_up,
    .iterate = iterate,
    .page_script_hashes = page_script_hashes,
};

AssetProvider box_asset_table(AssetTable table) {
    // new takes the table's alignment into account on its own.
    return AssetProvider(std::make_unique<AssetTable>(table), &asset_table_interface);
}

}  // namespace ulm
