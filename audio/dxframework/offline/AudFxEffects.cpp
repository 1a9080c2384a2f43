/*
 * Each effect is an engine private to this file, wrapped by a small runner that creates it and
 * hands it to CAudFx, which owns it. The engines see a range as a series of blocks: apart from
 * reverse, which moves whole frames as bytes, they turn a block into floats in the job's scratch
 * buffer, change it there and convert it back. Normalize and DC removal need two passes, so their
 * runners pass the address of the engine's measuring flag to the base class, and what the first
 * pass gathers stays in the engine for the second. Pointers to gain, normalize and DC parameters
 * are kept, while fade curves and band lists are copied.
 */
#include "audio/dxframework/offline/AudFxEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/engine/EngineError.h"
#include "foundation/MathUtil.h"

// Exactly -144 already gives 0, so the default GainParams are a true identity: 0 dB gives 1 on the
// straight paths and the cross paths add nothing.
double AudFxDbToGain(double db) { return db > -144.0 ? std::pow(10.0, db / 20.0) : 0.0; }

namespace {

// A constant gain is a single piece with equal ends: 14142 / 10000 is about 1.414, or +3 dB.
const FadeSegment kLouder[] = {{1, 14142, 14142, 10000}, {0, 0, 0, 0}};
const FadeSegment kSofter[] = {{1, 7071, 7071, 10000}, {0, 0, 0, 0}};
const FadeSegment kLinearIn[] = {{1, 0, 100, 100}, {0, 0, 0, 0}};
const FadeSegment kLinearOut[] = {{1, 100, 0, 100}, {0, 0, 0, 0}};
// Nine equal shares, each doubling the level, which comes close to an even rise in dB. Doubling
// cannot start from 0, so the first piece is a straight line from 0 to 1/256.
const FadeSegment kSlowIn[] = {{1, 0, 1, 256},    {1, 1, 2, 256},    {1, 2, 4, 256},
                               {1, 4, 8, 256},    {1, 8, 16, 256},   {1, 16, 32, 256},
                               {1, 32, 64, 256},  {1, 64, 128, 256}, {1, 128, 256, 256}, {0, 0, 0, 0}};
const FadeSegment kFastOut[] = {{1, 256, 128, 256}, {1, 128, 64, 256}, {1, 64, 32, 256}, {1, 32, 16, 256},
                                {1, 16, 8, 256},    {1, 8, 4, 256},    {1, 4, 2, 256},   {1, 2, 1, 256},
                                {1, 1, 0, 256},     {0, 0, 0, 0}};
// Each piece halves what is left to full level (128, 64, 32 and so on of 256), so most of the rise
// falls in the first pieces.
const FadeSegment kFastIn[] = {{1, 0, 128, 256},   {1, 128, 192, 256}, {1, 192, 224, 256}, {1, 224, 240, 256},
                               {1, 240, 248, 256}, {1, 248, 252, 256}, {1, 252, 254, 256}, {1, 254, 255, 256},
                               {1, 255, 256, 256}, {0, 0, 0, 0}};
const FadeSegment kSlowOut[] = {{1, 256, 255, 256}, {1, 255, 254, 256}, {1, 254, 252, 256}, {1, 252, 248, 256},
                                {1, 248, 240, 256}, {1, 240, 224, 256}, {1, 224, 192, 256}, {1, 192, 128, 256},
                                {1, 128, 0, 256},   {0, 0, 0, 0}};

class CGainFx final : public CAudFxImp {
public:
    explicit CGainFx(const GainParams* params) : m_params(params) {}
    BOOL IsInPlace() const override { return TRUE; }
    // Mono uses leftToLeft and invertLeft alone. Null parameters act as the identity matrix, and
    // more than two channels fail the run.
    BOOL Process(CAudFxJob& job) override {
        static const GainParams identity;
        const GainParams& p = m_params ? *m_params : identity;
        if (job.Channels() > 2 || !job.ToFloat()) return FALSE;
        const float g0 = float(AudFxDbToGain(p.leftToLeft)), g1 = float(AudFxDbToGain(p.rightToLeft));
        const float g2 = float(AudFxDbToGain(p.leftToRight)), g3 = float(AudFxDbToGain(p.rightToRight));
        float* s = job.scratch.data();
        if (job.Channels() == 1) {
            for (LONG i = 0; i < job.frames; ++i) s[i] = p.invertLeft ? -(s[i] * g0) : s[i] * g0;
        } else {
            for (LONG i = 0; i < job.frames; ++i) {
                // Both inputs are read before either result is stored, because the results
                // overwrite them.
                const float l = s[2 * i], r = s[2 * i + 1];
                // With g0 = g3 = 1 and g1 = g2 = 0.5, the frame (0.5, 0.25) becomes (0.625, 0.5).
                // Inversion applies to the finished mix, not to the inputs.
                float left = l * g0 + r * g1, right = l * g2 + r * g3;
                if (p.invertRight) right = -right;
                if (p.invertLeft) left = -left;
                s[2 * i] = left;
                s[2 * i + 1] = right;
            }
        }
        return job.FromFloat();
    }

private:
    const GainParams* m_params;
};

class CFadeFx final : public CAudFxImp {
public:
    explicit CFadeFx(const FadeSegment* curve) {
        // The list must end with a piece of weight 0, as nothing else stops the walk. A null curve
        // gives no pieces, and Process then leaves the audio as it is.
        for (const FadeSegment* s = curve; s && s->weight != 0; ++s) {
            m_segments.push_back(*s);
            m_weights += s->weight;
        }
    }
    BOOL IsInPlace() const override { return TRUE; }
    BOOL Process(CAudFxJob& job) override {
        if (m_segments.empty() || m_weights <= 0) return TRUE;
        const int channels = job.Channels();
        if (!job.ToFloat()) return FALSE;
        // The curve stretches over the whole job range, not over the block, so a fade runs on
        // smoothly through many blocks.
        const LONG span = job.end - job.start;
        float* s = job.scratch.data();
        // No position is kept between calls: each block starts at the first piece and walks
        // forward to its own place.
        LONG segStart = job.start, weights = 0;
        size_t k = 0;
        LONG segEnd = job.start + MulDivTrunc(span, m_segments[0].weight, m_weights);
        for (LONG i = 0; i < job.frames; ++i) {
            const LONG at = job.current + i;
            // A range shorter than the number of pieces gives some of them no frames; the loop
            // steps over these.
            while (at >= segEnd && k + 1 < m_segments.size()) {
                weights += m_segments[k].weight;
                ++k;
                segStart = segEnd;
                // Ends come from the running sum of weights, not from adding rounded lengths. Nine
                // equal pieces over 1000 frames end at 111, 222 and so on up to 1000; adding 111
                // nine times would stop at 999.
                segEnd = job.start + MulDivTrunc(span, weights + m_segments[k].weight, m_weights);
            }
            // Past this check the piece holds at least one frame, so the division below cannot be
            // by zero.
            if (at < segStart || at >= segEnd) continue;
            // A gain of its own for every frame: a smooth line, no steps of whole levels.
            const FadeSegment& seg = m_segments[k];
            // A linear fade in over 1000 frames has level 25 at frame 250, a gain of 0.25. The
            // last frame gets 0.999: the end value itself is not reached inside the piece.
            const double level = seg.from + double(seg.to - seg.from) * double(at - segStart) / double(segEnd - segStart);
            const float gain = seg.divisor ? float(level / seg.divisor) : 0.0f;
            for (int c = 0; c < channels; ++c) s[size_t(i) * channels + c] *= gain;
        }
        return job.FromFloat();
    }

private:
    std::vector<FadeSegment> m_segments;
    LONG m_weights = 0;
};

class CReverseFx final : public CAudFxImp {
public:
    // Process turns round the frames of one block only, so the range as a whole comes out reversed
    // only if the blocks are also taken from the last to the first.
    BOOL IsReversed() const override { return TRUE; }
    BOOL Process(CAudFxJob& job) override {
        const size_t frame = job.format.nBlockAlign;
        if (frame == 0 || job.output.size() < size_t(job.frames) * frame) return FALSE;
        // Whole frames are copied, so left and right keep their places and any sample width works.
        // Input and output must be separate buffers, or the second half would read frames already
        // overwritten.
        for (LONG i = 0; i < job.frames; ++i)
            std::memcpy(job.output.data() + size_t(i) * frame, job.input.data() + size_t(job.frames - 1 - i) * frame,
                        frame);
        return TRUE;
    }
};

class CConvertBitsFx final : public CAudFxImp {
public:
    explicit CConvertBitsFx(LONG bits) : m_bits(bits) {}
    BOOL SupportsFormat(const WAVEFORMATEX* f) const override {
        return f && (f->wFormatTag == WAVE_FORMAT_PCM || f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) &&
               (f->nChannels == 1 || f->nChannels == 2) &&
               (f->wBitsPerSample == 16 || f->wBitsPerSample == 24 || f->wBitsPerSample == 32);
    }
    // The frame size may change here: 16-bit stereo takes 4 bytes a frame, 24-bit stereo 6.
    void GetOutputFormat(const WAVEFORMATEX& input, WAVEFORMATEX* output) const override {
        *output = CAudFxConvertBits::TargetFormat(input, m_bits);
    }
    BOOL Process(CAudFxJob& job) override {
        // The job's output layout is the target's.
        return job.ToFloat() && job.FromFloat(TRUE);
    }

private:
    LONG m_bits;
};

class CNormalizeFx final : public CAudFxImp {
public:
    explicit CNormalizeFx(const NormalizeParams* params) : m_params(params) {}
    // Set through its address by the base class's two-pass run; it switches both Process and
    // IsAnalysisOnly.
    BOOL measuring = FALSE;
    BOOL IsInPlace() const override { return TRUE; }
    BOOL IsAnalysisOnly() const override { return measuring; }
    BOOL BeginClip(const CAudClip&, LONG, LONG) override {
        // Only a measuring pass clears the peak. Clearing it at the start of the writing pass too
        // would make every range look silent.
        if (measuring) m_peak = 0.0f;
        return TRUE;
    }
    BOOL Process(CAudFxJob& job) override {
        if (!m_params) return FALSE;
        if (measuring) {
            if (!job.ToFloat()) return FALSE;
            // One peak is taken over all channels together, so the balance between left and right
            // survives the scaling.
            const LONG count = job.frames * job.Channels();
            for (LONG i = 0; i < count; ++i) m_peak = std::max(m_peak, std::fabs(job.scratch[size_t(i)]));
            return TRUE;
        }
        // A silent range stays as it is.
        if (m_peak == 0.0f) return TRUE;
        // A target of 0 dB and a peak of 0.5 give a factor of 2. It is applied during the
        // conversion to float, which saves a second loop.
        const double factor = AudFxDbToGain(m_params->targetDb) / m_peak;
        return job.ToFloat(factor) && job.FromFloat();
    }

private:
    const NormalizeParams* m_params;
    float m_peak = 0.0f;
};

class CRemoveDCFx final : public CAudFxImp {
public:
    explicit CRemoveDCFx(RemoveDcParams* params) : m_params(params) {}
    BOOL measuring = FALSE;
    BOOL IsInPlace() const override { return TRUE; }
    BOOL IsAnalysisOnly() const override { return measuring; }
    BOOL BeginClip(const CAudClip&, LONG, LONG) override {
        if (!m_params) return FALSE;
        if (measuring) {
            // Zeroes the sums but keeps their number; Process adds entries when a block has more
            // channels.
            m_sum.assign(m_sum.size(), 0.0);
            m_count = 0;
            return TRUE;
        }
        // The means of the measuring pass become the offsets to remove, one for each channel.
        m_offset.assign(m_sum.size(), 0.0f);
        // The count is in frames, as each channel has its own sum. With nothing measured the
        // offset is 0.
        for (size_t c = 0; c < m_sum.size(); ++c) m_offset[c] = m_count > 0 ? float(m_sum[c] / double(m_count)) : 0.0f;
        // Reported before the threshold is applied, so the caller sees the measured value even
        // where it is then left in the audio. An offset of 0.004 under a threshold of 0.01 is
        // shown but not removed.
        m_params->leftOffset = m_offset.empty() ? 0.0f : m_offset[0];
        m_params->rightOffset = m_offset.size() > 1 ? m_offset[1] : m_params->leftOffset;
        if (m_params->useThreshold)
            for (float& o : m_offset)
                if (std::fabs(o) < std::fabs(m_params->threshold)) o = 0.0f;
        return TRUE;
    }
    BOOL Process(CAudFxJob& job) override {
        if (!m_params) return FALSE;
        const int channels = job.Channels();
        if (channels < 1) return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
        if (measuring) {
            if (!job.ToFloat()) return FALSE;
            if (m_sum.size() < size_t(channels)) m_sum.resize(size_t(channels), 0.0);
            const float* s = job.scratch.data();
            for (LONG i = 0; i < job.frames; ++i)
                for (int c = 0; c < channels; ++c) m_sum[size_t(c)] += s[size_t(i) * channels + c];
            m_count += job.frames;
            return TRUE;
        }
        // The applying pass reads the clip the measuring pass read.
        if (m_offset.size() < size_t(channels)) return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
        // With nothing to subtract the block stays untouched, sparing it a trip through float and
        // back.
        if (std::all_of(m_offset.begin(), m_offset.end(), [](float o) { return o == 0.0f; })) return TRUE;
        if (!job.ToFloat()) return FALSE;
        float* s = job.scratch.data();
        for (LONG i = 0; i < job.frames; ++i)
            for (int c = 0; c < channels; ++c) s[size_t(i) * channels + c] -= m_offset[size_t(c)];
        return job.FromFloat();
    }

private:
    RemoveDcParams* m_params;
    std::vector<double> m_sum;
    LONGLONG m_count = 0;
    std::vector<float> m_offset;
};

class CEqFxProxy : public CAudFxImp {
public:
    explicit CEqFxProxy(const EqBand* bands) {
        // Copies the bands up to the one of family 0, which must be present to end the list; null
        // counts as empty.
        for (const EqBand* b = bands; b && b->family != 0; ++b) m_bands.push_back(*b);
    }
    BOOL IsInPlace() const override { return TRUE; }

protected:
    std::vector<EqBand> m_bands;
};

class CEqFx final : public CEqFxProxy {
public:
    struct Section {
        // In the order a1, a2, b1, b2, g: feedback, feedforward, then the section's gain.
        float c[5];
        float s0, s1;
    };
    CEqFx(LONG sampleRate, const EqBand* bands) : CEqFxProxy(bands), m_rate(sampleRate) {}
    // Clears the filter memory but keeps the coefficients, so no tail of one clip rings into the
    // next.
    BOOL BeginClip(const CAudClip&, LONG, LONG) override {
        for (auto& channel : m_sections)
            for (Section& s : channel) s.s0 = s.s1 = 0.0f;
        return TRUE;
    }
    // Runs at the first block instead of in the constructor, which has no way to return a failure.
    // Later calls return at once.
    BOOL Design() {
        if (m_designed) return TRUE;
        for (const EqBand& band : m_bands) {
            EqFilterDesign design;
            if (!DesignFilterSections(&design, DWORD(m_rate), band) || design.count <= 0) return EngineFail(E_INVALIDARG), FALSE;
            for (int i = 0; i < design.count; ++i) {
                const FilterSectionFixed& f = design.sections[size_t(i)];
                const LONG words[5] = {f.a1, f.a2, f.b1, f.b2, f.g};
                Section s{};
                // The factor is 1/65536: the designer's words have 16 fraction bits, so 65536
                // becomes 1.0 and 32768 becomes 0.5.
                for (int k = 0; k < 5; ++k) s.c[k] = float(words[k] * 1.52587890625e-5);
                // Both channels get the same coefficients, each with a memory of its own.
                for (auto& channel : m_sections) channel.push_back(s);
            }
            ReleaseFilterDesign(&design);
        }
        m_designed = TRUE;
        return TRUE;
    }
    BOOL Process(CAudFxJob& job) override {
        if (!Design()) return FALSE;
        const int channels = job.Channels();
        // Only two channels have filter state.
        if (channels < 1 || channels > 2) return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
        if (m_sections[0].empty()) return TRUE;
        if (!job.ToFloat()) return FALSE;
        float* samples = job.scratch.data();
        for (int c = 0; c < channels; ++c) {
            std::vector<Section>& chain = m_sections[size_t(c)];
            for (LONG i = 0; i < job.frames; ++i) {
                float x = samples[size_t(i) * channels + c];
                for (Section& s : chain) {
                    // The feedback terms are added, so a1 and a2 must already carry their sign.
                    // With a1 = 0.5, b1 = 1, g = 0.5 and the rest 0, the input 1, 0 gives w = 1,
                    // 0.5 and output 0.5, 0.75.
                    const float w = x + s.c[0] * s.s0 + s.c[1] * s.s1;
                    const float y = s.c[4] * (w + s.c[2] * s.s0 + s.c[3] * s.s1);
                    // The older value must move on before s0 is replaced; both then carry over
                    // into the next block.
                    s.s1 = s.s0;
                    s.s0 = w;
                    x = y;
                }
                samples[size_t(i) * channels + c] = x;
            }
        }
        return job.FromFloat();
    }

private:
    // The coefficients hold for this rate alone: a band designed for 1000 Hz at 44100 acts near
    // 1088 Hz on audio at 48000.
    LONG m_rate;
    BOOL m_designed = FALSE;
    std::vector<Section> m_sections[2];
};

}  // namespace

