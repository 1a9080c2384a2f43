// A device-independent bitmap file (".bmp", ".dib") read into 32-bit pixels, top row first.
// Uncompressed 1, 4, 8, 24 and 32 bits per pixel with a BITMAPINFOHEADER (or a later header of
// that layout); anything else, or a file cut short, is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct DibImage {
    int width = 0;
    int height = 0;
    // B, G, R, 0 per pixel, rows top-down.
    std::vector<uint32_t> pixels;
};

// The largest picture accepted (each side).
constexpr int kMaxDibSide = 16384;

bool ParseDibFile(const uint8_t* data, size_t size, DibImage* out);
