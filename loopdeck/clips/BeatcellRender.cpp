// Turning a clip into sound for one buffer. Runs on the audio thread under the player's lock:
// nothing here allocates once the play and fade records have grown to what a buffer needs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "loopdeck/clips/Beatcell.h"

namespace {

// Saturates instead of wrapping. An overflow needs both operands on the same side of zero, so the
// sign of b alone tells which end was passed. A clip whose start plus length overflows thus gets
// the end kBeatTimeInfinite, which Schedule takes as no end.
LONGLONG AddClamped(LONGLONG a, LONGLONG b) {
    LONGLONG r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kBeatTimeInfinite : -kBeatTimeInfinite - 1;
    return r;
}

// For p from 0 to 1 the centre leaves both sides at full level and a move only lowers the opposite
// side: p = 0.75 gives 0.5 on the left and 1.0 on the right.
float PanLeft(float p) { return std::min(2.0f * (1.0f - p), 1.0f); }
float PanRight(float p) { return std::min(2.0f * p, 1.0f); }

// Reads the slice's audio at a fractional frame; nothing outside [0, frames).
struct SliceReader {
    const float* x;
    LONGLONG frames;
    int channels;
    // Interpolates linearly between two neighbouring frames. Within the last frame the neighbour
    // is the one just past the slice, so a slice that ends with its wave relies on the guard frame
    // behind the audio. A mono source leaves v[1] at zero.
    void At(double q, float* v) const {
        v[0] = v[1] = 0.0f;
        if (q < 0.0 || q >= double(frames)) return;
        const LONGLONG i = LONGLONG(q);
        const float fr = float(q - double(i));
        const float* s = x + i * channels;
        for (int c = 0; c < channels; ++c) v[c] = fr == 0.0f ? s[c] : (1.0f - fr) * s[c] + fr * s[c + channels];
    }
};

}  // namespace

// ---- Slices --------------------------------------------------------------------------------

HRESULT CBeatcellSlice::RenderPlain(LONGLONG a, LONGLONG at, LONGLONG count, LONGLONG slot, float* out,
                                    const WAVEFORMATEX& outFormat, float clipGain, float clipPan) const {
    return Mix(a, at, count, slot, out, outFormat, clipGain, clipPan, 1.0, 1.0f);
}

// Twelve steps of shift double the reading speed: with a rateFactor of 1, a shift of 12 moves two
// source frames per output frame and -12 moves half a frame.
HRESULT CBeatcellSlice::RenderShifted(LONGLONG a, LONGLONG at, LONGLONG count, LONGLONG slot, float* out,
                                      const WAVEFORMATEX& outFormat, float clipGain, float clipPan,
                                      LONG shift) const {
    return Mix(a, at, count, slot, out, outFormat, clipGain, clipPan, std::pow(2.0, shift / 12.0) * rateFactor, 0.5f);
}

