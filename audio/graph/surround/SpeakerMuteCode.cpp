#include "audio/graph/surround/SpeakerMuteCode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

double PackCodeInDouble(DWORD code) { return static_cast<double>(code & 0xFFFF); }

DWORD UnpackCodeFromDouble(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // The old form: only bits 16..47 may be set, which makes a positive subnormal number.
    if (bits != 0 && (bits & ~0x0000FFFFFFFF0000ull) == 0) return static_cast<DWORD>((bits >> 16) & 0xFFFF);
    if (!(value > 0.0)) return 0;  // also NaN
    if (value >= 65535.0) return 0xFFFF;
    return static_cast<DWORD>(std::lround(value));
}

DWORD SpeakerCodeOfParamValue(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    if (bits != 0 && (bits & ~0x0000FFFFFFFF0000ull) == 0) return UnpackCodeFromDouble(value);
    if (!(value > 0.0)) return 0;  // also NaN
    return UnpackCodeFromDouble(std::min(value, 1.0) * 65535.0);
}
