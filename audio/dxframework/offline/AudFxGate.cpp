/*
 * Runs a noise gate over the blocks of a clip and records where it closes and opens, which gives
 * the silent stretches as start and end positions. A peak follower feeds a four-state machine, and
 * only the steps out of and back into the closed state make events; the gain shapes the samples,
 * but the positions do not depend on it. BeginClip has to come before a clip's first block, and
 * the blocks must arrive in order, since level, state, delay line and the last open and close
 * positions carry over between Process calls.
 */
#include "audio/dxframework/offline/AudFxGate.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "audio/clips/AudClip.h"
#include "foundation/MathUtil.h"

namespace {

// Values follow GateParams: two levels in dB, then attack, hold, release and look-ahead in ms.
// Both presets open and close at -48 dB and differ only in the hold.
const GateParams kGateLongHold = {-48, -48, 0, 2500, 0, 10};
const GateParams kGatePlain = {-48, -48, 0, 0, 0, 10};

// The way round is closed, open, holding, releasing, closed. Holding and releasing can also go
// back to open, and do so without an event, so a short dip does not split a sounding stretch.
enum GateState { kGateClosed, kGateOpen, kGateHolding, kGateReleasing };
enum GateEvent { kGateNoEvent, kGateOpened, kGateClosedNow };

class CGateFx final : public CAudFxImp {
public:
    CGateFx(DWORD rate, const GateParams* params) {
        const GateParams p = params ? *params : kGatePlain;
        // Capped so that a huge rate does not turn negative as a LONG.
        const LONG r = LONG(std::min<DWORD>(rate, 0x7FFFFFFF));
        // From dB to amplitude on the +-1 scale: -48 / 20 = -2.4, and 10 to that power is about
        // 0.00398.
        m_openLevel = std::pow(10.0, p.openDb / 20.0);
        m_closeLevel = std::pow(10.0, p.closeDb / 20.0);
        m_holdFrames = MulDivTrunc(r, p.holdMs, 1000);
        m_releaseFrames = MulDivTrunc(r, p.releaseMs, 1000);
        m_lookAheadFrames = std::max<LONG>(MulDivTrunc(r, p.lookAheadMs, 1000), 0);
        // The gain covers 60 dB of its way in the attack or release time plus 0.3 ms.
        m_attackFactor = std::pow(0.001, 1.0 / ((double(DWORD(p.attackMs)) + 0.3) * r * 0.001));
        // The 0.3 ms keeps the exponent finite when the time is 0: at 44100 Hz it makes 13.23
        // frames, and 0.001 to the power 1 / 13.23 is about 0.593 per frame.
        m_releaseFactor = std::pow(0.001, 1.0 / ((double(DWORD(p.releaseMs)) + 0.3) * r * 0.001));
        // The level follower falls by 60 dB in 40 ms.
        m_levelDecay = std::pow(0.001, 1.0 / (r * 0.04));
    }

    BOOL SupportsFormat(const WAVEFORMATEX* f) const override {
        return f && (f->wFormatTag == WAVE_FORMAT_PCM || f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) &&
               f->nChannels >= 1 && (f->wBitsPerSample == 16 || f->wBitsPerSample == 24 || f->wBitsPerSample == 32);
    }
    BOOL IsInPlace() const override { return TRUE; }
    BOOL IsAnalysisOnly() const override { return TRUE; }
    BOOL PassesSilence() const override { return FALSE; }

