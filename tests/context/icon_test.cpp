// The artwork files and the window icon the program carries. The ICO and PNG files are decoded
// here with libpng's row-by-row reader, apart from the build's own decoder.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "context/icon_data/window_icon.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a file below the source directory whole, as bytes. A file that cannot be opened throws
// with its name, so a test fails on the missing file rather than going on to compare an empty
// buffer.
Bytes read_file(const std::string& name) {
    std::ifstream f(std::string(ULMARETH_SOURCE_DIR) + "/" + name, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + name);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Reads an n-byte little-endian unsigned number starting at `at`, the byte order of the ICO header
// and directory; e.g. bytes 0x10 0x00 with n = 2 give 16. A read past the end throws through at().
std::uint32_t le(const Bytes& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint32_t{b.at(at + i)} << (8 * i);
    return v;
}

// What decode_png reports: the header's size, bit depth and colour type, and the pixel rows laid
// end to end.
struct Image {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    Bytes rgba;  // as stored: the tests below require 8-bit RGBA files
};

// Decodes a PNG held in memory. libpng pulls bytes through the read callback, which walks
// `reader.at` along the buffer. Any libpng error, including the callback's own for a short buffer,
// longjmps back to the setjmp, which frees libpng's structures and throws. No transformations are
// set, so each row is exactly png_get_rowbytes long.
Image decode_png(const Bytes& png) {
    struct Reader {
        const Bytes* data;
        std::size_t at;
    } reader{&png, 0};
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    Image image;
    // Armed before the first call that can fail; a later png_error comes back here with a non-zero
    // value.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        throw std::runtime_error("libpng refused the image");
    }
    // The lambda captures nothing, so it converts to the plain function pointer libpng takes; the
    // Reader reaches it through the io pointer instead.
    png_set_read_fn(p, &reader, [](png_structp s, png_bytep out, png_size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(s));
        if (r->at + n > r->data->size()) png_error(s, "cut short");
        std::copy_n(r->data->data() + r->at, n, out);
        r->at += n;
    });
    png_read_info(p, info);
    image.width = png_get_image_width(p, info);
    image.height = png_get_image_height(p, info);
    image.bit_depth = png_get_bit_depth(p, info);
    image.colour_type = png_get_color_type(p, info);
    // For an 8-bit RGBA image 16 pixels wide this is 16 × 4 = 64 bytes, so 16 rows need 1024
    // bytes.
    std::size_t row_bytes = png_get_rowbytes(p, info);
    image.rgba.resize(row_bytes * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        png_read_row(p, image.rgba.data() + y * row_bytes, nullptr);
    }
    // Consumes the chunks after the image data, up to the end chunk, before the structures are
    // freed.
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    return image;
}

// One ICO directory entry, together with a copy of the image bytes it points to.
struct IcoEntry {
    std::uint32_t size;  // the directory's 0 read as 256
    std::uint32_t planes, bits;
    Bytes data;
};

// Parses the 6-byte header (reserved, type, count) and the 16-byte directory entries after it.
// Header mismatches are reported with EXPECT but parsing goes on. Entry i starts at 6 + 16 × i, so
// the third entry starts at 38.
std::vector<IcoEntry> read_ico(const Bytes& ico) {
    EXPECT_EQ(le(ico, 0, 2), 0u);
    EXPECT_EQ(le(ico, 2, 2), 1u) << "type 1 is an icon";
    std::vector<IcoEntry> entries;
    for (std::uint32_t i = 0, n = le(ico, 4, 2); i < n; ++i) {
        std::size_t e = 6 + 16 * std::size_t{i};
        // Width and height are single bytes, so 256 can only be written as 0.
        std::uint32_t w = ico.at(e), h = ico.at(e + 1);
        EXPECT_EQ(w, h);
        // The entry holds colour planes at e+4, bits per pixel at e+6, then the data's length at
        // e+8 and its offset from the file's start at e+12.
        std::uint32_t length = le(ico, e + 8, 4), offset = le(ico, e + 12, 4);
        entries.push_back({w == 0 ? 256 : w, le(ico, e + 4, 2), le(ico, e + 6, 2),
                           Bytes(ico.begin() + offset, ico.begin() + offset + length)});
    }
    return entries;
}

