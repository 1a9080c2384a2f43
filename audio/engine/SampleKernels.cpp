/*
 * Converts between integer PCM and doubles, and rearranges samples: interleaving, splitting, mono
 * and stereo, reversal, packing and widening. The entry points that take a bit count turn it into
 * a byte width and switch on it; a width without a case does nothing and reports nothing, so the
 * destination keeps its old contents. Work goes either to the cvt_avx2 or cvt_sse body, by a flag
 * set at program start, or to the small templates here, which move samples as unsigned words and
 * so carry float bits unchanged.
 */
#include "audio/engine/SampleKernels.h"

#include "audio/engine/ConvertBodySets.h"
#include "audio/engine/ProcessorInfo.h"

#include <cstdint>
#include <cstring>

namespace {

// Before this initialiser has run the flag reads false, which selects the cvt_sse bodies.
const bool kSkWide = UseAvx2Bodies();

#define TALVO_SK_PICK(name, ...)          \
    if (kSkWide)                          \
        cvt_avx2::name(__VA_ARGS__);      \
    else                                  \
        cvt_sse::name(__VA_ARGS__)

// Rounds up to whole bytes: 20 and 24 bits both give 3.
inline int Width(int bits) { return (bits + 7) / 8; }

template <typename T>
inline T Load(const void* p, int i) { return cvt::LoadAt<T>(p, size_t(i)); }

template <typename T>
inline void Store(void* p, int i, T v) { cvt::StoreAt<T>(p, size_t(i), v); }

// The 5.147 layout: one channel is count samples one stride apart.
inline cvt::Layout StrideLayout(int channels) {
    // Unlike cvt::PairLayout, this does not look at the stride: one channel at a stride of 4 puts
    // 16-bit samples at bytes 0, 4, 8 rather than side by side.
    return channels == 1 ? cvt::Layout::StridedMono : cvt::Layout::Pairwise;
}

template <typename T>
void InterleaveT(void* dst, const void* left, const void* right, int frames) {
    // dst must not overlap left or right: frame 0 already writes slot 1, which an overlapping
    // source would still need for frame 1.
    for (int f = 0; f < frames; ++f) {
        Store<T>(dst, 2 * f, Load<T>(left, f));
        Store<T>(dst, 2 * f + 1, Load<T>(right, f));
    }
}

template <typename T>
void DeinterleaveT(const void* src, void* left, void* right, int frames) {
    // left may start where src does, since slot f is written only after slot 2 * f has been read;
    // right needs memory of its own.
    for (int f = 0; f < frames; ++f) {
        Store<T>(left, f, Load<T>(src, 2 * f));
        Store<T>(right, f, Load<T>(src, 2 * f + 1));
    }
}

template <typename T>
void StereoToLeftT(void* buffer, int frames) {
    // Works in place because the write position never passes the read position: frame 3 reads slot
    // 6 and writes slot 3. The slots from frames onward keep leftover data.
    for (int f = 0; f < frames; ++f) Store<T>(buffer, f, Load<T>(buffer, 2 * f));
}

}  // namespace

void U8ToDouble(double* dst, const void* src, int count, double scale) {
    TALVO_SK_PICK(UInt8ToDouble, dst, src, count, scale);
}

void I16ToDouble(double* dst, const void* src, int count, double scale) {
    TALVO_SK_PICK(Int16ToDouble, dst, src, count, scale);
}

void I24ToDouble(double* dst, const void* src, int count, double scale) {
    TALVO_SK_PICK(Int24ToDouble, dst, src, count, scale);
}

void I32ToDouble(double* dst, const void* src, int count, double scale) {
    TALVO_SK_PICK(Int32ToDouble, dst, src, count, scale);
}

void I32AddToDouble(double* dst, const void* src, int count, double scale) {
    TALVO_SK_PICK(AddInt32ToDouble, dst, src, count, scale);
}

void DoubleToI16(void* dst, const double* src, int count, double scale) {
    TALVO_SK_PICK(DoubleToInt16WrapTrunc, dst, src, count, scale);
}

