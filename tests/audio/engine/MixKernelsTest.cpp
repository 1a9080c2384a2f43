/*
 * Checks the mixing kernels, the MixParams wrapper around them and whole-buffer sample conversion
 * by comparing their output with short scalar loops written here. Random and special values go
 * through a kernel or through Mix, and the same input goes through Reference or VectorReference,
 * which define the expected arithmetic. SameValue and Close then decide whether two results agree,
 * bit for bit or within a tolerance. The processor's flush-to-zero mode is state shared by the
 * kernels and the reference loops, so tests that depend on it set it first and restore it
 * afterwards. The later tests call Mix, SplitRamp and ConvertSampleBuffer on small records and a
 * fake sample, and also check which fields change and which stay.
 */
#include "audio/engine/MixKernels.h"
#include "tests/audio/engine/PlainMixCheck.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/engine/MixKernelBodies.h"
#include "audio/engine/ProcessorInfo.h"
#include "audio/engine/Silence.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Wide means the element type of the kernel family under test, float or double, so its size
// depends on the family; the other two are 16-bit and 24-bit integers in both families.
enum class Kind { Narrow, Wide, Packed24 };

int Bytes(Kind k, int familyBytes) { return k == Kind::Narrow ? 2 : k == Kind::Packed24 ? 3 : familyBytes; }

// Raw bytes at a chosen offset from a 64-byte boundary.
class Buffer {
public:
    // The 128 spare bytes cover up to 63 bytes of alignment skip plus the offset, so the offset
    // must stay small; the tests here use at most 24. The outer modulo matters when the storage is
    // already aligned: base % 64 == 0 would otherwise skip 64 bytes, while base % 64 == 16 skips
    // 48.
    Buffer(size_t bytes, size_t offset) : m_store(bytes + 128) {
        uintptr_t base = reinterpret_cast<uintptr_t>(m_store.data());
        m_data = m_store.data() + ((64 - base % 64) % 64) + offset;
    }
    BYTE* data() { return m_data; }

private:
    std::vector<BYTE> m_store;
    // Points into m_store, so a copied Buffer would still refer to the storage of the one it was
    // copied from.
    BYTE* m_data;
};

// Reads sample i as a double. Integer samples keep their raw range, for example -32768 to 32767,
// and are not scaled to one; the gains carry that scale instead. memcpy is used because the source
// may lie at an address unsuitable for the type.
template <typename D>
double Read(const BYTE* src, Kind kind, size_t i) {
    switch (kind) {
    case Kind::Narrow: {
        int16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        return v;
    }
    case Kind::Packed24:
        // Sign extension: the three bytes are moved to the top of a 32-bit word and shifted back
        // down arithmetically. FF FF FF becomes 0xFFFFFF00, which is -256, and the shift by 8
        // gives -1.
        return double(int32_t((uint32_t(src[3 * i]) | uint32_t(src[3 * i + 1]) << 8 | uint32_t(src[3 * i + 2]) << 16)
                              << 8) >>
                      8);
    default: {
        D v;
        std::memcpy(&v, src + sizeof(D) * i, sizeof(D));
        return double(v);
    }
    }
}

// The kernel arithmetic as the table gives it: products with the 64-bit gains, one rounding on
// store, a running sum for the ramp.
template <typename D>
void Reference(const MixParams& p, Kind kind, bool store, D* dst, double* endLeft, double* endRight) {
    const BYTE* src = static_cast<const BYTE*>(p.source);
    double gl = p.leftGain, gr = p.rightGain, dl = p.leftIncrement, dr = p.rightIncrement;
    // When adding, the sum is formed in double and converted to D once. Rounding the product to
    // float first and then adding would round twice and could differ in the last bit.
    auto put = [&](size_t i, double v) { dst[i] = store ? D(v) : D(double(dst[i]) + v); };
    for (size_t i = 0; i < p.frameCount; ++i) {
        if (p.sourceChannels == 1 && p.destinationChannels == 1) {
            put(i, gl * Read<D>(src, kind, i));
        } else if (p.sourceChannels == 1) {
            double x = Read<D>(src, kind, i);
            put(2 * i, gl * x);
            put(2 * i + 1, gr * x);
        } else if (p.destinationChannels == 1) {
            put(i, gl * Read<D>(src, kind, 2 * i) + gr * Read<D>(src, kind, 2 * i + 1));
        } else {
            put(2 * i, gl * Read<D>(src, kind, 2 * i));
            put(2 * i + 1, gr * Read<D>(src, kind, 2 * i + 1));
        }
        // Constant kernels do no arithmetic on the gains (under flush-to-zero even g + 0 would
        // lose a subnormal gain).
        if (!p.IsRamp()) continue;
        // The order fixes the ramp: a frame uses the current gain, then the gain takes the
        // increment, and only then does the increment take its step. From gain 0, increment 0.25
        // and step 0.1 the frames see 0, 0.25, 0.6 and 1.05, and the gain reached is 1.6.
        gl += dl;
        dl += p.leftIncrementStep;
        gr += dr;
        dr += p.rightIncrementStep;
    }
    *endLeft = gl;
    *endRight = gr;
}

// Bitwise equality, so +0 and -0 count as different, except that one NaN matches another whatever
// its payload or sign.
template <typename D>
bool SameValue(D a, D b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(D)) == 0;
}

// Within one ulp for float, 1e-12 of the magnitude for double (the ramp's closed form).
template <typename D>
bool Close(D a, D b, double magnitude) {
    // Exact matches are settled first, which also handles NaN and equal infinities; the
    // comparisons below would reject NaN.
    if (SameValue(a, b)) return true;
    if constexpr (sizeof(D) == 4) {
        // nextafter moves one representable float from a towards b, so it lands on b just when the
        // two are equal or neighbours.
        return std::nextafter(a, b) == b;
    } else {
        return std::fabs(double(a) - double(b)) <= 1e-12 * magnitude + std::numeric_limits<double>::denorm_min();
    }
}

// Integer kinds take raw random bits, so the full range including the negative end turns up; the
// family's own type gets values from -1 up to 1. The samples argument counts single values, not
// frames.
void FillSource(BYTE* src, Kind kind, int familyBytes, size_t samples, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (size_t i = 0; i < samples; ++i) {
        switch (kind) {
        case Kind::Narrow: {
            int16_t v = int16_t(rng());
            std::memcpy(src + 2 * i, &v, 2);
            break;
        }
        case Kind::Packed24: {
            uint32_t v = rng();
            src[3 * i] = BYTE(v);
            src[3 * i + 1] = BYTE(v >> 8);
            src[3 * i + 2] = BYTE(v >> 16);
            break;
        }
        default:
            if (familyBytes == 4) {
                float v = float(unit(rng));
                std::memcpy(src + 4 * i, &v, 4);
            } else {
                double v = unit(rng);
                std::memcpy(src + 8 * i, &v, 8);
            }
        }
    }
}

// One kernel slot: source format, channel counts on both sides, whether the result replaces the
// destination or is added to it, and whether the gains ramp.
struct SlotShape {
    Kind kind;
    int srcCh, dstCh;
    bool store, ramp;
};