    BOOL BeginClip(const CAudClip& clip, LONG from, LONG) override {
        m_state = kGateClosed;
        m_gain = 0.0;
        m_firstBlock = true;
        // Clearing the flag without removing anything makes the pair listed by the previous clip's
        // last block final.
        m_provisional = false;
        // The line is made anew for this clip's channels, so its position starts anew too.
        m_linePos = 0;
        (void)from;
        try {
            // Zeroed, so nothing of an earlier clip comes out of the line. 10 ms at 44100 Hz in
            // stereo is 441 * 2 = 882 values; no look-ahead leaves it empty.
            m_line.assign(size_t(m_lookAheadFrames) * size_t(std::max<LONG>(clip.GetChannelCount(), 1)), 0.0);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        return TRUE;
    }

    BOOL Process(CAudFxJob& job) override {
        if (job.frames <= 0 || job.input.empty()) return TRUE;
        if (m_provisional) {
            const int count = m_results.GetCount();
            // The flag is set only after an Append that added exactly two positions, so the last
            // two entries are the pair to take back.
            m_results.RemoveRange(count - 2, 2);
            m_provisional = false;
        }
        if (!job.ToFloat()) return FALSE;
        const LONG channels = job.Channels();
        const long p = job.current;
        // The line holds look-ahead frames of the clip's channel count; a block of another width
        // or an empty line passes the samples by it.
        const bool useLine = !m_line.empty() && m_line.size() == size_t(m_lookAheadFrames) * size_t(channels);
        float* s = job.scratch.data();
        for (LONG f = 0; f < job.frames; ++f) {
            float* frame = s + size_t(f) * size_t(channels);
            // The loudest channel drives the follower, so one loud channel holds the gate open for
            // all. After a peak of 1.0 the level needs 48/60 of 40 ms, or 32 ms, to fall to -48
            // dB.
            for (LONG c = 0; c < channels; ++c) m_level = std::max(m_level, double(std::fabs(frame[c])));
            m_level *= m_levelDecay;
            // The negated test also turns a NaN into 0, because comparing with NaN gives false.
            if (!(m_level > 0.0)) m_level = 0.0;
            GateEvent event = kGateNoEvent;
            switch (m_state) {
            case kGateClosed:
                if (m_level > m_openLevel) m_state = kGateOpen, event = kGateOpened;
                break;
            case kGateOpen:
                if (m_level >= m_closeLevel)
                    m_gain = (m_gain - 1.0) * m_attackFactor + 1.0;
                else
                    m_state = kGateHolding, m_holdCount = m_holdFrames;
                break;
            case kGateHolding:
                // Coming back from a hold takes more than the open level, not just the close
                // level.
                if (m_level > m_openLevel)
                    m_state = kGateOpen;
                else if (m_holdCount > 0)
                    --m_holdCount;
                else
                    m_state = kGateReleasing, m_releaseCount = m_releaseFrames;
                break;
            case kGateReleasing:
                if (m_level > m_openLevel) {
                    m_state = kGateOpen;
                } else if (m_releaseCount > 0) {
                    m_gain *= m_releaseFactor;
                    --m_releaseCount;
                } else {
                    // With H hold and R release frames the gate closes H + R + 2 frames after the
                    // level fell below the close level, since each change of state uses up a
                    // frame. The silence is listed from this later frame.
                    event = kGateClosedNow;
                    m_state = kGateClosed;
                }
                break;
            }
            if (useLine) {
                // A ring of frames: the slot's old frame goes out under the present gain and the
                // new one takes its place, to come out m_lookAheadFrames later.
                double* slot = m_line.data() + size_t(m_linePos) * size_t(channels);
                for (LONG c = 0; c < channels; ++c) {
                    const double delayed = slot[c];
                    slot[c] = frame[c];
                    frame[c] = float(delayed * m_gain);
                }
                if (++m_linePos >= m_lookAheadFrames) m_linePos = 0;
            }
            // The clip begins closed, so its first silence starts at the first block. This must
            // precede the event below: a gate that opens on frame 0 then has equal positions, and
            // no empty pair is listed.
            if (m_firstBlock) {
                m_firstBlock = false;
                m_lastClose = p;
            }
            if (event == kGateOpened) {
                m_lastOpen = p + f;
                if (m_lastOpen != m_lastClose && !Append(m_lastClose, m_lastOpen)) return FALSE;
            } else if (event == kGateClosedNow) {
                m_lastClose = p + f;
            }
        }
        if (!job.FromFloat()) return FALSE;
        // A silence still running at the block's end is listed up to there, and taken back by the
        // next block, which knows where it really ends.
        if (m_state == kGateClosed && m_lastClose != m_lastOpen) {
            if (!Append(m_lastClose, p + job.frames)) return FALSE;
            m_provisional = true;
        }
        return TRUE;
    }

    FWArray<long> m_results{64};

private:
    // Positions are kept from the clip's start and listed from its place on the track.
    bool Append(long a, long b) {
        const int n = m_results.GetCount();
        const long origin = long(GetClipOrigin());
        if (m_results.InsertAt(n, origin + a) && m_results.InsertAt(n + 1, origin + b)) return true;
        // Takes back a start whose end could not be added, so the list keeps whole pairs.
        if (m_results.GetCount() > n) m_results.RemoveRange(n, m_results.GetCount() - n);
        return false;
    }

    double m_openLevel = 0, m_closeLevel = 0;
    LONG m_holdFrames = 0, m_releaseFrames = 0, m_lookAheadFrames = 0;
    double m_attackFactor = 0, m_releaseFactor = 0, m_levelDecay = 0;
    GateState m_state = kGateClosed;
    double m_level = 0, m_gain = 0;
    LONG m_holdCount = 0, m_releaseCount = 0;
    std::vector<double> m_line;
    LONG m_linePos = 0;
    bool m_firstBlock = false, m_provisional = false;
    long m_lastClose = 0, m_lastOpen = 0;
};

}  // namespace

const GateParams* GetGateDefaults(int index) { return index == 1 ? &kGateLongHold : &kGatePlain; }

CAudFxGate::CAudFxGate(DWORD sampleRate, const GateParams* params) : CAudFx(new CGateFx(sampleRate, params)) {}

// The cast holds because the constructor above hands the base a CGateFx and nothing else.
const FWArray<long>& CAudFxGate::GetGateResults() const { return static_cast<CGateFx*>(Engine())->m_results; }
