// Draws the application's artwork: icons/icon.ico (seven square images, 16 to 256 pixels, each
// stored as a 32-bit RGBA PNG inside the ICO) and icons/icon.png (the 256-pixel image).
//
//   ulmareth-draw-icon <icons-dir> [<preview-dir>]
//
// Every image is drawn from the same geometry, given on a 16-unit canvas and scaled. The 16-pixel
// image is also the window icon that the program carries, so its raster is then settled exactly:
// white corners, the fixed edge shade beside them, and a palette of exactly `palette_size`
// colours, reached by merging the closest colours. The output depends on nothing but this file,
// so running it again gives the same bytes. With a preview folder it also writes the 16- and
// 256-pixel images scaled up without smoothing, for looking at them.
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;  // 0..255
};

// The palette of the artwork.
constexpr Rgb paper{255, 255, 255};      // outside the rounded square
constexpr Rgb field_top{39, 87, 59};     // the dark green square, lighter at the top left ...
constexpr Rgb field_bottom{23, 67, 41};  // ... and darker at the bottom right
constexpr Rgb ring{178, 198, 186};       // the emblem's ring, light grey-green
constexpr Rgb core{250, 253, 242};       // the emblem's bright centre
constexpr Rgb band{104, 158, 120};       // the wavy band across the lower part

// Geometry on the 16-unit canvas.
constexpr double corner_radius = 3.62;
constexpr double emblem_x = 8.0, emblem_y = 6.0;  // on a pixel corner: the centre spans 2 by 2
constexpr double ring_radius = 3.0, ring_width = 1.0;
constexpr double core_radius = 1.2;
constexpr double band_y = 13.0, band_amplitude = 0.32, band_wavelength = 6.5, band_width = 1.45;

// The settled 16-pixel raster.
constexpr int palette_size = 106;
constexpr std::array<std::uint8_t, 4> corner_white{255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> edge_shade{170, 188, 178, 255};

constexpr std::array<int, 7> sizes{16, 24, 32, 48, 64, 128, 256};

void set_colour(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r / 255, c.g / 255, c.b / 255);
}

