#pragma once
// Reads a PNG file back through cairo's own PNG reader, so a picture we wrote is checked by a
// decoder we did not write. Pixels come back as 0x00RRGGBB (alpha dropped).
#include <cairo/cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace talvotest {

struct PngPixels {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool ok() const { return width > 0 && height > 0; }
    // Windows COLORREF order (0x00BBGGRR), to compare with RGB() and GetSysColor.
    uint32_t colorref(int x, int y) const {
        const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
        return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
    }
};

inline PngPixels ReadPng(const std::string& path) {
    PngPixels out;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(s),
                                                          cairo_image_surface_get_height(s));
        cairo_t* cr = cairo_create(rgb);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(rgb);
        out.width = cairo_image_surface_get_width(rgb);
        out.height = cairo_image_surface_get_height(rgb);
        const int stride = cairo_image_surface_get_stride(rgb);
        const unsigned char* data = cairo_image_surface_get_data(rgb);
        out.pixels.resize(static_cast<size_t>(out.width) * out.height);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.pixels[static_cast<size_t>(y) * out.width + x] =
                    reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x] & 0xFFFFFF;
        cairo_surface_destroy(rgb);
    }
    cairo_surface_destroy(s);
    return out;
}

}  // namespace talvotest
