/*
 * Mixes blocks of samples with left and right gains into float or double buffers, storing or
 * adding, and converts whole sample buffers in place. MixParams::Mix settles silence and plain
 * copies itself; otherwise it converts a source the kernels cannot read directly, picks a kernel
 * by format and runs it. The vector path is for constant gains on 16-byte aligned buffers and
 * declines by returning false. SplitRamp cuts a gain change into a ramped head and a constant
 * rest, each a record to be mixed. ConvertSampleBuffer reuses the same kernels with source and
 * destination in one buffer.
 */
#include "audio/engine/MixKernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "audio/engine/BlockKernels.h"
#include "audio/engine/ConvertBodies.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/MixKernelBodies.h"
#include "audio/engine/ProcessorInfo.h"
#include "audio/engine/SampleConverters.h"
#include "audio/engine/SampleKernels.h"
#include "audio/engine/Silence.h"

namespace {

// ---- Vector bodies: those of BlockKernels, taken on aligned buffers ----------------------

// The vector unit each family needs (SSE for floats, SSE2 for doubles), as the processor reports
// it; asked once.
template <typename D>
bool MixVectorUnitPresent() {
    // One static per instantiation, so the float and double families ask separately; its
    // initialisation is thread-safe.
    static const bool present = QueryProcessorInfo(std::is_same_v<D, float> ? 28 : 30) != 0;
    return present;
}

// Declared without a body, so a mix type other than float or double fails to compile in TryVector.
template <typename D>
struct BlockOps;

template <>
struct BlockOps<float> {
    static constexpr auto Scale = &ScaleFloatSse;
    static constexpr auto Add = &AddFloatSse;
    static constexpr auto AddScaled = &AddScaledFloatSse;
    static constexpr auto ScaleStereo = &ScaleStereoFloatSse;
    static constexpr auto AddScaledStereo = &AddScaledStereoFloatSse;
    static constexpr auto Pan = &PanMonoToStereoFloatSse;
    static constexpr auto AddPan = &AddPanMonoToStereoFloatSse;
};

template <>
struct BlockOps<double> {
    static constexpr auto Scale = &ScaleDoubleSse2;
    static constexpr auto Add = &AddDoubleSse2;
    static constexpr auto AddScaled = &AddScaledDoubleSse2;
    static constexpr auto ScaleStereo = &ScaleStereoDoubleSse2;
    static constexpr auto AddScaledStereo = &AddScaledStereoDoubleSse2;
    static constexpr auto Pan = &PanMonoToStereoDoubleSse2;
    static constexpr auto AddPan = &AddPanMonoToStereoDoubleSse2;
};

template <typename D>
bool VectorMixingEnabled(const MixParams& p) {
    // A record without a switch counts as switched on. The relaxed load is enough because the flag
    // only chooses between two code paths.
    return (!p.vectorMixing || p.vectorMixing->load(std::memory_order_relaxed)) && MixVectorUnitPresent<D>();
}

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

}  // namespace