void DoubleToI24(void* dst, const double* src, int count, double scale) {
    TALVO_SK_PICK(DoubleToInt24WrapTrunc, dst, src, count, scale);
}

void DoubleToI32(void* dst, const double* src, int count, double scale) {
    TALVO_SK_PICK(DoubleToInt32WrapTrunc, dst, src, count, scale);
}

void DoubleToI16Clip(void* dst, const double* src, int count, double scale, int channels, int stride) {
    // Clearing the low bit keeps the stride a whole number of 16-bit samples: 13 becomes 12.
    TALVO_SK_PICK(DoubleToInt16Trunc, dst, src, count, scale, StrideLayout(channels), stride & ~1);
}

void DoubleToI24Clip(void* dst, const double* src, int count, double scale, int channels, int stride) {
    // Passed on unmasked, because a packed 3-byte sample can start at any byte.
    TALVO_SK_PICK(DoubleToInt24Trunc, dst, src, count, scale, StrideLayout(channels), stride);
}

void DoubleToI32Clip24(void* dst, const double* src, int count, double scale, int channels, int stride) {
    // The slots are 4 bytes wide, so the stride is rounded down to a multiple of 4: 14 becomes 12.
    TALVO_SK_PICK(DoubleToInt24In32Trunc, dst, src, count, scale, StrideLayout(channels), stride & ~3);
}

void ConvertDoubleToInt16(void* dst, const double* src, int count, double scale, int channels, int stride) {
    // Here the layout comes from PairLayout, so a stereo stride of 4 counts as contiguous, which
    // DoubleToI16Clip does not ask about.
    TALVO_SK_PICK(DoubleToInt16, dst, src, count, scale, cvt::PairLayout(channels, stride, 2), stride);
}

void InterleaveStereo(int bits, void* dst, const void* left, const void* right, int frames) {
    switch (Width(bits)) {
    case 2:
        // One 32-bit word per frame: right in the high half, left in the low half.
        for (int f = 0; f < frames; ++f) {
            // The cast comes before the shift so that a right sample with its top bit set does not
            // overflow int. Left 0x1111 and right 0x2222 give 0x22221111, which little-endian
            // memory holds left first.
            uint32_t w = (uint32_t(Load<uint16_t>(right, f)) << 16) | Load<uint16_t>(left, f);
            Store<uint32_t>(dst, f, w);
        }
        break;
    case 4: InterleaveT<uint32_t>(dst, left, right, frames); break;
    case 8: InterleaveT<uint64_t>(dst, left, right, frames); break;
    default: break;
    }
}

void DeinterleaveStereo(int bits, const void* src, void* left, void* right, int frames) {
    switch (Width(bits)) {
    case 2: DeinterleaveT<uint16_t>(src, left, right, frames); break;
    case 3: TALVO_SK_PICK(Deinterleave24, src, left, right, frames); break;
    case 4: DeinterleaveT<uint32_t>(src, left, right, frames); break;
    case 8: DeinterleaveT<uint64_t>(src, left, right, frames); break;
    default: break;
    }
}

void InterleavePlanar(int bits, void* dst, const void* src, int frames) {
    int w = Width(bits);
    if (w != 2 && w != 4 && w != 8) return;
    // The right plane follows the left without a gap: 480 frames of 32 bits put it at byte 1920.
    const BYTE* right = static_cast<const BYTE*>(src) + size_t(frames) * w;
    switch (w) {
    case 2: InterleaveT<uint16_t>(dst, src, right, frames); break;
    case 4: InterleaveT<uint32_t>(dst, src, right, frames); break;
    case 8: InterleaveT<uint64_t>(dst, src, right, frames); break;
    }
}

// planeStride is the distance between the planes in samples, not bytes, and may exceed frames; the
// gap is not written.
void DeinterleavePlanar(int bits, const void* src, void* dst, int frames, int planeStride) {
    BYTE* left = static_cast<BYTE*>(dst);
    switch (Width(bits)) {
    case 2: DeinterleaveT<uint16_t>(src, left, left + size_t(planeStride) * 2, frames); break;
    // Packed 24-bit planes are still spaced by 4 bytes a sample: at a planeStride of 480 the right
    // plane starts at byte 1920, though 480 packed samples end at 1440.
    case 3: TALVO_SK_PICK(Deinterleave24, src, left, left + size_t(planeStride) * 4, frames); break;
    case 4: DeinterleaveT<uint32_t>(src, left, left + size_t(planeStride) * 4, frames); break;
    case 8: DeinterleaveT<uint64_t>(src, left, left + size_t(planeStride) * 8, frames); break;
    default: break;
    }
}

