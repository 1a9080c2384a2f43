#include "audio/engine/MixKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "audio/engine/BlockKernels.h"
#include "audio/engine/Config.h"
#include "audio/engine/ConvertBodies.h"
#include "audio/engine/EngineError.h"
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
    static const bool present = QueryProcessorInfo(std::is_same_v<D, float> ? 28 : 30) != 0;
    return present;
}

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
bool VectorMixingEnabled() {
    CConfig* config = GetConfigObject();
    return (!config || config->m_enableSSEMixing != 0) && MixVectorUnitPresent<D>();
}

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// ---- Plain bodies --------------------------------------------------------------------------

enum class Src { Int16, Wide, Int24 };

template <typename D, Src S>
inline double ReadSample(const void* p, size_t i) {
    if constexpr (S == Src::Int16) return double(cvt::LoadAt<int16_t>(p, i));
    else if constexpr (S == Src::Int24) return double(cvt::Load24(static_cast<const BYTE*>(p) + 3 * i));
    else return double(cvt::LoadAt<D>(p, i));
}

template <typename D, bool kStore>
inline void Put(D* dst, size_t i, double v) {
    if constexpr (kStore) dst[i] = D(v);
    else dst[i] = D(double(dst[i]) + v);
}

// One frame at the gains given; products in double precision, one rounding on store.
template <typename D, Src S, int kSrcCh, int kDstCh, bool kStore>
inline void Frame(D* dst, const void* src, size_t i, double gl, double gr) {
    if constexpr (kSrcCh == 1 && kDstCh == 1) {
        Put<D, kStore>(dst, i, gl * ReadSample<D, S>(src, i));
    } else if constexpr (kSrcCh == 1) {
        double x = ReadSample<D, S>(src, i);
        Put<D, kStore>(dst, 2 * i, gl * x);
        Put<D, kStore>(dst, 2 * i + 1, gr * x);
    } else if constexpr (kDstCh == 1) {
        Put<D, kStore>(dst, i, gl * ReadSample<D, S>(src, 2 * i) + gr * ReadSample<D, S>(src, 2 * i + 1));
    } else {
        Put<D, kStore>(dst, 2 * i, gl * ReadSample<D, S>(src, 2 * i));
        Put<D, kStore>(dst, 2 * i + 1, gr * ReadSample<D, S>(src, 2 * i + 1));
    }
}

// Storing mono to stereo runs from the last frame, so that it also widens in place.
template <int kSrcCh, int kDstCh, bool kStore>
constexpr bool kBackwards = kSrcCh == 1 && kDstCh == 2 && kStore;

// The six constant operations of the family's own type that have a vector body; true when it ran.
template <typename D, int kSrcCh, int kDstCh, bool kStore>
bool TryVector(MixParams* p) {
    if constexpr (kSrcCh == 2 && kDstCh == 1) {
        return false;
    } else {
        if (!Aligned16(p->source) || !Aligned16(p->destination)) return false;
        if (kSrcCh == 1 && kDstCh == 2 && kStore && p->source == p->destination) return false;
        if (!VectorMixingEnabled<D>()) return false;
        using Ops = BlockOps<D>;
        D* dst = static_cast<D*>(p->destination);
        const D* src = static_cast<const D*>(p->source);
        int n = int(p->frameCount);
        D gl = D(p->leftGain), gr = D(p->rightGain);
        if constexpr (kSrcCh == 1 && kDstCh == 1) {
            if (kStore) Ops::Scale(dst, src, gl, n);
            else if (p->leftGain == 1.0) Ops::Add(dst, src, n);
            else Ops::AddScaled(dst, src, gl, n);
        } else if constexpr (kSrcCh == 1) {
            if (kStore) Ops::Pan(dst, src, gl, gr, n);
            else Ops::AddPan(dst, src, gl, gr, n);
        } else {
            if (kStore) Ops::ScaleStereo(dst, src, gl, gr, 2 * n);
            else if (p->leftGain == 1.0 && p->rightGain == 1.0) Ops::Add(dst, src, 2 * n);
            else Ops::AddScaledStereo(dst, src, gl, gr, 2 * n);
        }
        return true;
    }
}

template <typename D, Src S, int kSrcCh, int kDstCh, bool kStore>
void ConstantFrames(MixParams* p);

// Packed 24-bit samples are exact in either family's type: a piece at a time widened four at a
// time, then the family's own loop, with the same products.
template <typename D, bool kStore>
void ConstantPacked24(MixParams* p) {
    alignas(16) D piece[256];
    MixParams part = *p;
    part.source = piece;
    const BYTE* src = static_cast<const BYTE*>(p->source);
    D* dst = static_cast<D*>(p->destination);
    for (size_t base = 0; base < p->frameCount; base += 256) {
        const size_t m = std::min<size_t>(256, p->frameCount - base);
        cvt::IntToFloating<cvt::Int24Format>(piece, src + 3 * base, int(m), 1.0);
        part.destination = dst + base;
        part.frameCount = DWORD(m);
        ConstantFrames<D, Src::Wide, 1, 1, kStore>(&part);
    }
}

