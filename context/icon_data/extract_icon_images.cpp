// Build-time tool: copies images of icons/icon.ico, byte for byte, into the folder layout of an
// icon theme, <out-dir>/<N>x<N>/apps/<name>.png, one for each size asked for. Icon themes are
// read as PNG files, so an image that the ICO stores in another form, or whose PNG is not the
// size its directory entry says, stops the build instead of being installed.
//
//   ulmareth-extract-icon-images <icon.ico> <out-dir> <name> <size>...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "context/icon_data/ico_file.hpp"

namespace {

std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | std::uint32_t{b[at + 3]};
}

// A PNG starts with its signature and then its IHDR chunk, whose first two fields are the
// width and the height.
void check_png(std::span<const std::uint8_t> image, std::uint32_t side) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr std::uint8_t ihdr[] = {'I', 'H', 'D', 'R'};
    const std::string what = "the " + std::to_string(side) + "-pixel image";
    if (image.size() < 24 || !std::equal(std::begin(signature), std::end(signature), image.begin()))
        throw std::runtime_error(what + " is not stored as a PNG");
    if (!std::equal(std::begin(ihdr), std::end(ihdr), image.begin() + 12))
        throw std::runtime_error(what + "'s PNG does not begin with its header");
    if (read_be32(image, 16) != side || read_be32(image, 20) != side)
        throw std::runtime_error(what + "'s PNG is of another size");
}

std::uint32_t parse_side(const char* text) {
    char* end = nullptr;
    unsigned long side = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || side == 0 || side > 256)
        throw std::runtime_error(std::string("not an icon size: ") + text);
    return static_cast<std::uint32_t>(side);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <icon.ico> <out-dir> <name> <size>...\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::vector<std::uint8_t> ico{std::istreambuf_iterator<char>(in), {}};
        const std::filesystem::path out_dir = argv[2];
        const std::string name = argv[3];

        for (int i = 4; i < argc; ++i) {
            const std::uint32_t side = parse_side(argv[i]);
            std::span<const std::uint8_t> image = ulm::ico::find_image(ico, side);
            check_png(image, side);
            const std::string folder = std::to_string(side) + "x" + std::to_string(side);
            const std::filesystem::path dir = out_dir / folder / "apps";
            std::filesystem::create_directories(dir);
            const std::filesystem::path file = dir / (name + ".png");
            std::ofstream f(file, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(image.data()),
                    static_cast<std::streamsize>(image.size()));
            f.close();
            if (!f) throw std::runtime_error("cannot write " + file.string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