void Deinterleave24In32ToPacked(const void* src, void* dst, int frames, int planeStride) {
    BYTE* left = static_cast<BYTE*>(dst);
    // Uses the same 4-byte plane spacing as the 24-bit case of DeinterleavePlanar.
    TALVO_SK_PICK(Deinterleave24In32ToPacked, src, left, left + size_t(planeStride) * 4, frames);
}

void Pack32To24(void* dst, const void* src, int count, int shift) {
    TALVO_SK_PICK(Pack32To24, dst, src, count, shift);
}

// Takes the source before the destination, the reverse of MonoToStereo; with two void pointers the
// compiler may not notice a swap.
void MixStereoToMono(int bits, const void* src, void* dst, int frames) {
    switch (Width(bits)) {
    case 2: TALVO_SK_PICK(MixStereoToMono16, src, dst, frames); break;
    case 3: TALVO_SK_PICK(MixStereoToMono24, src, dst, frames); break;
    case 4: TALVO_SK_PICK(MixStereoToMono32, src, dst, frames); break;
    default: break;
    }
}

void MonoToStereo(int bits, void* dst, const void* src, int frames) {
    switch (Width(bits)) {
    case 2: TALVO_SK_PICK(MonoToStereo16, dst, src, frames); break;
    case 3: TALVO_SK_PICK(MonoToStereo24, dst, src, frames); break;
    case 4: TALVO_SK_PICK(MonoToStereo32, dst, src, frames); break;
    default: break;
    }
}

// 24-bit buffers have no case and stay stereo.
void StereoToLeft(int bits, void* buffer, int frames) {
    switch (Width(bits)) {
    case 2: TALVO_SK_PICK(StereoToLeft16, buffer, frames); break;
    case 4: TALVO_SK_PICK(StereoToLeft32, buffer, frames); break;
    case 8: StereoToLeftT<uint64_t>(buffer, frames); break;
    default: break;
    }
}

void ReverseSamples(int bits, void* dst, const void* src, int count) {
    BYTE* out = static_cast<BYTE*>(dst);
    const BYTE* in = static_cast<const BYTE*>(src);
    switch (Width(bits)) {
    case 2: cvt::ReverseUnits<2>(out, in, count); break;
    case 3: TALVO_SK_PICK(Reverse24, out, in, count); break;
    case 4: cvt::ReverseUnits<4>(out, in, count); break;
    // 48 bits is one stereo frame of packed 24-bit samples, moved as a unit so that left and right
    // keep their order; count is then in frames.
    case 6: TALVO_SK_PICK(Reverse48, out, in, count); break;
    case 8: cvt::ReverseUnits<8>(out, in, count); break;
    default: break;
    }
}

// The buffer must already have room for count samples at the target width: 480 samples grow from
// 960 bytes to 1440 or 1920.
void Widen16InPlace(int targetBits, void* buffer, int count) {
    switch (Width(targetBits)) {
    case 3: TALVO_SK_PICK(Widen16To24InPlace, buffer, count); break;
    case 4: TALVO_SK_PICK(Widen16To32InPlace, buffer, count); break;
    default: break;
    }
}

void Widen24To32InPlace(void* buffer, int count) {
    TALVO_SK_PICK(Widen24To32InPlace, buffer, count);
}

float SevenBitToUnit(int v) {
    // Two divisors make both the centre and the top exact: 64 gives 0.5 and 127 gives 1.0. The
    // step from 64 to 65 is therefore a little larger, 0.5 to about 0.512. Values outside 0 to 127
    // are not clamped.
    return v <= 64 ? float(v) / 128.0f : float(v) / 127.0f;
}
