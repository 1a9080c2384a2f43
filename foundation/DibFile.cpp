#include "foundation/DibFile.h"

#include <cstring>

#include "foundation/NoCoverage.h"

namespace {

uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// One channel of a masked pixel brought to 0..255.
uint32_t Field(uint32_t value, uint32_t mask) {
    if (!mask) return 0;
    const int shift = __builtin_ctz(mask);
    const uint64_t most = mask >> shift;
    return static_cast<uint32_t>(((value & mask) >> shift) * 255 / most);
}

// Palette indexes of a run-length encoded picture, bottom row first, and the largest index a
// code put in it; FALSE when the codes run past the data or out of the picture.
bool DecodeRle(const uint8_t* p, size_t size, int width, int height, bool four, std::vector<uint8_t>* out,
               uint8_t* largest) {
    out->assign(size_t(width) * size_t(height), 0);
    *largest = 0;
    size_t at = 0;
    int x = 0, y = 0;
    auto put = [&](uint8_t index) {
        if (x < width && y < height) {
            (*out)[size_t(y) * size_t(width) + size_t(x)] = index;
            if (index > *largest) *largest = index;
        }
        ++x;
    };
    while (at + 2 <= size) {
        const uint8_t count = p[at], value = p[at + 1];
        at += 2;
        if (count) {
            for (int i = 0; i < count; ++i) put(four ? uint8_t(i & 1 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            return true;
        } else if (value == 2) {  // move right and up
            if (at + 2 > size) return false;
            x += p[at];
            y += p[at + 1];
            at += 2;
        } else {  // a literal run, padded to a word
            const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            if (at + bytes > size) return false;
            for (int i = 0; i < value; ++i)
                put(four ? uint8_t(i & 1 ? p[at + size_t(i) / 2] & 0x0F : p[at + size_t(i) / 2] >> 4) : p[at + size_t(i)]);
            at += (bytes + 1) & ~size_t(1);
        }
        if (y > height) return false;
    }
    // A picture without its end code keeps what its codes gave.
    return true;
}

// A row of palette indexes, each known to be in the palette, as pixels: a picture's area can be
// large for the few bytes of codes that describe it.
TALVO_NO_COVERAGE void ExpandIndexes(const uint8_t* indexes, const uint32_t* palette, uint32_t* dest, int count) {
    for (int x = 0; x < count; ++x) dest[x] = palette[indexes[x]];
}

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
    if (planes != 1) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    const bool rle = compression == kRle8 || compression == kRle4;
    if (compression != kRgb && !(compression == kRle8 && bits == 8) && !(compression == kRle4 && bits == 4) &&
        !(compression == kBitFields && (bits == 16 || bits == 32)))
        return false;
    if (width <= 0 || width > kMaxDibSide || rawHeight == 0 || rawHeight < -kMaxDibSide || rawHeight > kMaxDibSide)
        return false;
    const bool topDown = rawHeight < 0;
    if (topDown && rle) return false;
    const int height = topDown ? -rawHeight : rawHeight;
    if (size_t(width) * size_t(height) > kMaxDibPixels) return false;
    // Masks: after the 40-byte header (a later header holds them in the same place).
    uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    if (bits == 16) masks[0] = 0x7C00u, masks[1] = 0x03E0u, masks[2] = 0x001Fu;
    size_t tableAt = 14 + size_t(headerSize);
    // A file whose pixels start right after a 40-byte header has no room for the masks (some
    // writers leave them out): the defaults stand.
    if (compression == kBitFields && !(headerSize == 40 && offset < 14 + 40 + 12)) {
        if (14 + 40 + 12 > size) return false;
        for (int i = 0; i < 3; ++i) masks[i] = U32(info + 40 + 4 * i);
        if (headerSize == 40) tableAt += 12;
    }
    // The palette follows the header.
    std::vector<uint32_t> palette;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        if (colours == 0) colours = most;
        if (colours > most) return false;
        if (tableAt + size_t(colours) * 4 > size) return false;
        for (uint32_t i = 0; i < colours; ++i) palette.push_back(U32(data + tableAt + 4 * i) & 0x00FFFFFFu);
    }
    if (offset > size) return false;
    const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    std::vector<uint8_t> indexes;
    if (rle) {
        const uint32_t stored = U32(info + 20);
        const size_t available = size - offset;
        const size_t codes = stored && stored < available ? stored : available;
        // No code moves more than 255 rows up, so codes this few cannot reach a picture this tall:
        // its size is not what the file holds.
        if (size_t(height) > 1 + codes / 2 * 255) return false;
        uint8_t largest = 0;
        if (!DecodeRle(data + offset, codes, width, height, compression == kRle4, &indexes, &largest)) return false;
        // Places no code reached hold index 0, which every palette has.
        if (largest >= palette.size()) return false;
    } else if (stride * size_t(height) > size - offset) {
        return false;
    }
    DibImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const int stored = topDown ? y : height - 1 - y;
        uint32_t* dest = image.pixels.data() + size_t(y) * size_t(width);
        if (rle) {
            ExpandIndexes(indexes.data() + size_t(stored) * size_t(width), palette.data(), dest, width);
            continue;
        }
        const uint8_t* row = data + offset + stride * size_t(stored);
        for (int x = 0; x < width; ++x) {
            uint32_t px = 0;
            switch (bits) {
            case 32:
            case 16: {
                const uint32_t v = bits == 32 ? U32(row + 4 * size_t(x)) : U16(row + 2 * size_t(x));
                px = bits == 32 && compression == kRgb
                         ? v & 0x00FFFFFFu
                         : Field(v, masks[0]) << 16 | Field(v, masks[1]) << 8 | Field(v, masks[2]);
                break;
            }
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

std::vector<uint8_t> BuildBmp24File(int width, int height, const uint8_t* rows, size_t stride) {
    if (width < 1 || height < 1 || width > kMaxDibSide || height > kMaxDibSide || !rows || stride % 4 ||
        stride < size_t(width) * 3)
        return {};
    const size_t image = stride * size_t(height);
    std::vector<uint8_t> file(54 + image, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(54 + image));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    file[26] = 1;
    file[28] = 24;
    std::memcpy(file.data() + 54, rows, image);
    return file;
}