// Returns the RGBA samples of pixel (x, y) in a tightly packed image; in a 16-wide image (1, 0)
// starts at byte 4 and (0, 1) at byte 64.
std::array<std::uint8_t, 4> pixel(const Bytes& rgba, int width, int x, int y) {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Entries must come in the listed sizes, in that order, each starting with the PNG signature and
// decoding to 8-bit RGBA of its own size, so the ICO holds PNG images rather than bitmaps.
TEST(IconFile, HoldsSevenSquarePngImagesOf32Bits) {
    auto entries = read_ico(read_file("icons/icon.ico"));
    const std::vector<std::uint32_t> sizes{16, 24, 32, 48, 64, 128, 256};
    ASSERT_EQ(entries.size(), sizes.size());
    const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(entries[i].size, sizes[i]);
        EXPECT_EQ(entries[i].planes, 1u);
        EXPECT_EQ(entries[i].bits, 32u);
        ASSERT_GE(entries[i].data.size(), signature.size());
        EXPECT_TRUE(std::equal(signature.begin(), signature.end(), entries[i].data.begin()));
        Image image = decode_png(entries[i].data);
        EXPECT_EQ(image.width, sizes[i]);
        EXPECT_EQ(image.height, sizes[i]);
        EXPECT_EQ(image.bit_depth, 8);
        EXPECT_EQ(image.colour_type, PNG_COLOR_TYPE_RGB_ALPHA);
    }
}

// The decoded samples are compared, not the files, so the two may differ in how they are
// compressed.
TEST(IconFile, PngFileIsTheIcosLargestImage) {
    Image png = decode_png(read_file("icons/icon.png"));
    Image largest = decode_png(read_ico(read_file("icons/icon.ico")).back().data);
    EXPECT_EQ(png.width, 256u);
    EXPECT_EQ(png.height, 256u);
    EXPECT_EQ(png.rgba, largest.rgba);
}

// The size check comes first so that std::equal cannot read past the end of the build's array.
TEST(WindowIcon, IsTheIcosSixteenPixelImageByteForByte) {
    Image small = decode_png(read_ico(read_file("icons/icon.ico")).front().data);
    ASSERT_EQ(small.width, 16u);
    ASSERT_EQ(small.rgba.size(), ulm::window_icon_bytes);
    EXPECT_TRUE(
        std::equal(small.rgba.begin(), small.rgba.end(), ulm::default_window_icon_rgba.begin()));
}

// Checks the build's icon on its own: white corners, a fixed colour beside the top-left corner,
// every pixel opaque, exactly 106 distinct colours, then approximate regions.
TEST(WindowIcon, ShowsTheArtwork) {
    const auto& rgba = ulm::default_window_icon_rgba;
    const Bytes bytes(rgba.begin(), rgba.end());
    constexpr int n = 16;
    using Px = std::array<std::uint8_t, 4>;
    const Px white{255, 255, 255, 255};
    const Px edge{170, 188, 178, 255};

    EXPECT_EQ(pixel(bytes, n, 0, 0), white);
    EXPECT_EQ(pixel(bytes, n, 1, 0), edge);
    EXPECT_EQ(pixel(bytes, n, n - 1, 0), white);
    EXPECT_EQ(pixel(bytes, n, 0, n - 1), white);
    EXPECT_EQ(pixel(bytes, n, n - 1, n - 1), white);

    // std::set orders arrays lexicographically, so its size is the number of distinct colours.
    std::set<Px> colours;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            Px p = pixel(bytes, n, x, y);
            EXPECT_EQ(p[3], 255) << "pixel " << x << "," << y << " is not opaque";
            colours.insert(p);
        }
    }
    EXPECT_EQ(colours.size(), 106u);

    // The dark green field, the bright 2-by-2 centre of the emblem, and the band on the third and
    // fourth rows from the bottom, lighter than the field on either side of it.
    auto near = [](Px p, int r, int g, int b) {
        // Each channel within 12 of the target; the uint8_t minus int promotes to int, so std::abs
        // sees signed values.
        return std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
    };
    EXPECT_TRUE(near(pixel(bytes, n, 2, 8), 31, 77, 50));
    EXPECT_TRUE(near(pixel(bytes, n, 13, 8), 31, 77, 50));
    for (auto [x, y] : {std::pair{7, 5}, {8, 5}, {7, 6}, {8, 6}}) {
        Px p = pixel(bytes, n, x, y);
        // A channel sum over 660 means the average channel is above 220.
        EXPECT_GT(p[0] + p[1] + p[2], 3 * 220) << "emblem centre " << x << "," << y;
    }
    // Sums R+G+B over columns 2 to 13, leaving the two outermost pixels on each side out of the
    // sum.
    auto row_sum = [&](int y) {
        int sum = 0;
        for (int x = 2; x < n - 2; ++x) {
            Px p = pixel(bytes, n, x, y);
            sum += p[0] + p[1] + p[2];
        }
        return sum;
    };
    for (int band : {n - 4, n - 3}) {
        // Rows 12 and 13 must exceed one and a half times rows 11 and 14; with integer division a
        // row sum of 3000 sets the bar at 4500.
        EXPECT_GT(row_sum(band), row_sum(n - 5) * 3 / 2) << "row " << band;
        EXPECT_GT(row_sum(band), row_sum(n - 2) * 3 / 2) << "row " << band;
    }
}

}  // namespace