namespace mix_vector {

// Runs the block kernel of the operation on aligned buffers; false when the plain body must.
template <typename D, int kSrcCh, int kDstCh, bool kStore>
bool TryVector(MixParams* p) {
    if (!Aligned16(p->source) || !Aligned16(p->destination)) return false;
    // Storing mono as stereo in place writes two samples for each one read, so a forward pass
    // would destroy unread input: frame 1 writes samples 2 and 3 before frame 2 reads sample 2.
    if (kSrcCh == 1 && kDstCh == 2 && kStore && p->source == p->destination) return false;
    if (!VectorMixingEnabled<D>(*p)) return false;
    using Ops = BlockOps<D>;
    D* dst = static_cast<D*>(p->destination);
    const D* src = static_cast<const D*>(p->source);
    int n = int(p->frameCount);
    D gl = D(p->leftGain), gr = D(p->rightGain);
    if constexpr (kSrcCh == 1 && kDstCh == 1) {
        // Mono to mono has one gain to apply, so only leftGain counts here and rightGain is
        // ignored.
        if (kStore) Ops::Scale(dst, src, gl, n);
        else if (p->leftGain == 1.0) Ops::Add(dst, src, n);
        else Ops::AddScaled(dst, src, gl, n);
    } else if constexpr (kSrcCh == 1) {
        if (kStore) Ops::Pan(dst, src, gl, gr, n);
        else Ops::AddPan(dst, src, gl, gr, n);
    } else {
        // These kernels take a count of samples, hence 2 * n, while the pan kernels above take
        // frames.
        if (kStore) Ops::ScaleStereo(dst, src, gl, gr, 2 * n);
        else if (p->leftGain == 1.0 && p->rightGain == 1.0) Ops::Add(dst, src, 2 * n);
        else Ops::AddScaledStereo(dst, src, gl, gr, 2 * n);
    }
    return true;
}


// The template body is visible only in this source, so each combination other sources link against
// must be instantiated here. Stereo to mono is not among them; a new combination needs its own
// line.
#define TALVO_MIX_VECTOR(D)                             \
    template bool TryVector<D, 1, 1, false>(MixParams*); \
    template bool TryVector<D, 1, 1, true>(MixParams*);  \
    template bool TryVector<D, 1, 2, false>(MixParams*); \
    template bool TryVector<D, 1, 2, true>(MixParams*);  \
    template bool TryVector<D, 2, 2, false>(MixParams*); \
    template bool TryVector<D, 2, 2, true>(MixParams*);
TALVO_MIX_VECTOR(float)
TALVO_MIX_VECTOR(double)
#undef TALVO_MIX_VECTOR

}  // namespace mix_vector

