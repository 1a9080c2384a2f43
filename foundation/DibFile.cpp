#include "foundation/DibFile.h"

namespace {

uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

}  // namespace

bool ParseDibFile(const uint8_t* data, size_t size, DibImage* out) {
    if (!data || !out || size < 14 + 40 || data[0] != 'B' || data[1] != 'M') return false;
    const uint32_t offset = U32(data + 10);
    const uint8_t* info = data + 14;
    const uint32_t headerSize = U32(info);
    if (headerSize < 40 || headerSize > size - 14) return false;
    const int32_t width = static_cast<int32_t>(U32(info + 4));
    const int32_t rawHeight = static_cast<int32_t>(U32(info + 8));
    const uint32_t planes = U16(info + 12), bits = U16(info + 14), compression = U32(info + 16);
    uint32_t colours = U32(info + 32);
    if (planes != 1 || compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    if (width <= 0 || width > kMaxDibSide || rawHeight == 0 || rawHeight < -kMaxDibSide || rawHeight > kMaxDibSide)
        return false;
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    // The palette follows the header.
    std::vector<uint32_t> palette;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        if (colours == 0) colours = most;
        if (colours > most) return false;
        const size_t at = 14 + size_t(headerSize);
        if (at + size_t(colours) * 4 > size) return false;
        for (uint32_t i = 0; i < colours; ++i) palette.push_back(U32(data + at + 4 * i) & 0x00FFFFFFu);
    }
    const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    if (offset > size || stride * size_t(height) > size - offset) return false;
    DibImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = data + offset + stride * size_t(topDown ? y : height - 1 - y);
        uint32_t* dest = image.pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            uint32_t px = 0;
            switch (bits) {
            case 32: px = U32(row + 4 * size_t(x)) & 0x00FFFFFFu; break;
            case 24: px = uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16; break;
            default: {
                const uint32_t perByte = 8 / bits;
                const uint32_t shift = 8 - bits * (1 + uint32_t(x) % perByte);
                const uint32_t index = (row[size_t(x) / perByte] >> shift) & ((1u << bits) - 1);
                if (index >= palette.size()) return false;
                px = palette[index];
            }
            }
            dest[x] = px;
        }
    }
    *out = std::move(image);
    return true;
}
