// A device-independent bitmap file (".bmp", ".dib") read into 32-bit pixels, top row first.
// 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, with bit-field masks (16 and 32 bits) or
// run-length encoded (8 and 4 bits), bottom-up or top-down, with a BITMAPINFOHEADER (or a later
// header of that layout); anything else, or a file cut short, is refused whole, and so is one
// whose stated size its data cannot fill (checked before anything is allocated).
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

// The largest picture accepted (each side, and in all: 128 MB of pixels).
constexpr int kMaxDibSide = 16384;
constexpr size_t kMaxDibPixels = size_t(1) << 25;
// The largest picture file a reader takes into memory to parse.
constexpr size_t kMaxPictureFileBytes = size_t(256) << 20;

bool ParseDibFile(const uint8_t* data, size_t size, DibImage* out);

// The bytes of a 24-bit bitmap file: "BM", the 54-byte headers (every field not named 0) and the
// rows as given, `stride` bytes each (a multiple of 4, at least width * 3) in the order a
// bottom-up DIB keeps them. Empty for a size or stride that does not add up.
std::vector<uint8_t> BuildBmp24File(int width, int height, const uint8_t* rows, size_t stride);