template <typename D, Src S, int kSrcCh, int kDstCh, bool kStore>
void ConstantFrames(MixParams* p) {
    if constexpr (S == Src::Int24) {
        ConstantPacked24<D, kStore>(p);
        return;
    }
    D* dst = static_cast<D*>(p->destination);
    const void* src = p->source;
    const size_t n = p->frameCount;
    const double gl = p->leftGain, gr = p->rightGain;
    if constexpr (kBackwards<kSrcCh, kDstCh, kStore>) {
        for (size_t i = n; i-- > 0;) Frame<D, S, kSrcCh, kDstCh, kStore>(dst, src, i, gl, gr);
    } else {
        for (size_t i = 0; i < n; ++i) Frame<D, S, kSrcCh, kDstCh, kStore>(dst, src, i, gl, gr);
    }
}

template <typename D, Src S, int kSrcCh, int kDstCh, bool kStore>
void ConstantKernel(MixParams* p) {
    if constexpr (S == Src::Wide) {
        if (TryVector<D, kSrcCh, kDstCh, kStore>(p)) return;
    }
    ConstantFrames<D, S, kSrcCh, kDstCh, kStore>(p);
}

// Ramps take the gain of frame i in closed form, g + i d + i (i - 1) / 2 s, so that the frames
// do not wait on each other; it stays within rounding of the running sum. A term whose factor is
// 0 is left out where an increment is not finite, which keeps the running sum's infinities and
// NaNs (0 x inf would make a NaN of the first frames).
template <bool kGuard>
inline double RampGain(double g, double d, double s, double fi, double tri) {
    if constexpr (kGuard) return g + (fi != 0.0 ? fi * d : 0.0) + (tri != 0.0 ? tri * s : 0.0);
    else return g + fi * d + tri * s;
}

template <typename D, Src S, int kSrcCh, int kDstCh, bool kStore, bool kGuard>
void RampFrames(MixParams* p) {
    D* dst = static_cast<D*>(p->destination);
    const void* src = p->source;
    const size_t n = p->frameCount;
    const double gl = p->leftGain, gr = p->rightGain;
    const double dl = p->leftIncrement, dr = p->rightIncrement;
    const double sl = p->leftIncrementStep, sr = p->rightIncrementStep;
    auto at = [&](size_t i, double fi) {
        double tri = fi * (fi - 1.0) * 0.5;
        Frame<D, S, kSrcCh, kDstCh, kStore>(dst, src, i, RampGain<kGuard>(gl, dl, sl, fi, tri),
                                            RampGain<kGuard>(gr, dr, sr, fi, tri));
    };
    // Frame numbers as doubles from 32-bit counters, which convert four to a vector.
    constexpr size_t kBlock = size_t(1) << 20;
    if constexpr (kBackwards<kSrcCh, kDstCh, kStore>) {
        for (size_t end = n; end > 0;) {
            size_t base = end > kBlock ? end - kBlock : 0;
            const double fb = double(base);
            for (int k = int(end - base) - 1; k >= 0; --k) at(base + size_t(k), fb + double(k));
            end = base;
        }
    } else {
        for (size_t base = 0; base < n; base += kBlock) {
            const int m = int(std::min(kBlock, n - base));
            const double fb = double(base);
            for (int k = 0; k < m; ++k) at(base + size_t(k), fb + double(k));
        }
    }
    if (n > 0) {
        double fn = double(n), trn = fn * (fn - 1.0) * 0.5;
        p->leftGain = RampGain<kGuard>(gl, dl, sl, fn, trn);
        p->rightGain = RampGain<kGuard>(gr, dr, sr, fn, trn);
    }
}

template <typename D, Src S, int kSrcCh, int kDstCh, bool kStore>
void RampKernel(MixParams* p) {
    // The constant slots that share this kernel, and ramps that have ended, need no gain sums.
    if (!p->IsRamp()) {
        ConstantFrames<D, S, kSrcCh, kDstCh, kStore>(p);
        return;
    }
    if (std::isfinite(p->leftIncrement) && std::isfinite(p->rightIncrement) && std::isfinite(p->leftIncrementStep) &&
        std::isfinite(p->rightIncrementStep))
        RampFrames<D, S, kSrcCh, kDstCh, kStore, false>(p);
    else
        RampFrames<D, S, kSrcCh, kDstCh, kStore, true>(p);
}

