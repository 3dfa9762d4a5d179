// The image directory of an ICO file, for the build-time programs that take images out of
// icons/icon.ico. Each image is handed on as the bytes the file stores for it, untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ulm::ico {

struct Image {
    std::uint32_t width;  // in pixels; the directory's 0 stands for 256
    std::uint32_t height;
    std::span<const std::uint8_t> data;  // the stored image (a PNG or a DIB), inside the file
};

inline std::uint32_t read_le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
    if (at + bytes > b.size()) throw std::runtime_error("the ICO file is cut short");
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
    return v;
}

// The images in the directory's order. Throws std::runtime_error for a file that is no icon or
// whose directory points past its end.
inline std::vector<Image> read_images(std::span<const std::uint8_t> file) {
    if (read_le(file, 0, 2) != 0 || read_le(file, 2, 2) != 1) {
        throw std::runtime_error("not an ICO file");
    }
    std::uint32_t count = read_le(file, 4, 2);
    std::vector<Image> images;
    images.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t entry = 6 + 16 * std::size_t{i};
        std::uint32_t width = read_le(file, entry, 1);
        std::uint32_t height = read_le(file, entry + 1, 1);
        std::uint32_t size = read_le(file, entry + 8, 4);
        std::uint32_t offset = read_le(file, entry + 12, 4);
        if (std::size_t{offset} + size > file.size())
            throw std::runtime_error("the ICO file is cut short");
        images.push_back(Image{width == 0 ? 256 : width, height == 0 ? 256 : height,
                               file.subspan(offset, size)});
    }
    return images;
}

// The stored bytes of the square image of `side` pixels.
inline std::span<const std::uint8_t> find_image(std::span<const std::uint8_t> file,
                                                std::uint32_t side) {
    for (const Image& image : read_images(file)) {
        if (image.width == side && image.height == side) return image.data;
    }
    throw std::runtime_error("the ICO file has no " + std::to_string(side) + "-pixel image");
}

}  // namespace ulm::ico