namespace {

// The set of plain bodies for this processor, chosen once.
MixKernel Pick(bool doubles, int sourceBits, int wideBits, int sourceChannels, int destinationChannels, BOOL store,
               BOOL ramp) {
    // Tested first because the 24-bit tables have no channel bits: the channel counts are ignored.
    // Mix gets here with 24 bits only for mono to mono, since NeedsConversion sends the other
    // layouts through a conversion.
    if (sourceBits == 24) {
        const int i = (store ? 2 : 0) + (ramp ? 1 : 0);
        if (doubles) return UseAvx2Bodies() ? mix_avx2::kDoubleTable24[i] : mix_sse::kDoubleTable24[i];
        return UseAvx2Bodies() ? mix_avx2::kFloatTable24[i] : mix_sse::kFloatTable24[i];
    }
    // The weights must match the table layout. Storing 16-bit stereo to mono with a ramp gives 16
    // + 8 + 1 = 25; adding mono floats to stereo floats at constant gain gives 4 + 2 = 6.
    int index = (store ? 16 : 0) + (sourceChannels == 2 ? 8 : 0) + (sourceBits == wideBits ? 4 : 0) +
                (destinationChannels == 2 ? 2 : 0) + (ramp ? 1 : 0);
    if (doubles) return UseAvx2Bodies() ? mix_avx2::kDoubleTable[index] : mix_sse::kDoubleTable[index];
    return UseAvx2Bodies() ? mix_avx2::kFloatTable[index] : mix_sse::kFloatTable[index];
}

// Anything but 64 means the float family, including 0.
int ResolveMixBits(int mixBits) { return mixBits == 64 ? 64 : 32; }

// Widening a float source must not overwrite what it still has to read when the buffer is the
// source itself: from the last sample back. Apart, forwards (which the compiler widens).
void FloatsToDoubles(double* dst, const float* src, size_t count) {
    const uintptr_t d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
    // True when the two byte ranges do not touch: one starts at or after the other's end. The
    // ranges differ in length, 4 bytes a sample for the source and 8 for the destination.
    if (d >= s + count * sizeof(float) || s >= d + count * sizeof(double)) {
        for (size_t i = 0; i < count; ++i) dst[i] = double(src[i]);
        return;
    }
    // With both at the same address, sample i is written to bytes 8i to 8i + 7 while the unread
    // floats end at byte 4i, so nothing is lost. Writing sample 1 touches bytes 8 to 15; float 0
    // is still in bytes 0 to 3.
    for (size_t i = count; i-- > 0;) {
        float v;
        // Copied bytewise because the same memory may already hold doubles, and reading it through
        // a float pointer would break the aliasing rules.
        std::memcpy(&v, src + i, sizeof v);
        dst[i] = double(v);
    }
}

void DoublesToFloats(float* dst, const double* src, size_t count) {
    // Narrowing in place can run forwards: sample i is written to bytes 4i to 4i + 3, never past
    // the double just read.
    for (size_t i = 0; i < count; ++i) {
        double v;
        std::memcpy(&v, src + i, sizeof v);
        dst[i] = float(v);
    }
}

// Converts count source samples of the given width to the mix type at gain 1.
void ConvertSource(void* dst, const void* src, size_t count, DWORD width, int mixBits) {
    // Covers just the widths for which NeedsConversion returns true; any other width leaves dst
    // unwritten, so the two functions must change together.
    if (mixBits == 64) {
        double* out = static_cast<double*>(dst);
        if (width == 4) FloatsToDoubles(out, static_cast<const float*>(src), count);
        else if (width == 3) ConvertInt24ToDouble(out, src, int(count), 1.0);
    } else {
        float* out = static_cast<float*>(dst);
        if (width == 8) DoublesToFloats(out, static_cast<const double*>(src), count);
        else if (width == 3) ConvertInt24ToFloat(out, src, int(count), 1.0);
    }
}

// The conversion a source needs before a kernel can read it.
bool NeedsConversion(const MixParams& p, int mixBits) {
    if (mixBits == 64 && p.sourceSampleWidth == 4) return true;
    // The float family reads any width but its own and 3 as 16-bit integers.
    if (mixBits == 32 && p.sourceSampleWidth == 8) return true;
    // Mono to mono at 24 bits is left alone because the 24-bit tables read it directly.
    return p.sourceSampleWidth == 3 && (p.sourceChannels != 1 || p.destinationChannels != 1);
}

// Without a temporary buffer: a piece of the source at a time through a buffer on the stack,
// the gains carried from piece to piece.
void MixInPieces(MixParams* p, MixKernel kernel, int mixBits) {
    alignas(16) BYTE piece[4096];
    const DWORD mixBytes = DWORD(mixBits / 8);
    const DWORD channels = std::max<DWORD>(p->sourceChannels, 1);
    // Stereo doubles give 4096 / 16 = 256 frames a piece, mono floats 1024. The channel count was
    // raised to at least 1 above to keep this from dividing by zero.
    const DWORD framesPerPiece = DWORD(sizeof piece) / (mixBytes * channels);
    MixParams part = *p;
    part.source = piece;
    // The kernel sees converted samples, so the width must be the mix width; Mix picks the kernel
    // to match.
    part.sourceSampleWidth = mixBytes;
    const BYTE* src = static_cast<const BYTE*>(p->source);
    BYTE* dst = static_cast<BYTE*>(p->destination);
    const size_t dstFrameBytes = size_t(p->destinationChannels) * mixBytes;
    for (DWORD done = 0; done < p->frameCount;) {
        DWORD n = std::min(framesPerPiece, p->frameCount - done);
        ConvertSource(piece, src + size_t(done) * p->sourceSampleWidth * channels, size_t(n) * channels,
                      p->sourceSampleWidth, mixBits);
        part.destination = dst + size_t(done) * dstFrameBytes;
        part.frameCount = n;
        kernel(&part);
        // A curved ramp changes its increment by one step per frame, so the next piece starts n
        // steps on. With increment 0.001, step 0.00001 and 256 frames, it goes on at 0.00356.
        part.leftIncrement += double(n) * part.leftIncrementStep;
        part.rightIncrement += double(n) * part.rightIncrementStep;
        done += n;
    }
    // Only the reached gains go back to the record; its pointers, frame count and increments stay
    // as they were.
    p->leftGain = part.leftGain;
    p->rightGain = part.rightGain;
}

}  // namespace

MixKernel PickFloatMixKernel(int sourceBits, int sourceChannels, int destinationChannels, BOOL store, BOOL ramp) {
    return Pick(false, sourceBits, 32, sourceChannels, destinationChannels, store, ramp);
}

MixKernel PickDoubleMixKernel(int sourceBits, int sourceChannels, int destinationChannels, BOOL store, BOOL ramp) {
    return Pick(true, sourceBits, 64, sourceChannels, destinationChannels, store, ramp);
}