// Runs one kernel and Reference on the same input at several lengths. Constant-gain slots must
// match bit for bit; ramps only within Close, because a kernel may compute the gain at a frame
// without repeating the running sum.
template <typename D>
void CheckSlot(const SlotShape& s, MixKernel kernel, std::mt19937& rng) {
    const int fb = int(sizeof(D));
    // 1029 frames cross the pieces the 24-bit bodies unpack.
    for (DWORD frames : {0u, 1u, 3u, 4u, 5u, 37u, 300u, 1029u}) {
        // One element off the 16-byte grid: the plain bodies.
        Buffer src(frames * 2 * 8 + 8, 4), dst(frames * 2 * sizeof(D) + 8, sizeof(D) == 8 ? 8 : 4);
        // The source buffer was sized for stereo doubles, the widest case, so each format and
        // channel count used here fits in it.
        FillSource(src.data(), s.kind, fb, frames * s.srcCh, rng);
        D* out = reinterpret_cast<D*>(dst.data());
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        // One element more than the kernel should write. It starts with the same random value on
        // both sides and is compared as well, so a write just past the end is caught, also when
        // frames is 0.
        std::vector<D> expected(frames * s.dstCh + 1);
        for (size_t i = 0; i <= frames * s.dstCh; ++i) out[i] = expected[i] = D(unit(rng));
        MixParams p = {};
        p.destination = out;
        p.source = src.data();
        p.frameCount = frames;
        // Brings raw integers back to about one: a 16-bit sample of -32768 with the left gain 0.8
        // / 32768 contributes -0.8. The increments and steps below take the same factor so that
        // the ramp has the same shape for each format.
        double scale = s.kind == Kind::Narrow ? 1.0 / 32768 : s.kind == Kind::Packed24 ? 1.0 / 8388608 : 1.0;
        p.leftGain = 0.8 * scale;
        p.rightGain = -0.3 * scale;
        if (s.ramp) {
            p.leftIncrement = 1e-3 * scale;
            p.rightIncrement = -2e-4 * scale;
            p.leftIncrementStep = 1e-6 * scale;
            p.rightIncrementStep = -3e-7 * scale;
        }
        p.sourceSampleWidth = DWORD(Bytes(s.kind, fb));
        p.sourceChannels = DWORD(s.srcCh);
        p.destinationChannels = DWORD(s.dstCh);
        // Taken before the call, so the fields a kernel has to leave alone can be compared
        // afterwards.
        const MixParams before = p;
        double endL, endR;
        Reference<D>(p, s.kind, s.store, expected.data(), &endL, &endR);
        kernel(&p);
        // Makes the double tolerance 3e-12. The ramp grows the output: by the last of 1029 frames
        // the scaled left gain is 0.8 + 1.028 + 0.528, about 2.36. The float comparison doesn't
        // use this value.
        const double magnitude = 3.0;
        for (size_t i = 0; i <= frames * s.dstCh; ++i) {
            if (s.ramp) {
                ASSERT_TRUE(Close<D>(out[i], expected[i], magnitude)) << i << " of " << frames;
            } else {
                ASSERT_TRUE(SameValue<D>(out[i], expected[i])) << i << " of " << frames;
            }
        }
        // Gains reached are written back; increments, pointers and count stay.
        EXPECT_NEAR(p.leftGain, endL, 1e-12);
        EXPECT_NEAR(p.rightGain, endR, 1e-12);
        // The near comparison above would let a tiny drift through. A constant kernel must hand
        // back the very same gain.
        if (!s.ramp) {
            EXPECT_EQ(p.leftGain, before.leftGain);
        }
        EXPECT_EQ(p.leftIncrement, before.leftIncrement);
        EXPECT_EQ(p.rightIncrementStep, before.rightIncrementStep);
        EXPECT_EQ(p.source, before.source);
        EXPECT_EQ(p.destination, before.destination);
        EXPECT_EQ(p.frameCount, before.frameCount);
    }
}

// Walks all slots of one family through its picker, then checks which requests share a kernel. The
// seed is the family's width, so each run repeats the same data.
template <typename D>
void CheckFamily(MixKernel (*pick)(int, int, int, BOOL, BOOL), int wideBits) {
    std::mt19937 rng(wideBits);
    for (int index = 0; index < 32; ++index) {
        // The index is read as bits: 1 ramp, 2 stereo destination, 4 the family's own source type,
        // 8 stereo source, 16 store. Index 22 is 16 + 4 + 2: a constant-gain store from wide mono
        // to stereo.
        SlotShape s{(index & 4) ? Kind::Wide : Kind::Narrow, (index & 8) ? 2 : 1, (index & 2) ? 2 : 1,
                    bool(index & 16), bool(index & 1)};
        SCOPED_TRACE(::testing::Message() << "slot " << index);
        MixKernel k = pick(s.kind == Kind::Wide ? wideBits : 16, s.srcCh, s.dstCh, s.store, s.ramp);
        ASSERT_NE(k, nullptr);
        // A failed ASSERT inside CheckSlot returns from CheckSlot only, so the loop goes on and
        // the trace names each slot that failed.
        CheckSlot<D>(s, k, rng);
    }
    // The 24-bit kernels are requested for mono to mono only, which leaves two bits: 1 ramp and 2
    // store.
    for (int index = 0; index < 4; ++index) {
        SlotShape s{Kind::Packed24, 1, 1, bool(index & 2), bool(index & 1)};
        SCOPED_TRACE(::testing::Message() << "24-bit slot " << index);
        CheckSlot<D>(s, pick(24, 1, 1, s.store, s.ramp), rng);
    }
    // Widths other than the family's own and 24 take the 16-bit slots.
    EXPECT_EQ(pick(8, 1, 1, TRUE, FALSE), pick(16, 1, 1, TRUE, FALSE));
    EXPECT_EQ(pick(wideBits == 32 ? 64 : 32, 2, 2, FALSE, TRUE), pick(16, 2, 2, FALSE, TRUE));
    // The two constant stereo-to-mono slots that share the ramp kernel.
    EXPECT_EQ(pick(wideBits, 2, 1, FALSE, FALSE), pick(wideBits, 2, 1, FALSE, TRUE));
    EXPECT_EQ(pick(16, 2, 1, TRUE, FALSE), pick(16, 2, 1, TRUE, TRUE));
    // The storing fold of the family's own type does have a constant kernel of its own. Checking
    // for inequality here keeps the sharing above from spreading to it unnoticed.
    EXPECT_NE(pick(wideBits, 2, 1, TRUE, FALSE), pick(wideBits, 2, 1, TRUE, TRUE));
}

TEST(MixKernels, EveryFloatSlotMatchesTheTable) { CheckFamily<float>(PickFloatMixKernel, 32); }
TEST(MixKernels, EveryDoubleSlotMatchesTheTable) { CheckFamily<double>(PickDoubleMixKernel, 64); }

TEST(MixKernels, PickerFollowsMixBits) {
    EXPECT_EQ(PickMixKernel(32, 1, 2, TRUE, FALSE, 32), PickFloatMixKernel(32, 1, 2, TRUE, FALSE));
    EXPECT_EQ(PickMixKernel(64, 1, 2, TRUE, FALSE, 64), PickDoubleMixKernel(64, 1, 2, TRUE, FALSE));
    // Anything but 64 picks the float family.
    EXPECT_EQ(PickMixKernel(32, 1, 2, TRUE, FALSE, 0), PickFloatMixKernel(32, 1, 2, TRUE, FALSE));
    EXPECT_EQ(PickMixKernel(64, 2, 2, FALSE, TRUE, 17), PickFloatMixKernel(64, 2, 2, FALSE, TRUE));
}

// The Part's two four-frame ramps.
TEST(MixKernels, RampGainsPerFrame) {
    for (double step : {0.0, 0.1}) {
        // With a source of ones the destination holds the gains themselves, so the expected values
        // can be read straight off the ramp. The left gain starts at 0 because the record is
        // zeroed.
        double src[4] = {1, 1, 1, 1}, dst[4] = {};
        MixParams p = {};
        p.destination = dst;
        p.source = src;
        p.frameCount = 4;
        p.leftIncrement = 0.25;
        p.leftIncrementStep = step;
        p.sourceSampleWidth = 8;
        p.sourceChannels = p.destinationChannels = 1;
        PickDoubleMixKernel(64, 1, 1, TRUE, TRUE)(&p);
        double want[4] = {0, 0.25, step ? 0.6 : 0.5, step ? 1.05 : 0.75};
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(dst[i], want[i]) << step;
        EXPECT_DOUBLE_EQ(p.leftGain, step ? 1.6 : 1.0);
        // The increment grows by the step inside the kernel, but the record keeps the starting
        // increment; only the gain reached is written back.
        EXPECT_EQ(p.leftIncrement, 0.25);
    }
}