// Here a is the first output frame within the slot, at the first frame to write in out, and slot
// the output frames the slice has to fill. Nothing is kept between calls: each frame is worked out
// from its place in the slot, so consecutive buffers join without a seam.
HRESULT CBeatcellSlice::Mix(LONGLONG a, LONGLONG at, LONGLONG count, LONGLONG slot, float* out,
                            const WAVEFORMATEX& outFormat, float clipGain, float clipPan, double rate,
                            float stereoToMono) const {
    if (!m_wave || format.wBitsPerSample != 32) return E_FAIL;
    const int srcCh = format.nChannels;
    const int dstCh = outFormat.nChannels;
    if ((srcCh != 1 && srcCh != 2) || (dstCh != 1 && dstCh != 2) || !out) return E_INVALIDARG;
    // The slice never reads past its block, whatever its lengths say.
    const LONGLONG u = std::min<LONGLONG>(sampleLength, LONGLONG(m_wave->Frames()) - m_offset);
    if (u <= 0 || count <= 0 || !(rate > 0.0)) return S_OK;
    const LONGLONG w = slot < 1 ? u : slot;
    const LONGLONG R = format.nSamplesPerSec;
    // The slot is converted to source frames so that it can be compared with u: 1000 output frames
    // at rate 2 use up 2000 source frames.
    const LONGLONG E = rate == 1.0 ? w : std::llround(double(w) * rate);
    if (E <= 0) return S_OK;
    const float gL = PanLeft(clipPan) * PanLeft(pan) * gain * clipGain;
    const float gR = PanRight(clipPan) * PanRight(pan) * gain * clipGain;
    const SliceReader src{m_wave->Data() + size_t(m_offset) * srcCh, u, srcCh};

    // How the slice fills a slot of E source frames: as it is, cut into its own tail, or repeated.
    enum { kFit, kCut, kRepeat } shape = E == u ? kFit : E < u ? kCut : kRepeat;
    LONGLONG X = 0, F = 0, n = 1, step = u;
    if (shape == kCut) {
        // The slice starts as it is, then fades over to a reading u - E frames further on, so its
        // own ending lands on the slot's end. With u = 1000, E = 800 and R = 44100, X is 640 and F
        // is 160: frame 160 blends in source frame 360, and frame 799 reaches 999. A slot almost
        // as long as the slice gets a fade of at most 25 ms.
        X = std::min<LONGLONG>(LONGLONG(0.8 * double(E)), R / 4);
        if (double(u) / double(E) < 1.04) X = std::min(X, R / 40);
        F = E - X;
    } else if (shape == kRepeat) {
        // C is the least overlap aimed at, D the number of joints. With u = 1000, E = 2500 and R =
        // 44100: C = 500, D = 4, n = 5, overlap = 625 and step = 375, and four steps plus one
        // slice make 2500. C is at most half of u, so the division is by a positive number.
        const LONGLONG C = std::min<LONGLONG>(5 * u / 10, R / 5);
        const LONGLONG D = (E - C) / (u - C);
        n = D + 1;
        const LONGLONG overlap = (n * u - E) / D;
        // With three or more copies the fade is held to one step, so a copy has finished fading in
        // before it begins to fade out.
        X = n > 2 ? std::min(u - overlap, 2 * overlap / 3) : std::min(overlap, R / 4);
        if (double(E) / double(u) < 1.04) X = std::min(X, R / 40);
        step = u - overlap;
        if (step < 1) step = 1;
    }

    float* o = out + at * dstCh;
    for (LONGLONG t = a; t < a + count; ++t, o += dstCh) {
        if (t >= w) break;
        const double p = rate == 1.0 ? double(t) : double(t) * rate;
        // E is rounded, so at low rates p can reach it before t reaches w.
        if (p >= double(E)) break;
        float v[2], tail[2];
        if (shape == kFit) {
            src.At(p, v);
        } else if (shape == kCut) {
            src.At(p, v);
            if (X > 0 && p >= double(F)) {
                // At the middle of the fade both weights are 0.75, not 0.5, which keeps the level
                // from sinking where the two readings are unalike.
                const float x = float((p - double(F)) / double(X));
                src.At(p + double(u - E), tail);
                for (int c = 0; c < srcCh; ++c)
                    v[c] = v[c] * (1.0f - x * x) + tail[c] * (1.0f - (1.0f - x) * (1.0f - x));
            }
        } else {
            const LONGLONG ti = LONGLONG(p);
            // The copy is found by counting back from the slot's end, so that any frames lost in
            // rounding the overlap are cut from the last copy and leave no gap. In the example of
            // 1000 into 2500, frame 999 still belongs to copy 0 and frame 1000 to copy 1, which
            // reads its frame 625 there.
            const LONGLONG k = n - 1 - std::min<LONGLONG>(n - 1, (E - ti - 1) / step);
            const LONGLONG G = E - (n - 1 - k) * step;
            src.At(p - double(k * step), v);
            if (k < n - 1 && X > 0 && p >= double(G - X)) {
                const float x = float((p - double(G - X)) / double(X));
                src.At(p - double((k + 1) * step), tail);
                for (int c = 0; c < srcCh; ++c)
                    v[c] = v[c] * (1.0f - x * x) + tail[c] * (1.0f - (1.0f - x) * (1.0f - x));
            }
        }
        // Channels mapped one by one: a mono slice feeds both sides, a stereo one is folded for
        // a mono output.
        if (srcCh == 1) {
            o[0] += gL * v[0];
            if (dstCh == 2) o[1] += gR * v[0];
        } else if (dstCh == 2) {
            o[0] += gL * v[0];
            o[1] += gR * v[1];
        } else {
            o[0] += stereoToMono * (gL * v[0] + gR * v[1]);
        }
    }
    return S_OK;
}

// ---- Scheduling ----------------------------------------------------------------------------

LONGLONG CBeatcell::ToSamples(LONGLONG value, LONG format) {
    if (format == BTF_SAMPLES) return value;
    return m_host ? m_host->BeatTimeToSamples(value) : 0;
}

// Keeps the whole ramp beside the part to apply now, so a ramp split over buffers goes on at the
// right gain. A ramp of 96 frames whose first 64 fell in the last buffer resumes at 64/96. Empty
// ramps are dropped, which also keeps Render from dividing by zero.
void CBeatcell::AddFade(LONG kind, LONGLONG from, LONGLONG to, LONGLONG sa, LONGLONG sc) {
    const LONGLONG lo = std::max(from, sa), hi = std::min(to, sc);
    if (lo < hi && from < to) m_fades.push_back({kind, from, to, lo, hi});
}