template <typename D, Src S, int kSrcCh, int kDstCh, bool kStore, bool kRamp>
void Kernel(MixParams* p) {
    if constexpr (kRamp) RampKernel<D, S, kSrcCh, kDstCh, kStore>(p);
    else ConstantKernel<D, S, kSrcCh, kDstCh, kStore>(p);
}

// Slot index: store 16, source stereo 8, wide 4, destination stereo 2, ramp 1.
template <typename D, int I>
constexpr MixKernel SlotKernel() {
    constexpr bool store = I & 16, srcStereo = I & 8, wide = I & 4, dstStereo = I & 2, ramp = I & 1;
    constexpr Src s = wide ? Src::Wide : Src::Int16;
    // Two constant stereo-to-mono slots share the ramp kernel: zero increments give the same.
    constexpr bool shared = srcStereo && !dstStereo && ((wide && !store) || (!wide && store));
    return &Kernel<D, s, srcStereo ? 2 : 1, dstStereo ? 2 : 1, store, ramp || shared>;
}

template <typename D, int... I>
constexpr auto MakeTable(std::integer_sequence<int, I...>) {
    return std::array<MixKernel, sizeof...(I)>{SlotKernel<D, I>()...};
}

template <typename D>
constexpr std::array<MixKernel, 32> kTable = MakeTable<D>(std::make_integer_sequence<int, 32>{});

// Packed 24-bit, mono to mono: store 2, ramp 1.
template <typename D>
constexpr std::array<MixKernel, 4> kTable24 = {
    &Kernel<D, Src::Int24, 1, 1, false, false>, &Kernel<D, Src::Int24, 1, 1, false, true>,
    &Kernel<D, Src::Int24, 1, 1, true, false>, &Kernel<D, Src::Int24, 1, 1, true, true>};

template <typename D>
MixKernel Pick(int sourceBits, int wideBits, int sourceChannels, int destinationChannels, BOOL store, BOOL ramp) {
    if (sourceBits == 24) return kTable24<D>[(store ? 2 : 0) + (ramp ? 1 : 0)];
    int index = (store ? 16 : 0) + (sourceChannels == 2 ? 8 : 0) + (sourceBits == wideBits ? 4 : 0) +
                (destinationChannels == 2 ? 2 : 0) + (ramp ? 1 : 0);
    return kTable<D>[index];
}

int ResolveMixBits(int mixBits) {
    if (mixBits == 32 || mixBits == 64) return mixBits;
    return MixSampleBits() == 64 ? 64 : 32;
}

// Widening a float source must not overwrite what it still has to read when the buffer is the
// source itself: from the last sample back.
void FloatsToDoubles(double* dst, const float* src, size_t count) {
    for (size_t i = count; i-- > 0;) {
        float v;
        std::memcpy(&v, src + i, sizeof v);
        dst[i] = double(v);
    }
}

void DoublesToFloats(float* dst, const double* src, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        double v;
        std::memcpy(&v, src + i, sizeof v);
        dst[i] = float(v);
    }
}

// Converts count source samples of the given width to the mix type at gain 1.
void ConvertSource(void* dst, const void* src, size_t count, DWORD width, int mixBits) {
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
    return p.sourceSampleWidth == 3 && (p.sourceChannels != 1 || p.destinationChannels != 1);
}

// Without a temporary buffer: a piece of the source at a time through a buffer on the stack,
// the gains carried from piece to piece.
void MixInPieces(MixParams* p, MixKernel kernel, int mixBits) {
    alignas(16) BYTE piece[4096];
    const DWORD mixBytes = DWORD(mixBits / 8);
    const DWORD channels = std::max<DWORD>(p->sourceChannels, 1);
    const DWORD framesPerPiece = DWORD(sizeof piece) / (mixBytes * channels);
    MixParams part = *p;
    part.source = piece;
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
        part.leftIncrement += double(n) * part.leftIncrementStep;
        part.rightIncrement += double(n) * part.rightIncrementStep;
        done += n;
    }
    p->leftGain = part.leftGain;
    p->rightGain = part.rightGain;
}

}  // namespace

MixKernel PickFloatMixKernel(int sourceBits, int sourceChannels, int destinationChannels, BOOL store, BOOL ramp) {
    return Pick<float>(sourceBits, 32, sourceChannels, destinationChannels, store, ramp);
}