MixKernel PickMixKernel(int sourceBits, int sourceChannels, int destinationChannels, BOOL store, BOOL ramp,
                        int mixBits) {
    if (ResolveMixBits(mixBits) == 64)
        return PickDoubleMixKernel(sourceBits, sourceChannels, destinationChannels, store, ramp);
    return PickFloatMixKernel(sourceBits, sourceChannels, destinationChannels, store, ramp);
}

void MixParams::Mix(BOOL accumulate, void* temporary, int mixBits) {
    mixBits = ResolveMixBits(mixBits);
    const DWORD mixBytes = DWORD(mixBits / 8);
    if (frameCount == 0) return;
    const bool ramp = IsRamp();
    // Zero gains add nothing, so adding leaves the destination alone, while storing must still
    // write silence. A ramp starting from zero is not silent and goes on to a kernel.
    if (leftGain == 0.0 && rightGain == 0.0 && !ramp) {
        if (!accumulate)
            FillSilenceBuffer(mixWidth, destination, int(destinationChannels * frameCount * mixBytes), mixBits);
        return;
    }
    if (IsPlainCopy(accumulate, mixBytes)) {
        // memmove, since source and destination may overlap.
        if (source != destination) std::memmove(destination, source, size_t(sourceChannels) * frameCount * mixBytes);
        return;
    }
    bool inPieces = false;
    if (NeedsConversion(*this, mixBits)) {
        if (temporary) {
            // The temporary must hold every source sample at mix width: 480 stereo frames in
            // double need 7680 bytes. The record still points at this converted copy after the
            // call.
            ConvertSource(temporary, source, size_t(sourceChannels) * frameCount, sourceSampleWidth, mixBits);
            source = temporary;
            sourceSampleWidth = mixBytes;
        } else {
            inPieces = true;
        }
    }
    // In pieces the kernel reads mix-width samples although the record still names the source's
    // own width.
    const int kernelBits = inPieces ? mixBits : int(sourceSampleWidth * 8);
    MixKernel kernel = PickMixKernel(kernelBits, int(sourceChannels), int(destinationChannels), !accumulate, ramp, mixBits);
    // The fold of two channels into one is 3 dB down. The record's own gains come back exactly
    // where nothing ramps, the reached gains scaled back up where it does.
    const bool fold = sourceChannels == 2 && destinationChannels == 1;
    const MixParams saved = *this;
    if (fold) ScaleGains(0.7071067811865476);
    if (inPieces) MixInPieces(this, kernel, mixBits);
    else kernel(this);
    if (fold) {
        // Undoes the 3 dB in the reached gains, so that a ramp can go on from the caller's own
        // scale: a gain reached as 0.35355 comes back as 0.5.
        double l = leftGain * 1.4142135623730951, r = rightGain * 1.4142135623730951;
        leftGain = ramp ? l : saved.leftGain;
        rightGain = ramp ? r : saved.rightGain;
        leftIncrement = saved.leftIncrement;
        rightIncrement = saved.rightIncrement;
        leftIncrementStep = saved.leftIncrementStep;
        rightIncrementStep = saved.rightIncrementStep;
    }
}