// The result is relative to the iteration's start and in the units of format. For a musical time
// that depends on pitch, the slice's start is converted at its absolute position, the played
// frames are added, and the sum is converted back.
LONGLONG CBeatcell::SliceEnd(const CBeatcellSlice& s, LONGLONG iterationStart, LONG format, LONG projectPitch) {
    CBeatcell* src = Source();
    if (format == BTF_SAMPLES) return LONGLONG(s.sampleStart) + s.sampleLength;
    if (!src->m_naturalLength && s.fileSlice && s.mode == 0) return s.start + s.length;
    // The slice sounds as long as its audio at the rate it is read.
    const double rate = std::pow(2.0, GetPitchShift(projectPitch) / 12.0) * s.rateFactor;
    if (!m_host || !(rate > 0.0)) return s.start + s.length;
    const LONGLONG from = m_host->BeatTimeToSamples(iterationStart + s.start);
    return m_host->SamplesToBeatTime(from + std::llround(double(s.sampleLength) / rate)) - iterationStart;
}

// Both a and c count from the iteration's start I, while the records hold absolute times. Each
// record keeps the slice's full bounds too, because Mix shapes the sound by the whole slot and not
// by the part played now.
void CBeatcell::ScheduleIteration(LONGLONG a, LONGLONG c, LONGLONG I, LONG format, LONG projectPitch) {
    CBeatcell* src = Source();
    for (const auto& sp : src->m_slices) {
        const CBeatcellSlice& s = *sp;
        const LONGLONG start = format == BTF_SAMPLES ? LONGLONG(s.sampleStart) : s.start;
        // Leaving the loop here relies on the slices being sorted by start.
        if (start > c) break;
        const LONGLONG end = SliceEnd(s, I, format, projectPitch);
        if (end > a && start < c)
            m_play.push_back({&s, I + start, I + end, I + std::max(a, start), I + std::min(c, end)});
    }
}

// Splits the range at loop boundaries and appends to m_play, which the caller must have cleared;
// only the fades are cleared here. They go first, so that an early return leaves none from the
// buffer before.
bool CBeatcell::Schedule(LONGLONG a, LONGLONG c, LONG format, LONG projectPitch) {
    m_fades.clear();
    const bool samples = format == BTF_SAMPLES;
    if (!samples && !m_host) return false;
    const LONGLONG length = samples ? m_length.samples : m_length.fine;
    if (length <= 0) return false;
    const LONGLONG p = samples ? m_start.samples : m_origin.fine;
    CBeatcell* src = Source();
    const LONGLONG W = samples ? src->m_loopLength.samples : src->m_loopLength.fine;
    if (W <= 0 || src->m_slices.empty()) return false;
    LONGLONG R = m_host ? m_host->GetSampleRate() : 0;
    if (R <= 0 && src->m_wave) R = src->m_wave->Format().nSamplesPerSec;
    const LONGLONG in2ms = R / 500, in10ms = R / 100;
    const LONGLONG sa = ToSamples(a, format), sc = ToSamples(c, format);
    const size_t before = m_play.size();

    // A clip that starts inside an iteration fades in.
    const LONGLONG start = samples ? m_start.samples : m_start.fine;
    const LONGLONG origin = samples ? m_origin.samples : m_origin.fine;
    const LONGLONG S = samples ? m_start.samples : ToSamples(m_start.fine, format);
    if ((start - origin) % W != 0) AddFade(0, S, S + in2ms, sa, sc);

    const CBeatcellSlice& last = *src->m_slices.back();
    for (LONGLONG l = a; l < c;) {
        const LONGLONG k = (l - p) / W;
        if (!m_looping && k > 0) break;
        const LONGLONG I = k * W + p, J = I + W;
        const LONGLONG m = J <= c ? J : c;
        const LONGLONG from = (l - p) % W;
        LONGLONG to = (m - p) % W;
        // A piece that ends exactly on the boundary gives 0, which would make the range empty.
        // With W = 1000 and p = 0, the range 900 to 1200 becomes 900 to 1000 of iteration 0 and 0
        // to 200 of iteration 1.
        if (to == 0) to = W;
        ScheduleIteration(from, to, I, format, projectPitch);
        // Audio that runs past the loop's end is faded out before the next iteration.
        if (SliceEnd(last, I, format, projectPitch) > W) {
            const LONGLONG Js = ToSamples(J, format);
            AddFade(1, Js - in10ms, Js, ToSamples(l, format), ToSamples(m, format));
        }
        l = m;
    }

    // A clip that ends inside an iteration fades out.
    const LONGLONG end = AddClamped(start, length);
    if (end != kBeatTimeInfinite && (end - origin) % W != 0) {
        const LONGLONG E = samples ? end : ToSamples(end, format);
        AddFade(1, E - in10ms, E, sa, sc);
    }
    return m_play.size() > before;
}