MixKernel PickDoubleMixKernel(int sourceBits, int sourceChannels, int destinationChannels, BOOL store, BOOL ramp) {
    return Pick<double>(sourceBits, 64, sourceChannels, destinationChannels, store, ramp);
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
    if (leftGain == 0.0 && rightGain == 0.0 && !ramp) {
        if (!accumulate) FillSilenceBuffer(destination, int(destinationChannels * frameCount * mixBytes), mixBits);
        return;
    }
    if (IsPlainCopy(accumulate, mixBytes)) {
        if (source != destination) std::memmove(destination, source, size_t(sourceChannels) * frameCount * mixBytes);
        return;
    }
    bool inPieces = false;
    if (NeedsConversion(*this, mixBits)) {
        if (temporary) {
            ConvertSource(temporary, source, size_t(sourceChannels) * frameCount, sourceSampleWidth, mixBits);
            source = temporary;
            sourceSampleWidth = mixBytes;
        } else {
            inPieces = true;
        }
    }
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
        double l = leftGain * 1.4142135623730951, r = rightGain * 1.4142135623730951;
        leftGain = ramp ? l : saved.leftGain;
        rightGain = ramp ? r : saved.rightGain;
        leftIncrement = saved.leftIncrement;
        rightIncrement = saved.rightIncrement;
        leftIncrementStep = saved.leftIncrementStep;
        rightIncrementStep = saved.rightIncrementStep;
    }
}

DWORD MixParams::SplitRamp(MixParams* out, LONG dezipperUsec, double previousLeft, double previousRight,
                           DWORD sampleRate) {
    *out = *this;
    out->frameCount = 0;
    if (IsRamp()) return 0;
    const double eps = 1.1920928955078125e-7;
    if (std::fabs(leftGain - previousLeft) <= eps && std::fabs(rightGain - previousRight) <= eps) return 0;
    auto floor = [eps](double g) { return std::max(std::fabs(g), eps); };
    auto ratio = [](double a, double b) { return a > b ? a / b : b / a; };
    double r = std::max(ratio(floor(previousLeft), floor(leftGain)), ratio(floor(previousRight), floor(rightGain)));
    double frames = std::fabs(std::log10(r) * double(sampleRate) * double(dezipperUsec) * 1e-6) * 20.0;
    // NaN gains or a huge setting must not turn into an undefined conversion.
    if (!(frames >= 1.0)) return 0;
    DWORD n = frames >= double(frameCount) ? frameCount : DWORD(frames);
    if (n == 0) return 0;
    out->leftGain = previousLeft;
    out->rightGain = previousRight;
    out->leftIncrement = (leftGain - previousLeft) / double(n);
    out->rightIncrement = (rightGain - previousRight) / double(n);
    out->leftIncrementStep = 0.0;
    out->rightIncrementStep = 0.0;
    out->frameCount = n;
    source = static_cast<const BYTE*>(source) + size_t(sourceSampleWidth) * sourceChannels * n;
    destination = static_cast<BYTE*>(destination) + size_t(destinationChannels) * n * MixSampleBytes();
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
    if (multichannel) return std::all_of(std::begin(speakerGains), std::end(speakerGains), [](double g) { return g == 0.0; });
    return leftGain == 0.0 && rightGain == 0.0 && !IsRamp();
}

BOOL MixParams::CanPassThrough() const {
    return !multichannel && unity && sourceChannels == destinationChannels && sourceSampleWidth == MixSampleBytes();
}

// ---- Whole samples ---------------------------------------------------------------------------

namespace {

void RunInPlace(MixKernel kernel, BYTE* buffer, DWORD frames, double gain, DWORD sourceChannels,
                DWORD destinationChannels, DWORD width) {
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
    if (sourceBits == 0) sourceBits = MixSampleBits();
    if (destinationBits == 0) destinationBits = MixSampleBits();
    if (!sample || (sourceChannels == destinationChannels && sourceBits == destinationBits)) return S_OK;
    const int sb = (sourceBits + 7) / 8, db = (destinationBits + 7) / 8;
    // What the loops below cannot do is refused before anything changes: the length and width
    // fields must never describe data that was not converted.
    const bool channelsOk = (sourceChannels == 1 || sourceChannels == 2) && (destinationChannels == 1 || destinationChannels == 2);
    const bool widthOk = sb == db || (sb == 4 && db == 8) || (sb == 8 && db == 4);
    const bool channelWidthOk = sourceChannels == destinationChannels || (db >= 2 && db <= 4) || db == 8;
    if (!channelsOk || !widthOk || !channelWidthOk || sb <= 0) return EngineFail(E_INVALIDARG);
    const LONG length = sample->GetActualDataLength();
    if (length < 0) return EngineFail(E_INVALIDARG);
    const DWORD frames = DWORD(length) / DWORD(sb * sourceChannels);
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
    format->nBlockAlign = WORD(((bitsPerSample + 7) / 8) * channels);
    format->nAvgBytesPerSec = DWORD(format->nBlockAlign) * sampleRate;
    format->cbSize = 0;
    return S_OK;
}