// ---- Vector bodies against the plain ones ----------------------------------------------------

struct FlushToZeroOn {
    // The initializer runs before the constructor body, so this holds the control word as it was
    // before the bit is set. The destructor restores the whole word, also when a failed ASSERT
    // leaves the test early.
    unsigned saved = _mm_getcsr();
    FlushToZeroOn() { _mm_setcsr(saved | 0x8000u); }
    ~FlushToZeroOn() { _mm_setcsr(saved); }
};

// The six operations with a vector body, constant gains, the family's own source type.
struct VectorOp {
    int srcCh, dstCh;
    bool store;
};
constexpr VectorOp kVectorOps[] = {{1, 1, true}, {1, 1, false}, {1, 2, true}, {1, 2, false}, {2, 2, true}, {2, 2, false}};

// The vector arithmetic: the gains rounded to the element type, each operation in that type.
template <typename D>
void VectorReference(const VectorOp& op, const D* src, D* dst, size_t frames, double gl64, double gr64) {
    // Rounding the gains up front is what sets this apart from Reference, which multiplies with
    // the 64-bit gains. For float the two can differ in the last bits; for double the conversion
    // changes nothing.
    D gl = D(gl64), gr = D(gr64);
    for (size_t i = 0; i < frames; ++i) {
        if (op.srcCh == 1 && op.dstCh == 1) {
            if (op.store) dst[i] = src[i] * gl;
            else dst[i] = gl64 == 1.0 ? dst[i] + src[i] : dst[i] + src[i] * gl;
        } else if (op.srcCh == 1) {
            D l = src[i] * gl, r = src[i] * gr;
            dst[2 * i] = op.store ? l : dst[2 * i] + l;
            dst[2 * i + 1] = op.store ? r : dst[2 * i + 1] + r;
        } else {
            // Stereo leaves out the multiplication only if both gains are exactly 1. With gains
            // 1.0 and 0.5 the left channel is multiplied too.
            bool plainAdd = !op.store && gl64 == 1.0 && gr64 == 1.0;
            for (size_t k = 0; k < 2; ++k) {
                D g = k ? gr : gl;
                D v = plainAdd ? src[2 * i + k] : src[2 * i + k] * g;
                dst[2 * i + k] = op.store ? v : dst[2 * i + k] + v;
            }
        }
    }
}