void rounded_square(cairo_t* cr, double size, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, size - radius, radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, size - radius, size - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, radius, size - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// RGBA bytes, rows top down.
using Raster = std::vector<std::uint8_t>;

Raster draw(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size / 16.0, size / 16.0);

    set_colour(cr, paper);
    cairo_paint(cr);

    rounded_square(cr, 16, corner_radius);
    cairo_pattern_t* field = cairo_pattern_create_linear(0, 0, 16, 16);
    cairo_pattern_add_color_stop_rgb(field, 0, field_top.r / 255, field_top.g / 255,
                                     field_top.b / 255);
    cairo_pattern_add_color_stop_rgb(field, 1, field_bottom.r / 255, field_bottom.g / 255,
                                     field_bottom.b / 255);
    cairo_set_source(cr, field);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(field);
    cairo_clip(cr);  // the band and the emblem stay inside the square

    cairo_new_path(cr);
    cairo_arc(cr, emblem_x, emblem_y, ring_radius, 0, 2 * M_PI);
    cairo_set_line_width(cr, ring_width);
    set_colour(cr, ring);
    cairo_stroke(cr);

    cairo_arc(cr, emblem_x, emblem_y, core_radius, 0, 2 * M_PI);
    set_colour(cr, core);
    cairo_fill(cr);

    constexpr double band_left = -0.5, band_right = 16.5;
    constexpr int steps = 96;
    for (int i = 0; i <= steps; ++i) {
        double x = band_left + (band_right - band_left) * i / steps;
        double y = band_y + band_amplitude * std::sin(2 * M_PI * (x - 1.0) / band_wavelength);
        if (i == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_set_line_width(cr, band_width);
    set_colour(cr, band);
    cairo_stroke(cr);

    cairo_surface_flush(surface);
    Raster out(static_cast<std::size_t>(size) * size * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // ARGB32 is one native 32-bit word per pixel; everything is opaque (the paper is), so
            // the premultiplied channels are the plain ones.
            std::uint32_t word;
            std::memcpy(&word, data + y * stride + x * 4, 4);
            std::uint8_t* px = &out[(static_cast<std::size_t>(y) * size + x) * 4];
            px[0] = (word >> 16) & 0xff;
            px[1] = (word >> 8) & 0xff;
            px[2] = word & 0xff;
            px[3] = 255;
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

using Colour = std::array<std::uint8_t, 4>;

Colour pixel(const Raster& r, int size, int x, int y) {
    const std::uint8_t* p = &r[(static_cast<std::size_t>(y) * size + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}
void put(Raster& r, int size, int x, int y, Colour c) {
    std::copy(c.begin(), c.end(), &r[(static_cast<std::size_t>(y) * size + x) * 4]);
}

int distance(const Colour& a, const Colour& b) {
    int d = 0;
    for (int i = 0; i < 3; ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

// Settles the 16-pixel raster: the corners and their edge neighbours get their exact colours,
// then the two closest colours are merged, one pair at a time, until `palette_size` remain. The
// rarer colour of a pair gives way; the two fixed colours never do. Ties go by colour value, so
// the result is the same on every run.
void settle_small(Raster& r) {
    constexpr int n = 16;
    for (int cy : {0, n - 1}) {
        for (int cx : {0, n - 1}) {
            put(r, n, cx, cy, corner_white);
            put(r, n, cx == 0 ? 1 : n - 2, cy, edge_shade);
            put(r, n, cx, cy == 0 ? 1 : n - 2, edge_shade);
        }
    }
    auto fixed = [](const Colour& c) { return c == corner_white || c == edge_shade; };
    for (;;) {
        std::map<Colour, int> counts;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) ++counts[pixel(r, n, x, y)];
        if (static_cast<int>(counts.size()) < palette_size) {
            throw std::runtime_error("the drawing has fewer colours than the palette needs");
        }
        if (static_cast<int>(counts.size()) == palette_size) return;
        const Colour* from = nullptr;
        const Colour* to = nullptr;
        int best = 1 << 30;
        for (auto a = counts.begin(); a != counts.end(); ++a) {
            for (auto b = std::next(a); b != counts.end(); ++b) {
                if (fixed(a->first) && fixed(b->first)) continue;
                int d = distance(a->first, b->first);
                if (d >= best) continue;
                best = d;
                bool a_gives_way = !fixed(a->first) && (fixed(b->first) || a->second <= b->second);
                from = a_gives_way ? &a->first : &b->first;
                to = a_gives_way ? &b->first : &a->first;
            }
        }
        Colour old = *from, replacement = *to;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (pixel(r, n, x, y) == old) put(r, n, x, y, replacement);
    }
}

// 8-bit RGBA through libpng's simplified write API, which keeps its own structures and its error
// path to itself: a failure comes back as a flag and a message, nothing longjmps through here.
std::vector<std::uint8_t> encode_png(const Raster& raster, int size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t length = 0;
    // The first call only measures; the second writes into a buffer of that size.
    if (png_image_write_to_memory(&image, nullptr, &length, 0, raster.data(), 0, nullptr)) {
        std::vector<std::uint8_t> out(length);
        if (png_image_write_to_memory(&image, out.data(), &length, 0, raster.data(), 0, nullptr)) {
            out.resize(length);
            return out;
        }
    }
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("libpng could not encode an image: " + message);
}

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back((value >> (8 * i)) & 0xff);
}

// ICO: a 6-byte header, one 16-byte directory entry per image, then the images (PNG here).
std::vector<std::uint8_t> encode_ico(const std::vector<std::vector<std::uint8_t>>& pngs) {
    std::vector<std::uint8_t> out;
    put_le(out, 0, 2);  // reserved
    put_le(out, 1, 2);  // type: icon
    put_le(out, static_cast<std::uint32_t>(pngs.size()), 2);
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pngs.size());
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        int size = sizes[i];
        out.push_back(size == 256 ? 0 : size);  // width; 0 stands for 256
        out.push_back(size == 256 ? 0 : size);  // height
        out.push_back(0);                       // no palette
        out.push_back(0);                       // reserved
        put_le(out, 1, 2);                      // colour planes
        put_le(out, 32, 2);                     // bits a pixel
        put_le(out, static_cast<std::uint32_t>(pngs[i].size()), 4);
        put_le(out, offset, 4);
        offset += static_cast<std::uint32_t>(pngs[i].size());
    }
    for (const auto& png : pngs) out.insert(out.end(), png.begin(), png.end());
    return out;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

Raster scale_up(const Raster& r, int size, int factor) {
    int big = size * factor;
    Raster out(static_cast<std::size_t>(big) * big * 4);
    for (int y = 0; y < big; ++y)
        for (int x = 0; x < big; ++x) put(out, big, x, y, pixel(r, size, x / factor, y / factor));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <icons-dir> [<preview-dir>]\n", argv[0]);
        return 2;
    }
    try {
        std::filesystem::path dir = argv[1];
        std::vector<Raster> rasters;
        std::vector<std::vector<std::uint8_t>> pngs;
        for (int size : sizes) {
            Raster r = draw(size);
            if (size == 16) settle_small(r);
            pngs.push_back(encode_png(r, size));
            rasters.push_back(std::move(r));
        }
        std::filesystem::create_directories(dir);
        write_file(dir / "icon.ico", encode_ico(pngs));
        write_file(dir / "icon.png", pngs.back());
        if (argc == 3) {
            std::filesystem::path preview = argv[2];
            std::filesystem::create_directories(preview);
            write_file(preview / "icon-16-x32.png",
                       encode_png(scale_up(rasters.front(), 16, 32), 512));
            write_file(preview / "icon-256-x2.png",
                       encode_png(scale_up(rasters.back(), 256, 2), 512));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
