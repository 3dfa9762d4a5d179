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
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "context/icon_data/ico_file.hpp"

namespace {

constexpr int icon_size = 16;

std::vector<std::uint8_t> decode_rgba(std::span<const std::uint8_t> png) {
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
        std::vector<std::uint8_t> rgba = decode_rgba(ulm::ico::find_image(ico, icon_size));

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
