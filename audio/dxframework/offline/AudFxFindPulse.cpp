#include "audio/dxframework/offline/AudFxFindPulse.h"

#include <algorithm>
#include <cmath>

#include "audio/clips/AudClip.h"
#include "foundation/MathUtil.h"

namespace {

const PulseParams kPulseDefaults = {-48, 120};

class CFindPulseFx final : public CAudFxImp {
public:
    CFindPulseFx(DWORD rate, const PulseParams* params) : m_params(params ? *params : kPulseDefaults) {
        const LONG r = LONG(std::min<DWORD>(rate, 0x7FFFFFFF));
        m_spacing = MulDivTrunc(r, m_params.spacingMs, 1000);
        // At least one frame, so that a rate below 100 still moves along the block.
        m_window = std::max<LONG>(r / 100, 1);
    }

    BOOL SupportsFormat(const WAVEFORMATEX* f) const override {
        return f && (f->wFormatTag == WAVE_FORMAT_PCM || f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) &&
               (f->nChannels == 1 || f->nChannels == 2) &&
               (f->wBitsPerSample == 16 || f->wBitsPerSample == 24 || f->wBitsPerSample == 32);
    }
    BOOL IsAnalysisOnly() const override { return TRUE; }

    BOOL BeginClip(const CAudClip&, LONG from, LONG) override {
        m_previousPeak = 0.0;
        m_windowPeak = 0.0;
        m_windowFill = 0;
        // So that a pulse in the clip's very first window counts.
        m_lastPulse = LONGLONG(from) - m_spacing - 1;
        return TRUE;
    }

    BOOL Process(CAudFxJob& job) override {
        const double threshold = std::pow(10.0, m_params.riseDb / 20.0);
        if (job.frames <= 0 || job.input.empty()) return TRUE;
        const LONG channels = job.Channels();
        if (channels < 1 || channels > 2) return FALSE;
        // Every depth becomes float first and is mixed down after, so that each channel counts
        // whatever the width of its samples.
        if (!job.ToFloat()) return FALSE;
        float* s = job.scratch.data();
        if (channels == 2) MixStereoToMonoFloat(32, s, s, job.frames);
        // The 10 ms windows run on across the blocks, so that a pulse's place does not depend
        // on where a block happens to begin.
        for (LONG i = 0; i < job.frames; ++i) {
            m_windowPeak = std::max(m_windowPeak, double(std::fabs(s[i])));
            if (++m_windowFill < m_window) continue;
            const double peak = m_windowPeak;
            m_windowPeak = 0.0;
            m_windowFill = 0;
            const double rise = peak - m_previousPeak;
            m_previousPeak = peak;
            if (!(rise > threshold)) continue;
            const LONGLONG q = LONGLONG(job.current) + i + 1;
            if (q - m_lastPulse > m_spacing) {
                const int n = m_results.GetCount();
                // Listed from the clip's place on the track; spacing is kept within the clip.
                if (!m_results.InsertAt(n, long(GetClipOrigin() + q)) || !m_results.InsertAt(n + 1, long(rise * 32767.0))) {
                    if (m_results.GetCount() > n) m_results.RemoveRange(n, m_results.GetCount() - n);
                    return FALSE;
                }
            }
            m_lastPulse = q;
        }
        return TRUE;
    }

    FWArray<long> m_results{64};

private:
    PulseParams m_params;
    LONG m_spacing = 0, m_window = 1;
    double m_previousPeak = 0.0, m_windowPeak = 0.0;
    LONG m_windowFill = 0;
    LONGLONG m_lastPulse = 0;
};

}  // namespace

const PulseParams* GetPulseDefaults() { return &kPulseDefaults; }

CAudFxFindPulse::CAudFxFindPulse(DWORD sampleRate, const PulseParams* params)
    : CAudFx(new CFindPulseFx(sampleRate, params)) {}

const FWArray<long>& CAudFxFindPulse::GetPulseResults() const {
    return static_cast<CFindPulseFx*>(Engine())->m_results;
}