// Moves the first n frames into out as a linear ramp from the previous gains to the current ones,
// and leaves this record the rest at constant gain. Returns n, or 0 with an empty out and this
// record unchanged. The setting is microseconds per decibel: from 1.0 to 0.1 is 20 dB, so at 1000
// and 48000 Hz the ramp takes 960 frames, with an increment of -0.0009375.
DWORD MixParams::SplitRamp(MixParams* out, LONG dezipperUsec, double previousLeft, double previousRight,
                           DWORD sampleRate) {
    *out = *this;
    out->frameCount = 0;
    if (IsRamp()) return 0;
    const double eps = 1.1920928955078125e-7;
    if (std::fabs(leftGain - previousLeft) <= eps && std::fabs(rightGain - previousRight) <= eps) return 0;
    // The lower bound keeps the ratio finite when a gain is zero. From 0 to 1 counts as about 138
    // dB, not as an endless ramp.
    auto floor = [eps](double g) { return std::max(std::fabs(g), eps); };
    auto ratio = [](double a, double b) { return a > b ? a / b : b / a; };
    double r = std::max(ratio(floor(previousLeft), floor(leftGain)), ratio(floor(previousRight), floor(rightGain)));
    double frames = std::fabs(std::log10(r) * double(sampleRate) * double(dezipperUsec) * 1e-6) * 20.0;
    // NaN gains or a huge setting must not turn into an undefined conversion.
    if (!(frames >= 1.0)) return 0;
    // A block shorter than the ramp gets a steeper one, because the increments below divide by n:
    // the target is reached by its end, and this record is left with no frames.
    DWORD n = frames >= double(frameCount) ? frameCount : DWORD(frames);
    if (n == 0) return 0;
    out->leftGain = previousLeft;
    out->rightGain = previousRight;
    out->leftIncrement = (leftGain - previousLeft) / double(n);
    out->rightIncrement = (rightGain - previousRight) / double(n);
    out->leftIncrementStep = 0.0;
    out->rightIncrementStep = 0.0;
    out->frameCount = n;
    // The two pointers move by different sizes: the source by its own sample width, the
    // destination by the mix width.
    source = static_cast<const BYTE*>(source) + size_t(sourceSampleWidth) * sourceChannels * n;
    destination = static_cast<BYTE*>(destination) + size_t(destinationChannels) * n * MixSampleBytes(mixWidth);
    frameCount -= n;
    return n;
}

BOOL MixParams::IsPlainCopy(BOOL accumulate, DWORD mixSampleBytes) const {
    if (accumulate) return FALSE;
    if (!multichannel && IsRamp()) return FALSE;
    return leftGain == 1.0 && rightGain == 1.0 && sourceSampleWidth == mixSampleBytes &&
           sourceChannels == destinationChannels;
}

void MixParams::ScaleGains(double factor) {
    leftGain *= factor;
    rightGain *= factor;
    leftIncrement *= factor;
    rightIncrement *= factor;
    leftIncrementStep *= factor;
    rightIncrementStep *= factor;
}

// Clears buffers, gains and flags but leaves the format fields (widths and channel counts) and the
// vectorMixing switch as they are, so a reused record keeps its format.
void MixParams::Reset() {
    destination = nullptr;
    source = nullptr;
    frameCount = 0;
    leftGain = rightGain = leftIncrement = rightIncrement = leftIncrementStep = rightIncrementStep = 0.0;
    multichannel = FALSE;
    unity = FALSE;
    std::fill(std::begin(speakerGains), std::end(speakerGains), 0.0);
}

BOOL MixParams::IsUnityGain() const { return leftGain == 1.0 && rightGain == 1.0 && !IsRamp(); }

BOOL MixParams::IsSilent() const {
    // A multichannel record is judged by its speaker gains alone; the left and right gains and the
    // ramp do not count.
    if (multichannel) return std::all_of(std::begin(speakerGains), std::end(speakerGains), [](double g) { return g == 0.0; });
    return leftGain == 0.0 && rightGain == 0.0 && !IsRamp();
}

BOOL MixParams::CanPassThrough() const {
    // Relies on the stored unity flag, not on the current gains; Reset clears it, so a fresh
    // record does not pass through.
    return !multichannel && unity && sourceChannels == destinationChannels && sourceSampleWidth == MixSampleBytes(mixWidth);
}

// ---- Whole samples ---------------------------------------------------------------------------

namespace {

void RunInPlace(MixKernel kernel, BYTE* buffer, DWORD frames, double gain, DWORD sourceChannels,
                DWORD destinationChannels, DWORD width) {
    // Zeroed increments mean no ramp, and a null vectorMixing counts as switched on.
    MixParams p = {};
    p.destination = buffer;
    p.source = buffer;
    p.frameCount = frames;
    p.leftGain = p.rightGain = gain;
    p.sourceSampleWidth = width;
    p.sourceChannels = sourceChannels;
    p.destinationChannels = destinationChannels;
    kernel(&p);
}

}  // namespace