template <typename D>
void Differential(MixKernel (*pick)(int, int, int, BOOL, BOOL), int wideBits) {
    // Stays on for the whole comparison, so kernels and reference loops treat subnormal results
    // alike.
    FlushToZeroOn ftz;
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(-2.0, 2.0);
    // Signed zeros, subnormals, infinities, NaN and both ends of the normal range. 1e-40 is
    // subnormal as a float but an ordinary number as a double.
    const D specials[] = {D(0), D(-0.0), std::numeric_limits<D>::denorm_min(), D(1e-40), D(kInf), D(-kInf),
                          D(kNaN), std::numeric_limits<D>::min(), std::numeric_limits<D>::max()};
    // Each row is a left and right gain. 0.9999999 lies close to 1 without equalling it and must
    // multiply; 1e-310 is subnormal even as a double, and 1e-40 becomes subnormal once rounded to
    // float.
    const double gains[][2] = {{0.0, 0.0}, {1.0, 1.0}, {0.9999999, 0.9999999}, {1.0, 0.5}, {-0.5, 1e-310},
                               {1e-40, 3.0}, {kNaN, 1.0}, {kInf, -kInf}};
    const size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 255, 1000, 4097, 5000};
    // Source and destination offsets in elements, not bytes. They cover both sides aligned, one
    // side off, and a pair where the outcome depends on the element size.
    const size_t offsets[][2] = {{0, 0}, {1, 0}, {0, 1}, {3, 2}};
    for (const VectorOp& op : kVectorOps) {
        MixKernel kernel = pick(wideBits, op.srcCh, op.dstCh, op.store, FALSE);
        for (size_t frames : lengths) {
            std::vector<D> source(frames * op.srcCh), initial(frames * op.dstCh);
            // Every seventh source sample is special, at index 3, 10, 17 and so on, and the nine
            // values repeat after 63 samples. The destination uses a period of 11, so specials
            // meet ordinary values as well as each other: with equal channel counts first at index
            // 38, where -infinity meets 1e-40.
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = i % 7 == 3 ? specials[(i / 7) % std::size(specials)] : D(unit(rng));
            for (size_t i = 0; i < initial.size(); ++i)
                initial[i] = i % 11 == 5 ? specials[(i / 11) % std::size(specials)] : D(unit(rng));
            for (const auto& g : gains) {
                for (const auto& off : offsets) {
                    Buffer sb(source.size() * sizeof(D) + 64, off[0] * sizeof(D));
                    Buffer db(initial.size() * sizeof(D) + 64, off[1] * sizeof(D));
                    D* src = reinterpret_cast<D*>(sb.data());
                    D* dst = reinterpret_cast<D*>(db.data());
                    std::copy(source.begin(), source.end(), src);
                    std::copy(initial.begin(), initial.end(), dst);
                    MixParams p = {};
                    p.destination = dst;
                    p.source = src;
                    p.frameCount = DWORD(frames);
                    p.leftGain = g[0];
                    // A mono to mono run gets the row's first gain on both sides.
                    p.rightGain = op.srcCh == 1 && op.dstCh == 1 ? g[0] : g[1];
                    p.sourceSampleWidth = sizeof(D);
                    p.sourceChannels = DWORD(op.srcCh);
                    p.destinationChannels = DWORD(op.dstCh);
                    kernel(&p);

                    std::vector<D> plain = initial;
                    double endL, endR;
                    MixParams q = p;
                    // Reference reads from the untouched vector and writes to a copy of the
                    // initial destination, so nothing the kernel did to its own buffers can leak
                    // into the expected values. The gains in p are still the starting ones, since
                    // constant kernels leave them alone.
                    q.source = source.data();
                    Reference<D>(q, Kind::Wide, op.store, plain.data(), &endL, &endR);
                    // The vector arithmetic is expected only when both pointers lie on a 16-byte
                    // boundary: offsets divisible by 4 for float, by 2 for double. The pair {3, 2}
                    // is therefore plain for both types, since 3 misses either way.
                    const bool vector = off[0] % (16 / sizeof(D)) == 0 && off[1] % (16 / sizeof(D)) == 0;
                    std::vector<D> expected = plain;
                    if (vector) {
                        expected = initial;
                        VectorReference<D>(op, source.data(), expected.data(), frames, p.leftGain, p.rightGain);
                    }
                    for (size_t i = 0; i < expected.size(); ++i) {
                        ASSERT_TRUE(SameValue(dst[i], expected[i]))
                            << "op " << op.srcCh << op.dstCh << op.store << " frames " << frames << " gain " << g[0]
                            << " offsets " << off[0] << off[1] << " at " << i << ": " << dst[i] << " vs "
                            << expected[i];
                        if constexpr (sizeof(D) == 8) {
                            // The double bodies agree bit for bit.
                            ASSERT_TRUE(SameValue(dst[i], plain[i]))
                                << "op " << op.srcCh << op.dstCh << op.store << " frames " << frames << " gain "
                                << g[0] << " offsets " << off[0] << off[1] << " at " << i << ": " << dst[i] << " vs "
                                << plain[i];
                        } else if (std::isfinite(plain[i]) && std::isfinite(dst[i])) {
                            // Float: within one rounding of the gain and one of the product.
                            double x = std::fabs(double(source[op.srcCh == 2 ? i : i / op.dstCh]));
                            // 1.2e-7 is about the float epsilon, and the factor 3 leaves room for
                            // rounding the gain, the product and the sum. Storing a sample of 1.0
                            // with gains 1.0 and 0.5 allows 3.6e-7 * 1.5 = 5.4e-7. The last term
                            // covers results flushed to zero on one side only.
                            double bound = 3.0 * 1.2e-7 * (x * std::fabs(g[0]) + x * std::fabs(g[1]) +
                                                            (op.store ? 0.0 : std::fabs(double(initial[i])))) +
                                           2.0 * std::numeric_limits<float>::min();
                            // An infinite or NaN gain gives no usable bound; the exact comparison
                            // with the expected value above has already covered such elements.
                            if (std::isfinite(bound)) {
                                ASSERT_LE(std::fabs(double(dst[i]) - double(plain[i])), bound) << i;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(MixKernels, FloatVectorBodiesWithinOneRoundingOfPlain) { Differential<float>(PickFloatMixKernel, 32); }
TEST(MixKernels, DoubleVectorBodiesEqualPlain) { Differential<double>(PickDoubleMixKernel, 64); }

// ---- The two instruction sets of the plain bodies ---------------------------------------------

// Every slot of the baseline set against the same slot of the AVX2 set: outputs and reached
// gains bit for bit, apart and in place (store mono to stereo widens in place from the end).
template <typename D>
void SetsAgree(const std::array<MixKernel, 32>& base, const std::array<MixKernel, 32>& wide,
               const std::array<MixKernel, 4>& base24, const std::array<MixKernel, 4>& wide24) {
    // Both sets run under the same mode, so a difference in the output comes from the kernels and
    // not from how subnormals are handled.
    FlushToZeroOn ftz;
    std::mt19937 rng(7);
    const size_t lengths[] = {0, 1, 3, 4, 5, 8, 13, 31, 64, 257, 1029};
    struct Gains {
        double gl, gr, dl, dr, sl, sr;
    };
    // Each row goes to constant slots too, whose records then carry increments. By the per-frame
    // recurrence the infinite increment makes the left gain infinite from frame 1, and the
    // infinite step from frame 2; both sets must give matching values there as well.
    const Gains gains[] = {{0.7, -0.3, 0, 0, 0, 0},       {1.0, 1.0, 0, 0, 0, 0},
                           {0.25, 0.5, 1e-3, -2e-3, 0, 0}, {0.1, 0.9, 1e-4, 1e-4, -1e-7, 3e-7},
                           {1e-300, 2.0, kInf, 0, 0, 0},   {0.5, kNaN, 0, 1e-5, kInf, 0}};
    // Slots 0 to 31 index the main tables and 32 to 35 the 24-bit ones. The tables are indexed
    // directly here, so the bit meanings below must match their layout; they are the same as in
    // CheckFamily.
    for (int slot = 0; slot < 36; ++slot) {
        const bool is24 = slot >= 32;
        const int index = is24 ? slot - 32 : slot;
        const bool store = is24 ? (index & 2) : (index & 16);
        const int srcCh = is24 ? 1 : (index & 8) ? 2 : 1, dstCh = is24 ? 1 : (index & 2) ? 2 : 1;
        const int width = is24 ? 3 : (index & 4) ? int(sizeof(D)) : 2;
        MixKernel a = is24 ? base24[size_t(index)] : base[size_t(index)];
        MixKernel b = is24 ? wide24[size_t(index)] : wide[size_t(index)];
        for (size_t frames : lengths) {
            // The 8 extra bytes leave room for one element of either type, so the source is not
            // empty at zero frames.
            std::vector<BYTE> source(frames * size_t(srcCh) * size_t(width) + 8);
            for (size_t i = 0; i + sizeof(D) <= source.size(); i += sizeof(D)) {
                D v = D(std::uniform_real_distribution<double>(-2, 2)(rng));
                if (i % 56 == 24) v = std::numeric_limits<D>::denorm_min();
                std::memcpy(&source[i], &v, sizeof v);
            }
            // Any bit pattern is a valid integer sample, so the 16-bit and 24-bit sources are
            // overwritten with random bytes. The floating-point values written above stay only for
            // the family's own type.
            if (width < 4) for (BYTE& byte : source) byte = BYTE(rng());
            std::vector<D> initial(frames * size_t(dstCh));
            for (D& v : initial) v = D(std::uniform_real_distribution<double>(-1, 1)(rng));
            for (const Gains& g : gains) {
                // In place is possible only where source and destination elements have the same
                // size. The source then fills the front half of the output: writing frame 0 first
                // would fill elements 0 and 1, and source sample 1 still sits in element 1, so the
                // kernel must start from the last frame.
                const bool inPlace = store && srcCh == 1 && dstCh == 2 && width == int(sizeof(D));
                for (int run = 0; run < (inPlace ? 2 : 1); ++run) {
                    std::vector<D> out[2];
                    double reached[2][2];
                    for (int k = 0; k < 2; ++k) {
                        out[k] = initial;
                        // Two spare elements give a zero-frame run a real destination. They are
                        // not compared, as the loop below stops at initial.size().
                        out[k].resize(initial.size() + 2);
                        // A fresh copy for each kernel, so both start from identical input
                        // whatever the first one did.
                        std::vector<BYTE> src = source;
                        MixParams p = {};
                        p.destination = out[k].data();
                        p.source = src.data();
                        if (run == 1) {
                            std::memcpy(out[k].data(), source.data(), frames * sizeof(D));
                            p.source = out[k].data();
                        }
                        p.frameCount = DWORD(frames);
                        p.leftGain = g.gl, p.rightGain = g.gr;
                        p.leftIncrement = g.dl, p.rightIncrement = g.dr;
                        p.leftIncrementStep = g.sl, p.rightIncrementStep = g.sr;
                        p.sourceSampleWidth = DWORD(width);
                        p.sourceChannels = DWORD(srcCh);
                        p.destinationChannels = DWORD(dstCh);
                        (k ? b : a)(&p);
                        reached[k][0] = p.leftGain, reached[k][1] = p.rightGain;
                    }
                    for (size_t i = 0; i < initial.size(); ++i)
                        ASSERT_TRUE(SameValue(out[0][i], out[1][i]))
                            << "slot " << slot << " frames " << frames << " gain " << g.gl << " run " << run << " at "
                            << i << ": " << out[0][i] << " vs " << out[1][i];
                    EXPECT_TRUE(SameValue(reached[0][0], reached[1][0]) && SameValue(reached[0][1], reached[1][1]))
                        << "slot " << slot << " frames " << frames;
                }
            }
        }
    }
}

TEST(MixKernels, BaselineAndAvx2BodiesAgree) {
    // The AVX2 tables are called directly below, without a picker in between, and their
    // instructions would fault on a processor that lacks them.
    if (!UseAvx2Bodies()) GTEST_SKIP() << "no AVX2 here: only the baseline set runs";
    SetsAgree<float>(mix_sse::kFloatTable, mix_avx2::kFloatTable, mix_sse::kFloatTable24, mix_avx2::kFloatTable24);
    SetsAgree<double>(mix_sse::kDoubleTable, mix_avx2::kDoubleTable, mix_sse::kDoubleTable24,
                      mix_avx2::kDoubleTable24);
}

TEST(MixKernels, VectorBodyLeavesFlushToZeroSet) {
    unsigned saved = _mm_getcsr();
    // Cleared first, so that finding the bit set after the call shows that the kernel set it.
    _mm_setcsr(saved & ~0x8000u);
    // Both arrays are aligned to 16 bytes so that the vector body runs. 1e-38 times 0.001 is
    // 1e-41, far below the smallest normal float of about 1.18e-38 but still representable as a
    // subnormal, so a zero in dst[0] can only come from flushing.
    alignas(16) float src[8] = {1e-38f, 1, 1, 1, 1, 1, 1, 1};
    alignas(16) float dst[8] = {};
    MixParams p = {};
    p.destination = dst;
    p.source = src;
    p.frameCount = 8;
    p.leftGain = 0.001;
    p.sourceSampleWidth = 4;
    p.sourceChannels = p.destinationChannels = 1;
    PickFloatMixKernel(32, 1, 1, TRUE, FALSE)(&p);
    EXPECT_NE(_mm_getcsr() & 0x8000u, 0u);
    EXPECT_EQ(dst[0], 0.0f);  // the subnormal product flushed
    // The checks above are EXPECTs, which carry on after a failure, so the mode is put back for
    // later tests in either case.
    _mm_setcsr(saved);
}

TEST(MixKernels, VectorMixingSettingOffTakesPlainBody) {
    const std::atomic<bool> off{false};
    EXPECT_TRUE(mixcheck::FloatMixTakesPlainBody(&off));
}

// ---- The wrapper -----------------------------------------------------------------------------

MixParams Record(void* dst, const void* src, DWORD frames, DWORD width, DWORD srcCh, DWORD dstCh, double gl, double gr) {
    // Zeroing first means a record without a ramp, without an engine in mixWidth and without the
    // multichannel flag; a test that needs one of these sets it after the call.
    MixParams p = {};
    p.destination = dst;
    p.source = src;
    p.frameCount = frames;
    p.leftGain = gl;
    p.rightGain = gr;
    p.sourceSampleWidth = width;
    p.sourceChannels = srcCh;
    p.destinationChannels = dstCh;
    return p;
}

class MixWrapper : public ::testing::Test {};

TEST_F(MixWrapper, Shortcuts) {
    std::vector<float> src = {0.5f, -0.25f, 0.125f, 1.0f};
    std::vector<float> dst = {9, 9, 9, 9};
    MixParams p = Record(dst.data(), src.data(), 0, 4, 1, 1, 0.5, 0.5);
    // The arguments are whether to add to the destination, an optional temporary buffer and the
    // mix width in bits. This call has a non-zero gain and would store, so only the zero frame
    // count keeps the 9s in place.
    p.Mix(FALSE, nullptr, 32);
    EXPECT_EQ(dst[0], 9.0f);  // no frames, nothing written
    p = Record(dst.data(), src.data(), 4, 4, 1, 1, 0.0, 0.0);
    p.Mix(TRUE, nullptr, 32);
    EXPECT_EQ(dst[3], 9.0f);  // adding silence
    // Storing silence: exact zeros for a record given no engine, else the engine's guard.
    p.Mix(FALSE, nullptr, 32);
    for (float v : dst) EXPECT_EQ(v, 0.0f);
    CMixWidth engine;
    engine.Silence().Set(2, 300);
    // With an engine attached, stored silence takes its value from the engine's Silence object.
    // Only the magnitude is compared below, so the sign of the guard value is left open.
    p.mixWidth = &engine;
    p.Mix(FALSE, nullptr, 32);
    for (float v : dst) EXPECT_EQ(std::fabs(v), 1e-15f);
    engine.Silence().Set(0, 300);
    p.Mix(FALSE, nullptr, 32);
    for (float v : dst) EXPECT_EQ(v, 0.0f);
    // A plain copy of the bytes, and nothing at all when the buffers coincide.
    p = Record(dst.data(), src.data(), 4, 4, 1, 1, 1.0, 1.0);
    ASSERT_TRUE(p.IsPlainCopy(FALSE, 4));
    p.Mix(FALSE, nullptr, 32);
    EXPECT_EQ(dst, src);
    // Source and destination are the same array, so the samples have to come through unchanged.
    p = Record(src.data(), src.data(), 4, 4, 1, 1, 1.0, 1.0);
    p.Mix(FALSE, nullptr, 32);
    EXPECT_EQ(src[1], -0.25f);
    // Adding at gain exactly 1 is the plain sum; 0.9999999 multiplies.
    alignas(16) float a[4] = {1, 2, 3, 4};
    alignas(16) float b[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    p = Record(b, a, 4, 4, 1, 1, 1.0, 1.0);
    p.Mix(TRUE, nullptr, 32);
    EXPECT_EQ(b[3], 4.5f);
    p = Record(b, a, 4, 4, 1, 1, 0.9999999, 0.9999999);
    p.Mix(TRUE, nullptr, 32);
    // b[3] already holds 4.5 from the previous call, and this adds 4 times the gain. The expected
    // value rounds the gain to float before multiplying, as VectorReference does.
    EXPECT_EQ(b[3], 4.5f + 4.0f * float(0.9999999));
}

// Mix puts a factor of 1/sqrt(2) on both gains when it folds stereo to mono; the kernels
// themselves don't, as Reference shows. For the first frame, 1000/32768 + 6000/32768 is about
// 0.2136, times 0.7071 is 0.1511, and added to 0.25 gives about 0.4011.
TEST_F(MixWrapper, StereoFoldIsThreeDecibelsDown) {
    int16_t src[4] = {1000, 3000, -2000, 500};
    float dst[2] = {0.25f, 0.5f};
    MixParams p = Record(dst, src, 2, 2, 2, 1, 1.0 / 32768, 2.0 / 32768);
    p.Mix(TRUE, nullptr, 32);
    const double r = 0.7071067811865476;
    EXPECT_FLOAT_EQ(dst[0], float(0.25 + (1000.0 / 32768 + 2 * 3000.0 / 32768) * r));
    EXPECT_FLOAT_EQ(dst[1], float(0.5 + (-2000.0 / 32768 + 2 * 500.0 / 32768) * r));
    // Compared exactly: the caller must get back the gain it passed in, without the fold factor
    // and without the last-bit error that multiplying and dividing again could leave.
    EXPECT_EQ(p.leftGain, 1.0 / 32768);
    EXPECT_EQ(p.rightGain, 2.0 / 32768);

    double wide[4] = {0.5, 0.25, -1.0, 0.75};
    double out[2];
    p = Record(out, wide, 2, 8, 2, 1, 1.0, 1.0);
    p.Mix(FALSE, nullptr, 64);
    EXPECT_DOUBLE_EQ(out[0], 0.75 * 0.70710678118654757);
    EXPECT_DOUBLE_EQ(out[1], -0.25 * 0.70710678118654757);
    EXPECT_EQ(p.leftGain, 1.0);
    EXPECT_EQ(p.rightGain, 1.0);
    // A ramp through the fold ends at the unscaled gains.
    p = Record(out, wide, 2, 8, 2, 1, 0.0, 0.0);
    // Frame 0 plays at gain 0 and frame 1 at 0.5, so out[1] is (-0.5 + 0.375) * 0.7071, about
    // -0.088. The gain reached is 1.0, free of the fold factor.
    p.leftIncrement = p.rightIncrement = 0.5;
    p.Mix(FALSE, nullptr, 64);
    EXPECT_DOUBLE_EQ(p.leftGain, 1.0);
    EXPECT_EQ(p.leftIncrement, 0.5);
    EXPECT_DOUBLE_EQ(out[1], (-1.0 * 0.5 + 0.75 * 0.5) * 0.70710678118654757);
}

// Sources the kernels cannot read directly are converted first, into the temporary buffer when
// there is one and a piece at a time when there is not; both give the same result.
TEST_F(MixWrapper, ConvertedSourcesWithAndWithoutTemporary) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const DWORD frames = 3000;  // several pieces
    std::vector<float> f32(frames * 2);
    for (float& v : f32) v = float(unit(rng));
    std::vector<double> f64(frames * 2);
    for (double& v : f64) v = unit(rng);
    std::vector<BYTE> p24(frames * 2 * 3);
    for (BYTE& b : p24) b = BYTE(rng());
    struct Case {
        const void* src;
        DWORD width;
        int mixBits;
        DWORD srcCh, dstCh;
    } cases[] = {{f32.data(), 4, 64, 2, 2}, {f32.data(), 4, 64, 1, 2}, {f32.data(), 4, 64, 2, 1},
                 {p24.data(), 3, 64, 2, 2}, {p24.data(), 3, 32, 1, 2}, {p24.data(), 3, 32, 2, 1},
                 {f64.data(), 8, 32, 2, 2}, {f64.data(), 8, 32, 1, 1}};
    for (const Case& c : cases) {
        for (bool ramp : {false, true}) {
            for (BOOL accumulate : {FALSE, TRUE}) {
                SCOPED_TRACE(::testing::Message() << c.width << " bytes at " << c.mixBits << ", " << c.srcCh << "->"
                                                  << c.dstCh << (ramp ? " ramp" : "") << (accumulate ? " add" : ""));
                const size_t outCount = size_t(frames) * c.dstCh;
                // Doubles are used as storage even for float output, so one type serves both
                // widths. The 0.5 already in place makes adding distinguishable from storing.
                std::vector<double> withTemp(outCount, 0.5), without(outCount, 0.5);
                if (c.mixBits == 32) {
                    // A double 0.5 reinterpreted as two floats would not read as 0.5, so float
                    // runs are filled again in their own type.
                    std::fill_n(reinterpret_cast<float*>(withTemp.data()), outCount, 0.5f);
                    std::fill_n(reinterpret_cast<float*>(without.data()), outCount, 0.5f);
                }
                // Sized for stereo doubles, the largest converted form among the cases.
                std::vector<double> temp(frames * 2);
                MixParams a = Record(withTemp.data(), c.src, frames, c.width, c.srcCh, c.dstCh, 0.7, -0.4);
                // 24-bit samples keep their integer range through the conversion, so their gains
                // carry the factor 1 / 2^23.
                if (c.width == 3) a.leftGain = 0.7 / 8388608, a.rightGain = -0.4 / 8388608;
                if (ramp) {
                    // The left gain ramps by a constant increment and the right one only through
                    // its step, so both parts of the ramp are exercised separately.
                    a.leftIncrement = 1e-4 * a.leftGain;
                    a.rightIncrementStep = -1e-8 * a.rightGain;
                }
                // Copied before the first Mix, because that call changes the gains and the source
                // fields of its record.
                MixParams b = a;
                b.destination = without.data();
                a.Mix(accumulate, temp.data(), c.mixBits);
                // With a temporary the record is left describing the converted samples, pointer
                // and width alike. Without one, the caller's source pointer is back in place after
                // the call.
                EXPECT_EQ(a.source, temp.data());
                EXPECT_EQ(a.sourceSampleWidth, DWORD(c.mixBits / 8));
                b.Mix(accumulate, nullptr, c.mixBits);
                EXPECT_EQ(b.source, c.src);
                EXPECT_NEAR(a.leftGain, b.leftGain, 1e-9 * std::fabs(a.leftGain) + 1e-300);
                const size_t bytes = outCount * (c.mixBits / 8);
                const BYTE* wa = reinterpret_cast<const BYTE*>(withTemp.data());
                const BYTE* wb = reinterpret_cast<const BYTE*>(without.data());
                // Identical bits are required for constant gains only. A ramp worked through in
                // pieces may round its gains differently from one run over the whole block.
                if (!ramp) {
                    EXPECT_EQ(0, std::memcmp(wa, wb, bytes));
                }
                // Against the arithmetic straight from the source values.
                for (size_t i = 0; i < frames; i += 97) {
                    // The source value as the kernel sees it after conversion: a double source
                    // mixed at 32 bits is rounded to float first, while float and 24-bit values
                    // are exact either way.
                    auto value = [&](size_t k) {
                        if (c.width == 4) return double(f32[k]);
                        if (c.width == 8) return double(float(f64[k]));
                        return Read<double>(p24.data(), Kind::Packed24, k);
                    };
                    const double g0l = c.width == 3 ? 0.7 / 8388608 : 0.7, g0r = c.width == 3 ? -0.4 / 8388608 : -0.4;
                    const double fi = double(i);
                    double gl = g0l + (ramp ? fi * 1e-4 * g0l : 0.0);
                    // Closed form of the ramp. A step alone adds 0, 1, 2 and so on times itself,
                    // which makes i * (i - 1) / 2 in all: at frame 3 that is 0 + 1 + 2 = 3 steps,
                    // at frame 97 it is 4656.
                    double gr = g0r + (ramp ? fi * (fi - 1) / 2 * -1e-8 * g0r : 0.0);
                    double want;
                    if (c.srcCh == 2 && c.dstCh == 1) want = (gl * value(2 * i) + gr * value(2 * i + 1)) * 0.70710678118654757;
                    else want = gl * value(c.srcCh * i);
                    if (accumulate) want += 0.5;
                    // Looks at the first output element of each sampled frame, which is the left
                    // channel for stereo; the right gain enters this comparison through the folds.
                    double got = c.mixBits == 64 ? withTemp[c.dstCh * i]
                                                 : double(reinterpret_cast<const float*>(withTemp.data())[c.dstCh * i]);
                    EXPECT_NEAR(got, want, 1e-6) << i;
                }
            }
        }
    }
}

TEST_F(MixWrapper, SplitRampDezipper) {
    std::vector<float> src(2 * 512), dst(2 * 512);
    MixParams p = Record(dst.data(), src.data(), 512, 2, 2, 2, 0.5, 0.5);
    MixParams out;
    // 6 dB at 44100 Hz and 50 us.
    EXPECT_EQ(p.SplitRamp(&out, 50, 1.0, 1.0, 44100), 13u);
    EXPECT_EQ(out.frameCount, 13u);
    EXPECT_EQ(out.leftGain, 1.0);
    EXPECT_DOUBLE_EQ(out.leftIncrement, -0.5 / 13);
    EXPECT_EQ(out.leftIncrementStep, 0.0);
    EXPECT_EQ(out.source, src.data());
    EXPECT_EQ(p.frameCount, 512u - 13);
    // What is left of the block begins after the ramp, and each pointer moves by its own sample
    // size: 13 stereo frames are 52 bytes of 16-bit source and 104 bytes of float destination.
    EXPECT_EQ(p.source, reinterpret_cast<const BYTE*>(src.data()) + 13 * 2 * 2);
    EXPECT_EQ(p.destination, reinterpret_cast<BYTE*>(dst.data()) + 13 * 2 * 4);
    // A record of an engine that mixes doubles steps its destination by doubles.
    CMixWidth wide;
    wide.Set(64);
    std::vector<double> wideDst(2 * 512);
    MixParams w = Record(wideDst.data(), src.data(), 512, 2, 2, 2, 0.5, 0.5);
    w.mixWidth = &wide;
    EXPECT_EQ(w.SplitRamp(&out, 50, 1.0, 1.0, 44100), 13u);
    EXPECT_EQ(w.destination, reinterpret_cast<BYTE*>(wideDst.data()) + 13 * 2 * 8);
    // From silence: clamped at 2^-23, 138.5 dB.
    p = Record(dst.data(), src.data(), 512, 4, 2, 2, 1.0, 0.0);
    // The level of a zero gain has no finite value in dB, hence the lower limit. 138.5 dB times 50
    // microseconds at 44100 Hz is 305.3 frames. The right gain is 0 before and after, so the left
    // one sets the length.
    EXPECT_EQ(p.SplitRamp(&out, 50, 0.0, 0.0, 44100), 305u);
    // Never more than the block.
    p = Record(dst.data(), src.data(), 100, 4, 2, 2, 1.0, 1.0);
    // The full ramp would take 305 frames, so it uses up the 100 available and the remaining
    // record is empty; mixing that does nothing.
    EXPECT_EQ(p.SplitRamp(&out, 50, 0.0, 0.0, 44100), 100u);
    EXPECT_EQ(p.frameCount, 0u);
    // No ramp within 2^-23, nor for a record that ramps already.
    p = Record(dst.data(), src.data(), 512, 4, 2, 2, 1.0, 1.0);
    // 2^-23 is about 1.19e-7, so a change of 1e-7 in either direction is too small to ramp. The
    // block must then stay whole.
    EXPECT_EQ(p.SplitRamp(&out, 50, 1.0 + 1e-7, 1.0 - 1e-7, 44100), 0u);
    EXPECT_EQ(out.frameCount, 0u);
    EXPECT_EQ(p.frameCount, 512u);
    p.leftIncrement = 1e-3;
    EXPECT_EQ(p.SplitRamp(&out, 50, 0.0, 0.0, 44100), 0u);
    // NaN gains do not split.
    p = Record(dst.data(), src.data(), 512, 4, 2, 2, kNaN, 1.0);
    EXPECT_EQ(p.SplitRamp(&out, 50, 0.0, 0.0, 44100), 0u);
    // The ramp then the rest: from the old gain to the new one without a step.
    std::vector<float> ones(64, 1.0f), mixed(64);
    // Ones as the source make the output equal to the gain. The ramp covers frames 0 to 12,
    // starting at the old gain 1.0 and standing at about 0.538 on frame 12, and the rest continues
    // at 0.5 from frame 13.
    p = Record(mixed.data(), ones.data(), 64, 4, 1, 1, 0.5, 0.5);
    ASSERT_EQ(p.SplitRamp(&out, 50, 1.0, 1.0, 44100), 13u);
    out.Mix(FALSE, nullptr, 32);
    p.Mix(FALSE, nullptr, 32);
    EXPECT_EQ(mixed[0], 1.0f);
    for (int i = 1; i < 13; ++i) EXPECT_LT(mixed[i], mixed[i - 1]);
    EXPECT_NEAR(out.leftGain, 0.5, 1e-12);
    EXPECT_EQ(mixed[13], 0.5f);
}

TEST(MixParamsTests, Predicates) {
    MixParams p = Record(nullptr, nullptr, 10, 4, 2, 2, 1.0, 1.0);
    p.unity = TRUE;
    EXPECT_TRUE(p.IsUnityGain());
    EXPECT_TRUE(p.CanPassThrough());
    EXPECT_TRUE(p.IsPlainCopy(FALSE, 4));
    EXPECT_FALSE(p.IsPlainCopy(TRUE, 4));
    EXPECT_FALSE(p.IsPlainCopy(FALSE, 8));
    // A step in one channel is enough to make the record a ramp, even while both gains are 1 and
    // both increments 0.
    p.rightIncrementStep = 1e-9;
    EXPECT_FALSE(p.IsUnityGain());
    EXPECT_FALSE(p.IsPlainCopy(FALSE, 4));
    p.multichannel = TRUE;
    EXPECT_TRUE(p.IsPlainCopy(FALSE, 4));  // the speaker gains decide then
    EXPECT_FALSE(p.CanPassThrough());
    // With the multichannel flag set, the left and right gains, still 1.0 here, no longer count;
    // one non-zero speaker gain ends the silence.
    EXPECT_TRUE(p.IsSilent());  // all ten speaker gains 0
    p.speakerGains[9] = 0.1;
    EXPECT_FALSE(p.IsSilent());
    p.ScaleGains(2.0);
    EXPECT_EQ(p.leftGain, 2.0);
    EXPECT_EQ(p.rightIncrementStep, 2e-9);
    // Reset clears gains, ramp, frame count and the multichannel flag but keeps the sample format,
    // so a record can be reused for the same stream.
    p.Reset();
    EXPECT_EQ(p.leftGain, 0.0);
    EXPECT_EQ(p.frameCount, 0u);
    EXPECT_EQ(p.speakerGains[9], 0.0);
    EXPECT_FALSE(p.multichannel);
    EXPECT_EQ(p.sourceSampleWidth, 4u);
    EXPECT_EQ(p.sourceChannels, 2u);
    EXPECT_TRUE(p.IsSilent());
    // Gain 0 with an increment is silent on the first frame only, so skipping such a record would
    // lose the start of a fade-in.
    p.leftIncrement = 0.1;
    EXPECT_FALSE(p.IsSilent());
}

TEST(MixParamsTests, InitWaveFormat) {
    WAVEFORMATEX f;
    EXPECT_EQ(InitWaveFormat(&f, 3, 32, 2, 48000), S_OK);
    EXPECT_EQ(f.wFormatTag, 3);
    // 32 bits are 4 bytes, times 2 channels makes 8 bytes per frame, and 8 * 48000 gives the
    // 384000 bytes per second.
    EXPECT_EQ(f.nBlockAlign, 8);
    EXPECT_EQ(f.nAvgBytesPerSec, 384000u);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(InitWaveFormat(&f, 1, 20, 6, 44100), S_OK);
    // Sample widths round up to whole bytes: 20 bits take 3 bytes, times 6 channels is 18.
    EXPECT_EQ(f.nBlockAlign, 18);
    // Cleared before the failing call, so the word read back must come from it, and cleared again
    // afterwards so that later tests start without an old error.
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(InitWaveFormat(nullptr, 1, 16, 2, 44100), E_POINTER);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_POINTER);
    SetLastEngineErrorWord(S_OK);
}

// ---- Whole samples -----------------------------------------------------------------------------

class FakeSample : public IMixSampleBuffers {
public:
    // Creates the given number of zeroed buffers of equal size, none of them deferred. The tests
    // set the public fields directly to arrange a case and read them back to see what the
    // conversion did.
    FakeSample(LONG size, int buffers) : m_size(size) {
        for (int i = 0; i < buffers; ++i) m_data.emplace_back(size_t(size), BYTE(0));
        m_deferred.assign(size_t(buffers), FALSE);
    }
    LONG GetActualDataLength() override { return m_length; }
    HRESULT SetActualDataLength(LONG length) override {
        m_length = length;
        return S_OK;
    }
    LONG GetSize() override { return m_size; }
    BOOL IsSilent() override { return m_silent; }
    HRESULT GetBuffers(BYTE** buffers, LONG* count, BOOL* deferred) override {
        // On entry count is the room in the caller's arrays, on return the number filled in. The
        // pointers lead into m_data, so the conversion works directly on the bytes that the tests
        // inspect.
        LONG n = std::min<LONG>(*count, LONG(m_data.size()));
        for (LONG i = 0; i < n; ++i) {
            buffers[i] = m_data[i].data();
            deferred[i] = m_deferred[i];
        }
        *count = n;
        return S_OK;
    }
    void SetSampleBits(LONG bits) override { m_bits = bits; }

    LONG m_size;
    LONG m_length = 0;
    LONG m_bits = 0;
    BOOL m_silent = FALSE;
    std::vector<std::vector<BYTE>> m_data;
    std::vector<BOOL> m_deferred;
};

// Values as doubles, one per sample, read at a width.
double SampleAt(const BYTE* p, int bytes, size_t i) {
    switch (bytes) {
    case 2: {
        int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    }
    case 3: return Read<double>(p, Kind::Packed24, i);
    case 4: {
        float v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    }
    default: {
        double v;
        std::memcpy(&v, p + 8 * i, 8);
        return v;
    }
    }
}

// The counterpart of SampleAt. For 2 and 3 bytes x is a raw integer value that must fit the width,
// and a fraction would be cut off; for 4 and 8 bytes it is stored as floating point.
void PutSample(BYTE* p, int bytes, size_t i, double x) {
    switch (bytes) {
    case 2: {
        int16_t v = int16_t(x);
        std::memcpy(p + 2 * i, &v, 2);
        break;
    }
    case 3: {
        int32_t v = int32_t(x);
        p[3 * i] = BYTE(v);
        p[3 * i + 1] = BYTE(v >> 8);
        p[3 * i + 2] = BYTE(v >> 16);
        break;
    }
    case 4: {
        float v = float(x);
        std::memcpy(p + 4 * i, &v, 4);
        break;
    }
    default: std::memcpy(p + 8 * i, &x, 8);
    }
}

TEST(ConvertSampleBufferTests, EveryChannelAndWidthPair) {
    const int widths[] = {16, 24, 32, 64};
    const DWORD frames = 37;
    for (int sbits : widths)
        for (int dbits : widths)
            for (int sch : {1, 2})
                for (int dch : {1, 2}) {
                    SCOPED_TRACE(::testing::Message() << sbits << "->" << dbits << " bits, " << sch << "->" << dch);
                    const int sb = sbits / 8, db = dbits / 8;
                    // Large enough for the widest result, stereo doubles, so in this test a
                    // refusal is about the format and not about space.
                    FakeSample s(LONG(frames * 2 * 8), 2);
                    s.m_deferred[1] = TRUE;
                    s.m_length = LONG(frames * sb * sch);
                    std::vector<double> values(frames * sch);
                    for (size_t i = 0; i < values.size(); ++i) {
                        // Spreads whole numbers over -100 to 100, beginning with -100 and -63.
                        // Division by 128 is exact in float as well, and the factor 8191 makes the
                        // 24-bit values use all three bytes while staying in range.
                        double v = double(int(i * 37 % 201) - 100);
                        if (sb >= 4) v /= 128.0;
                        if (sb == 3) v *= 8191.0;
                        values[i] = v;
                        PutSample(s.m_data[0].data(), sb, i, v);
                        PutSample(s.m_data[1].data(), sb, i, v);
                    }
                    const std::vector<BYTE> before = s.m_data[0], deferredBefore = s.m_data[1];
                    HRESULT hr = ConvertSampleBuffer(&s, sch, dch, sbits, dbits);
                    EXPECT_EQ(s.m_data[1], deferredBefore);  // deferred silence is not touched
                    const bool same = sch == dch && sbits == dbits;
                    // The width may stay as it is or change between float and double. Other width
                    // changes are refused, and data and length must then be untouched; a request
                    // that changes nothing succeeds and also leaves both alone.
                    const bool widthOk = sb == db || (sb == 4 && db == 8) || (sb == 8 && db == 4);
                    if (same || !widthOk) {
                        EXPECT_EQ(hr, same ? S_OK : E_INVALIDARG);
                        EXPECT_EQ(s.m_data[0], before);
                        EXPECT_EQ(s.m_length, LONG(frames * sb * sch));
                        continue;
                    }
                    ASSERT_EQ(hr, S_OK);
                    // The new length follows from the frame count: 37 mono float frames are 148
                    // bytes and become 592 as stereo doubles.
                    EXPECT_EQ(s.m_length, LONG(frames * db * dch));
                    EXPECT_EQ(s.m_bits, dbits);
                    // The width first (narrowing rounds to float), then the channels.
                    std::vector<double> w = values;
                    if (sb == 8 && db == 4)
                        for (double& v : w) v = double(float(v));
                    for (size_t f = 0; f < frames; ++f) {
                        for (int c = 0; c < dch; ++c) {
                            double want;
                            // Folding takes the mean of the pair, and integers round downwards:
                            // the 16-bit samples -100 and -63 sum to -163 and give -82, where a
                            // division that truncates would give -81. Widening to stereo copies
                            // the sample to both channels unchanged.
                            if (sch == dch) want = w[dch == 2 ? 2 * f + c : f];
                            else if (sch == 1) want = w[f];
                            else if (db == 8) want = 0.5 * w[2 * f] + 0.5 * w[2 * f + 1];
                            else if (db == 4) want = double(float(0.5 * w[2 * f] + 0.5 * w[2 * f + 1]));
                            else want = std::floor((w[2 * f] + w[2 * f + 1]) / 2);  // arithmetic shift
                            double got = SampleAt(s.m_data[0].data(), db, dch == 2 ? 2 * f + c : f);
                            EXPECT_EQ(got, want) << "frame " << f << " channel " << c;
                        }
                    }
                }
}

TEST(ConvertSampleBufferTests, RefusesWhatDoesNotFitAndKeepsSilence) {
    // 32 -> 64 bits and 1 -> 2 channels needs four times the data.
    FakeSample s(300, 1);
    s.m_length = 100;
    std::vector<BYTE> before = s.m_data[0];
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(ConvertSampleBuffer(&s, 1, 2, 32, 64), E_INVALIDARG);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_INVALIDARG);
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(s.m_length, 100);
    EXPECT_EQ(ConvertSampleBuffer(&s, 1, 1, 32, 64), S_OK);
    EXPECT_EQ(s.m_length, 200);
    EXPECT_EQ(ConvertSampleBuffer(&s, 3, 2, 64, 64), E_INVALIDARG);
    SetLastEngineErrorWord(S_OK);
    // A null sample counts as nothing to convert and succeeds.
    EXPECT_EQ(ConvertSampleBuffer(nullptr, 1, 2, 32, 64), S_OK);

    FakeSample silent(400, 2);
    silent.m_silent = TRUE;
    silent.m_length = 64;
    silent.m_data[0][0] = 7;
    // For a silent sample only the description changes: 64 bytes halve for the narrower type and
    // again for one channel, leaving 16. The byte 7 must survive, which shows that the buffer was
    // not rewritten.
    EXPECT_EQ(ConvertSampleBuffer(&silent, 2, 1, 64, 32), S_OK);
    EXPECT_EQ(silent.m_length, 16);
    EXPECT_EQ(silent.m_bits, 32);
    EXPECT_EQ(silent.m_data[0][0], 7);
}

// Mono to stereo on doubles in place runs from the end.
TEST(ConvertSampleBufferTests, MonoToStereoDoublesInPlace) {
    // Exactly the size of the result: 16 mono doubles take 128 bytes and the stereo output fills
    // all 256.
    FakeSample s(16 * 8 * 2, 1);
    s.m_length = 16 * 8;
    // Each sample is different, so a wrong order shows up. Going forwards, frame 0 would write 0.5
    // over sample 1, and frame 1 would then read 0.5 where 1.5 was expected.
    for (int i = 0; i < 16; ++i) PutSample(s.m_data[0].data(), 8, size_t(i), i + 0.5);
    ASSERT_EQ(ConvertSampleBuffer(&s, 1, 2, 64, 64), S_OK);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(SampleAt(s.m_data[0].data(), 8, size_t(2 * i)), i + 0.5);
        EXPECT_EQ(SampleAt(s.m_data[0].data(), 8, size_t(2 * i + 1)), i + 0.5);
    }
}

}  // namespace
