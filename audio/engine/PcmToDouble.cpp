/*
 * Widens samples to double, one case per bit depth, reading the multi-byte ones through memcpy or
 * single bytes so the source needs no alignment.
 */
#include "audio/engine/PcmToDouble.h"

#include <cstdint>
#include <cstring>

bool ConvertPcmToDouble(double* dst, const void* src, int count, WORD bits, bool isFloat) {
    const auto* p = static_cast<const BYTE*>(src);
    switch (bits) {
    case 64:
        // A negative count would become a huge size_t; the loops below simply do not run for one.
        if (count > 0) std::memcpy(dst, p, size_t(count) * 8);
        return true;
    case 32:
        for (int k = 0; k < count; ++k) {
            if (isFloat) {
                float f;
                std::memcpy(&f, p + 4 * k, 4);
                dst[k] = f;
            } else {
                int32_t v;
                std::memcpy(&v, p + 4 * k, 4);
                dst[k] = double(v) * (1.0 / 2147483648.0);
            }
        }
        return true;
    case 24:
        for (int k = 0; k < count; ++k) {
            const BYTE* s = p + 3 * k;
            // The three bytes fill the top of the word, so the shift back down extends the sign:
            // 00 00 80 becomes -8388608 and gives -1.0.
            int32_t v = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8;
            dst[k] = double(v) * (1.0 / 8388608.0);
        }
        return true;
    case 16:
        for (int k = 0; k < count; ++k) {
            int16_t v;
            std::memcpy(&v, p + 2 * k, 2);
            dst[k] = double(v) * (1.0 / 32768.0);
        }
        return true;
    case 8:
        for (int k = 0; k < count; ++k) dst[k] = (double(p[k]) - 128.0) / 128.0;
        return true;
    case 4:
        for (int k = 0; k < count; ++k) {
            BYTE b = p[k >> 1];
            // Byte 0xF0 gives 0 first, then 15: -1.0 and 0.875.
            int v = (k & 1) ? (b >> 4) : (b & 0x0F);
            dst[k] = (double(v) - 8.0) / 8.0;
        }
        return true;
    default:
        return false;
    }
}