HRESULT ConvertSampleBuffer(IMixSampleBuffers* sample, int sourceChannels, int destinationChannels, int sourceBits,
                            int destinationBits) {
    if (!sample || (sourceChannels == destinationChannels && sourceBits == destinationBits)) return S_OK;
    // Bits round up to whole bytes, so 20-bit samples are handled as 3 bytes.
    const int sb = (sourceBits + 7) / 8, db = (destinationBits + 7) / 8;
    // What the loops below cannot do is refused before anything changes: the length and width
    // fields must never describe data that was not converted.
    const bool channelsOk = (sourceChannels == 1 || sourceChannels == 2) && (destinationChannels == 1 || destinationChannels == 2);
    // Same byte width, or float to double and back; integer samples are not converted to another
    // width.
    const bool widthOk = sb == db || (sb == 4 && db == 8) || (sb == 8 && db == 4);
    // A channel change needs 16, 24, 32 or 64-bit samples; 8-bit ones can only keep their channel
    // count.
    const bool channelWidthOk = sourceChannels == destinationChannels || (db >= 2 && db <= 4) || db == 8;
    if (!channelsOk || !widthOk || !channelWidthOk || sb <= 0) return EngineFail(E_INVALIDARG);
    const LONG length = sample->GetActualDataLength();
    if (length < 0) return EngineFail(E_INVALIDARG);
    // A trailing partial frame is dropped: 10 bytes of 16-bit stereo are 2 frames, and the new
    // length counts only those.
    const DWORD frames = DWORD(length) / DWORD(sb * sourceChannels);
    // Width is converted before channels, so the buffer must hold the larger state in between.
    // 1000 frames from stereo float to mono double pass through 16000 bytes though the result is
    // 8000. The product is 64-bit so that it cannot wrap.
    const uint64_t widest = uint64_t(frames) * db * std::max(sourceChannels, destinationChannels);
    if (widest > uint64_t(std::max<LONG>(sample->GetSize(), 0))) return EngineFail(E_INVALIDARG);

    if (!sample->IsSilent()) {
        BYTE* buffers[5] = {};
        BOOL deferred[5] = {};
        LONG count = 5;
        if (FAILED(sample->GetBuffers(buffers, &count, deferred))) count = 0;
        for (LONG k = 0; k < std::min<LONG>(count, 5); ++k) {
            BYTE* b = buffers[k];
            if (!b || deferred[k]) continue;
            const size_t samples = size_t(frames) * sourceChannels;
            if (sb == 4 && db == 8) FloatsToDoubles(reinterpret_cast<double*>(b), reinterpret_cast<const float*>(b), samples);
            else if (sb == 8 && db == 4) DoublesToFloats(reinterpret_cast<float*>(b), reinterpret_cast<const double*>(b), samples);
            if (sourceChannels == 1 && destinationChannels == 2) {
                if (db == 8) RunInPlace(PickDoubleMixKernel(64, 1, 2, TRUE, FALSE), b, frames, 1.0, 1, 2, 8);
                else DuplicateMonoToStereo(db * 8, b, b, int(frames));
            } else if (sourceChannels == 2 && destinationChannels == 1) {
                // Each channel is taken at 0.5, whereas Mix folds at 0.7071, so the two routes
                // give different levels for the same input.
                if (db == 8) RunInPlace(PickDoubleMixKernel(64, 2, 1, TRUE, FALSE), b, frames, 0.5, 2, 1, 8);
                else if (db == 4) RunInPlace(PickFloatMixKernel(32, 2, 1, TRUE, FALSE), b, frames, 0.5, 2, 1, 4);
                else MixStereoToMono(db * 8, b, b, int(frames));
            }
        }
    }
    sample->SetActualDataLength(LONG(frames * DWORD(db) * DWORD(destinationChannels)));
    sample->SetSampleBits(destinationBits);
    return S_OK;
}

HRESULT InitWaveFormat(WAVEFORMATEX* format, WORD tag, WORD bitsPerSample, WORD channels, DWORD sampleRate) {
    if (!format) return EngineFail(E_POINTER);
    format->wFormatTag = tag;
    format->nChannels = channels;
    format->nSamplesPerSec = sampleRate;
    format->wBitsPerSample = bitsPerSample;
    // Samples take whole bytes: 20-bit stereo gives 3 * 2 = 6 bytes a frame, and at 48000 Hz
    // 288000 bytes a second.
    format->nBlockAlign = WORD(((bitsPerSample + 7) / 8) * channels);
    format->nAvgBytesPerSec = DWORD(format->nBlockAlign) * sampleRate;
    format->cbSize = 0;
    return S_OK;
}
