// Build-time tool: takes the 16-pixel image out of icons/icon.ico, decodes its PNG and writes the
// RGBA bytes as a C++ source, so that the window icon the program carries is always the icon
// file's own image.
//
//   ulmareth-extract-window-icon <icon.ico> <out.cpp>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int icon_size = 16;

std::uint32_t read_le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    if (at + bytes > b.size()) throw std::runtime_error("the ICO file is cut short");
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
    return v;
}

// The PNG bytes of the icon's 16 by 16 image.
std::vector<std::uint8_t> find_small_image(const std::vector<std::uint8_t>& ico) {
    if (read_le(ico, 0, 2) != 0 || read_le(ico, 2, 2) != 1) {
        throw std::runtime_error("not an ICO file");
    }
    std::uint32_t count = read_le(ico, 4, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t entry = 6 + 16 * std::size_t{i};
        if (read_le(ico, entry, 1) != icon_size || read_le(ico, entry + 1, 1) != icon_size)
            continue;
        std::uint32_t size = read_le(ico, entry + 8, 4);
        std::uint32_t offset = read_le(ico, entry + 12, 4);
        if (std::size_t{offset} + size > ico.size())
            throw std::runtime_error("the ICO file is cut short");
        return {ico.begin() + offset, ico.begin() + offset + size};
    }
    throw std::runtime_error("the ICO file has no 16-pixel image");
}

std::vector<std::uint8_t> decode_rgba(const std::vector<std::uint8_t>& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        throw std::runtime_error(std::string("the 16-pixel image is no PNG: ") + image.message);
    }
    if (image.width != icon_size || image.height != icon_size) {
        png_image_free(&image);
        throw std::runtime_error("the 16-pixel entry holds an image of another size");
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("cannot decode the 16-pixel image: ") + image.message);
    }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <icon.ico> <out.cpp>\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        std::vector<std::uint8_t> ico{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::uint8_t> rgba = decode_rgba(find_small_image(ico));

        std::string out =
            "// Generated from icons/icon.ico by ulmareth-extract-window-icon. Do not edit.\n"
            "#include \"context/icon_data/window_icon.hpp\"\n\n"
            "namespace ulm {\n"
            "constinit const std::array<std::uint8_t, window_icon_bytes> "
            "default_window_icon_rgba{\n";
        char cell[16];
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            std::snprintf(cell, sizeof cell, "%s0x%02x,", i % 16 == 0 ? "    " : " ", rgba[i]);
            out += cell;
            if (i % 16 == 15) out += '\n';
        }
        out += "};\n}  // namespace ulm\n";
        std::ofstream f(argv[2], std::ios::binary | std::ios::trunc);
        f << out;
        if (!f) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