const FadeSegment* GetFadeCurve(int index) {
    static const FadeSegment* const curves[] = {kLouder, kSofter, kLinearIn, kLinearOut,
                                                kSlowIn, kFastOut, kFastIn,   kSlowOut};
    // The bound must grow with the table; the position in the table is the index callers use.
    return index >= 0 && index < 8 ? curves[index] : nullptr;
}

CAudFxGain::CAudFxGain(const GainParams* params) : CAudFx(new CGainFx(params)) {}
CAudFxFade::CAudFxFade(const FadeSegment* curve) : CAudFx(new CFadeFx(curve)) {}
CAudFxReverse::CAudFxReverse() : CAudFx(new CReverseFx) {}

CAudFxConvertBits::CAudFxConvertBits(LONG bits) : CAudFx(new CConvertBitsFx(bits)) {}

// The engine's GetOutputFormat calls this as well, so a caller asking beforehand gets the same
// answer as the run.
WAVEFORMATEX CAudFxConvertBits::TargetFormat(const WAVEFORMATEX& input, LONG bits) {
    return AudFxFormatAtDepth(input, bits);
}
CAudFxEq::CAudFxEq(LONG sampleRate, const EqBand* bands) : CAudFx(new CEqFx(sampleRate, bands)) {}
CAudFxNormalize::CAudFxNormalize(const NormalizeParams* params) : CAudFx(new CNormalizeFx(params)) {}
CAudFxRemoveDc::CAudFxRemoveDc(RemoveDcParams* params) : CAudFx(new CRemoveDCFx(params)), m_params(params) {}

