// The Z85 encoding of ZeroMQ RFC 32: four bytes become five printable characters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulm::shell {

// `bytes` must hold a multiple of four bytes; gives nothing otherwise.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// `text` must hold a multiple of five characters of the Z85 alphabet, each group at most
// 0xFFFFFFFF; gives nothing otherwise.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace ulm::shell