// Adds the clip to out and returns 0, or returns 1 when there is nothing to play. When given,
// scratch must hold count frames of outFormat.
HRESULT CBeatcell::Render(float* out, const WAVEFORMATEX& outFormat, LONG projectPitch, LONGLONG bufferStart,
                          LONGLONG count, float* scratch) {
    if (m_mute) return 1;
    if (outFormat.wFormatTag != WAVE_FORMAT_IEEE_FLOAT) return E_INVALIDARG;
    const int ch = outFormat.nChannels;
    if ((ch != 1 && ch != 2) || !out) return E_INVALIDARG;
    if (count <= 0) return 1;
    m_play.clear();
    LONG format;
    LONGLONG a, c, cs, length;
    if (m_musicalTime) {
        if (m_length.fine <= 0 || !m_host) return 1;
        a = m_host->SamplesToBeatTime(bufferStart);
        c = m_host->SamplesToBeatTime(bufferStart + count);
        format = BTF_FINE_TICKS;
        cs = m_start.fine;
        length = m_length.fine;
    } else {
        if (m_length.samples <= 0) return 1;
        a = bufferStart;
        c = bufferStart + count;
        format = BTF_SAMPLES;
        cs = m_start.samples;
        length = m_length.samples;
    }
    const LONGLONG lo = std::max(a, cs), hi = std::min(c, AddClamped(cs, length));
    if (lo >= hi) return 1;
    Schedule(lo, hi, format, projectPitch);
    if (m_play.empty()) return 1;
    // Fades scale what is already in the buffer, and out may hold other sound, so a clip with
    // fades is mixed alone in scratch first. Without scratch it plays unfaded.
    const bool useScratch = !m_fades.empty() && scratch;
    float* target = useScratch ? scratch : out;
    if (useScratch) std::memset(scratch, 0, size_t(count) * size_t(ch) * sizeof(float));
    const LONG clipShift = GetPitchShift(projectPitch);
    const LONGLONG bufferEnd = bufferStart + count;
    for (const PlayRecord& r : m_play) {
        LONGLONG sliceStart = r.sliceStart, sliceEnd = r.sliceEnd, from = r.playFrom, to = r.playTo;
        if (format == BTF_FINE_TICKS) {
            sliceStart = m_host->BeatTimeToSamples(sliceStart);
            sliceEnd = m_host->BeatTimeToSamples(sliceEnd);
            from = m_host->BeatTimeToSamples(from);
            to = m_host->BeatTimeToSamples(to);
            to = std::min(to, from + count);
        }
        // Times that came back from musical time may round a frame outside the buffer: what is
        // written stays inside it, and the slice offset moves with the start.
        from = std::max(from, bufferStart);
        to = std::min(to, bufferEnd);
        if (to <= from) continue;
        const LONG shift = clipShift + r.slice->pitchOffset;
        const LONGLONG inSlice = from - sliceStart, inBuffer = from - bufferStart, frames = to - from;
        const LONGLONG slot = sliceEnd - sliceStart;
        if (shift == 0)
            r.slice->RenderPlain(inSlice, inBuffer, frames, slot, target, outFormat, m_gain, m_pan);
        else
            r.slice->RenderShifted(inSlice, inBuffer, frames, slot, target, outFormat, m_gain, m_pan, shift);
    }
    if (useScratch) {
        for (const FadeRecord& fr : m_fades) {
            const double P = double(fr.fadeEnd - fr.fadeStart);
            const LONGLONG b = std::max(fr.applyFrom, bufferStart), e = std::min(fr.applyTo, bufferEnd);
            for (LONGLONG t = b; t < e; ++t) {
                // The gain follows the place in the whole ramp, not in this buffer. Where two
                // ramps overlap their gains multiply.
                const double o = double(t - fr.fadeStart) / P;
                const float g = float(fr.kind == 0 ? o : 1.0 - o);
                float* s = scratch + (t - bufferStart) * ch;
                for (int k = 0; k < ch; ++k) s[k] *= g;
            }
        }
        const size_t n = size_t(count) * size_t(ch);
        for (size_t i = 0; i < n; ++i) out[i] += scratch[i];
    }
    return 0;
}