BOOL CAudFxNormalize::ApplyToClip(IFileSys* fileSys, const CAudClip& clip, LPCWSTR path, LONG from, LONG to,
                                  CAudProgressAdvise* progress) {
    // The cast holds because the constructor always creates this engine type.
    auto* engine = static_cast<CNormalizeFx*>(Engine());
    return ApplyMeasured(fileSys, clip, path, from, to, -1, progress, &engine->measuring);
}

BOOL CAudFxRemoveDc::ApplyToClip(IFileSys* fileSys, const CAudClip& clip, LPCWSTR path, LONG from, LONG to,
                                 CAudProgressAdvise* progress) {
    auto* engine = static_cast<CRemoveDCFx*>(Engine());
    LONG measureTo = -1;
    WAVEFORMATEXTENSIBLE ext{};
    const WAVEFORMATEX& f = ext.Format;
    // The rate in f is valid only once the copy has succeeded, hence the order of the tests. From
    // frame 1000 at 44100 the measuring ends at 1000 + 220500 = 221500; if any test fails, the
    // limit stays at -1.
    if (m_params && m_params->firstFiveSeconds && clip.GetImp() && clip.GetImp()->CopyWaveFormat(&ext.Format, sizeof ext))
        measureTo = std::max<LONG>(from, 0) + LONG(std::min<LONGLONG>(5LL * f.nSamplesPerSec, 0x7FFFFFFF));
    return ApplyMeasured(fileSys, clip, path, from, to, measureTo, progress, &engine->measuring);
}

BOOL CAudFxNormalize::Apply(const AudFxRun& run, aud::CAudTrack& track, LPCWSTR nameText, LONG start, LONG end) {
    // Each clip is measured separately, so clips peaking at 0.5 and 0.25 both end at the target
    // and their relative loudness changes. The final 0 sets no time limit.
    return ApplyTrack(run, track, nameText, start, end, &static_cast<CNormalizeFx*>(Engine())->measuring, 0);
}

BOOL CAudFxRemoveDc::Apply(const AudFxRun& run, aud::CAudTrack& track, LPCWSTR nameText, LONG start, LONG end) {
    // Given in seconds, since clips on a track may differ in rate: five seconds are 220500 frames
    // at 44100 but 240000 at 48000.
    const LONGLONG seconds = m_params && m_params->firstFiveSeconds ? 5 : 0;
    return ApplyTrack(run, track, nameText, start, end, &static_cast<CRemoveDCFx*>(Engine())->measuring, seconds);
}
