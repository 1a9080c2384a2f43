/*
 * Renders one track's part of a buffer and hands the buffer to the output. RenderPart clears its
 * stretch, then RenderSound adds the live input, the clips without heard effects and last the
 * clips that go through an effects pass. The render calls share the cursor, the gathered pieces,
 * the clip facts and one scratch buffer, so they must not overlap on one stream. m_next holds the
 * position where the next part continues the last one; any other position seeks the clip list
 * again. SetBufferSize has to succeed before anything is rendered.
 */
#include "audio/streams/tracks/TrackStream.h"

#include <algorithm>
#include <cstring>

#include "audio/clips/AudClip.h"
#include "audio/engine/ProcessorInfo.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "foundation/props/FaderTaper.h"

namespace {

// Takes t as a timeline frame, like the fade points. With a fade-in of 100 frames ending at 1100,
// frame 1050 gives u = 0.5, so the gain is 0.25 for shape -2, 0.75 for shape 2 and 0.5 for any
// other. Where the two fades overlap their gains multiply.
double FadeGain(const IClipPlaySettings::Fades& f, LONG t) {
    double g = 1.0;
    if (t < f.fadeInEnd && f.fadeInLength > 0) {
        const double u = std::clamp(double(f.fadeInLength - (f.fadeInEnd - t)) / double(f.fadeInLength), 0.0, 1.0);
        g = f.fadeInShape == -2 ? u * u : f.fadeInShape == 2 ? 1.0 - (1.0 - u) * (1.0 - u) : u;
    }
    if (t >= f.fadeOutStart && f.fadeOutLength > 0) {
        const double u = std::clamp(double(t - f.fadeOutStart) / double(f.fadeOutLength), 0.0, 1.0);
        g *= f.fadeOutShape == -2 ? 1.0 - u * u : f.fadeOutShape == 2 ? (1.0 - u) * (1.0 - u) : 1.0 - u;
    } else if (t >= f.fadeOutStart) {
        // A fade-out without length is a plain end: everything from its start on is silent.
        g = 0.0;
    }
    return g;
}

// The stretch between the fades, stereo into stereo: each sample times the gain, then times its
// side's pan, then added, as the frame loop sums, so both builds give the same bytes. The AVX2
// build (FMA stays off, so no multiply and add is fused) runs where the processor allows it.
template <class T>
inline __attribute__((always_inline)) void AddPlainStereoBody(T* __restrict target, const float* __restrict src,
                                                              LONG n, double g, double left, double right) {
    // The products keep this order because floating-point rounding depends on it: multiplying g by
    // left beforehand could change the last bits against the frame loop.
    for (LONG k = 0; k < n; ++k) {
        target[2 * k] += T(double(src[2 * k]) * g * left);
        target[2 * k + 1] += T(double(src[2 * k + 1]) * g * right);
    }
}

template <class T>
void AddPlainStereoBase(T* target, const float* src, LONG n, double g, double left, double right) {
    AddPlainStereoBody(target, src, n, g, left, right);
}

#if defined(__x86_64__)
// The body is forced inline, so it is compiled with the instruction set of the function around it:
// AVX2 here, the build's baseline in AddPlainStereoBase.
template <class T>
__attribute__((target("avx2"))) void AddPlainStereoAvx2(T* target, const float* src, LONG n, double g, double left,
                                                         double right) {
    AddPlainStereoBody(target, src, n, g, left, right);
}
const bool kTrackStreamAvx2 = UseAvx2Bodies();
#endif

template <class T>
void AddPlainStereo(T* target, const float* src, LONG n, double g, double left, double right) {
#if defined(__x86_64__)
    if (kTrackStreamAvx2) return AddPlainStereoAvx2(target, src, n, g, left, right);
#endif
    AddPlainStereoBase(target, src, n, g, left, right);
}

// A track in mono plays one channel on both sides: the mean of the two the stereo render made,
// as the mono render would sum them.
template <class T>
void FoldToMono(T* frames, LONG count) {
    // Works in place, so the mean is taken before either side is overwritten: 0.8 and 0.2 become
    // 0.5 and 0.5.
    for (LONG i = 0; i < count; ++i) {
        const T m = T((double(frames[2 * i]) + double(frames[2 * i + 1])) * 0.5);
        frames[2 * i] = m;
        frames[2 * i + 1] = m;
    }
}

}  // namespace

CTrackStream::CTrackStream(LONG id, aud::CAudTrack& track, CDiskReader& reader, IStreamOutput* output, LONG mixBits,
                           LONG channels)
    : m_id(id),
      m_track(track),
      m_reader(reader),
      m_output(output),
      m_mixBits(mixBits == 64 ? 64 : 32),
      m_channels(std::clamp<LONG>(channels, 1, 2)) {
    // Reserved up front, so gathering up to this many pieces does not allocate while streaming.
    m_pieces.reserve(CAudClipList::kPieceCapacity);
}

// Sizes are in bytes for the mix buffers: 512 stereo frames of 32 bits take 4096. The scratch is
// sized by the widest clip that is played instead of the stream's channels, because it holds
// source frames before they are mixed down. FALSE means memory ran out.
BOOL CTrackStream::SetBufferSize(LONG frames) {
    try {
        m_buffer.assign(size_t(std::max<LONG>(frames, 1)) * size_t(m_channels) * size_t(m_mixBits / 8), 0);
        m_effectsBuffer.assign(m_buffer.size(), 0);
        m_scratch.assign(size_t(std::max<LONG>(frames, 1)) * CAudClipList::kMaxStreamChannels, 0.0f);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    m_maxFrames = std::max<LONG>(frames, 1);
    return TRUE;
}

void CTrackStream::SetLiveInput(ILiveInputSource* live, BOOL removeDcOffset) {
    m_live = live;
    m_removeDcOffset = removeDcOffset ? TRUE : FALSE;
    // The filter carries state from one buffer to the next, and what it gathered from the former
    // input must not colour the new one.
    DcFilterClear(&m_dc);
}

// Adds the track's input to target, which already points at the part's first frame. Input -1 is
// none, numbers below it are synths and the rest are device inputs. A device is heard only while
// the track monitors; a synth needs no monitoring.
template <class T>
void CTrackStream::AddLiveInput(LONG frames, LONG offset, T* target) {
    const LONG input = m_track.GetInput();
    if (m_track.IsArchived() || input == -1) return;
    const bool synth = input < -1;
    if (synth ? !m_synths : (!m_live || !m_track.IsMonitoring())) return;
    float* in = m_scratch.data();
    const LONG got = synth ? m_synths->ReadOutput(input, offset, frames, in) : m_live->ReadInput(input, frames, in);
    // Any answer but one or two channels means there is nothing usable in the scratch, so the part
    // stays as it was.
    if (got != 1 && got != 2) return;
    if (m_removeDcOffset && !synth) DcFilterFloat(&m_dc, got == 1 ? TRUE : FALSE, int(frames), in);
    const double g = m_track.GetSignedGain();
    if (got == 1) {
        // One channel of a device is heard on both sides at +3 dB.
        const double s = g * 1.4142135623730951;
        for (LONG i = 0; i < frames; ++i) {
            if (m_channels == 2) {
                target[2 * i] += T(in[i] * s);
                target[2 * i + 1] += T(in[i] * s);
            } else {
                target[i] += T(in[i] * s);
            }
        }
        return;
    }
    for (LONG i = 0; i < frames; ++i) {
        if (m_channels == 2) {
            target[2 * i] += T(in[2 * i] * g);
            target[2 * i + 1] += T(in[2 * i + 1] * g);
        } else {
            target[i] += T((double(in[2 * i]) + in[2 * i + 1]) * 0.5 * g);
        }
    }
}

// Keeps what is needed of recently played clips, keyed by list index, and refills the entries in
// turn on a miss. A returned reference may be refilled for another clip by a later miss, so use it
// before asking for the next one.
CTrackStream::ClipFacts& CTrackStream::FactsOf(LONG index, const CAudClipEntry& entry) {
    for (ClipFacts& f : m_facts)
        if (f.entry == index) return f;
    ClipFacts& f = m_facts[m_factsNext];
    m_factsNext = (m_factsNext + 1) % m_facts.size();
    const CAudClip* clip = entry.event.GetClip();
    f.entry = index;
    f.imp = clip ? clip->GetImp() : nullptr;
    f.length = clip ? clip->GetLength() : 0;
    f.channels = clip ? clip->GetChannelCount() : 1;
    // PinFrames gets this field by address, so what it leaves there belongs to this clip and has
    // to be reset when the entry changes hands.
    f.slot = -1;
    return f;
}

template <class T>
void CTrackStream::RenderClipPiece(const CAudClipEntry& entry, ClipFacts& facts, LONG first, LONG end, T* target,
                                   LONG width) {
    // first and end count from the clip's start, and target stands for first. A piece reaching
    // past the clip's audio is cut here, and one wholly past it renders nothing.
    end = std::min(end, facts.length);
    if (!facts.imp || end <= first) return;
    IClipPlaySettings::Fades fades;
    double volume = 1.0, pan = 0.5;
    const ClipPlayEnvelopes* envelopes = nullptr;
    if (entry.settings) {
        if (entry.settings->IsMuted()) return;
        entry.settings->GetFades(&fades);
        entry.settings->GetVolumePan(&volume, &pan);
        envelopes = entry.settings->GetEnvelopes();
    }
    // The scratch has room for kMaxStreamChannels per frame; a wider clip copied into it would run
    // over its end.
    if (facts.channels > CAudClipList::kMaxStreamChannels) return;
    if (!envelopes || envelopes->mutedCount <= 0) {
        RenderClipStretch(entry, facts, first, end, target, fades, volume, pan, envelopes, width);
        return;
    }
    // The muted stretches of the clip's mute envelope add nothing: only the frames between them
    // are read and rendered.
    const LONG base = entry.event.GetStart();
    // at is the first frame not yet dealt with. For a piece from 0 to 100 of a clip starting at
    // 1000 and muted from 1020 to 1040, the loop renders 0 to 20, moves at to 40, and the rest
    // after the loop renders 40 to 100.
    LONG at = first;
    // The muted stretches are pairs of timeline frames and must be in ascending order: the loop
    // stops at the first one that begins at or after the piece's end.
    for (LONG i = 0; i < envelopes->mutedCount && at < end; ++i) {
        const LONG from = envelopes->muted[2 * i] - base, to = envelopes->muted[2 * i + 1] - base;
        if (to <= at) continue;
        if (from >= end) break;
        if (from > at)
            RenderClipStretch(entry, facts, at, from, target + size_t(at - first) * size_t(width), fades, volume,
                              pan, envelopes, width);
        at = std::max(at, to);
    }
    if (at < end)
        RenderClipStretch(entry, facts, at, end, target + size_t(at - first) * size_t(width), fades, volume, pan,
                          envelopes, width);
}

template <class T>
void CTrackStream::RenderClipStretch(const CAudClipEntry& entry, ClipFacts& facts, LONG first, LONG end, T* target,
                                     const IClipPlaySettings::Fades& fades, double volume, double pan,
                                     const ClipPlayEnvelopes* envelopes, LONG width) {
    const CAudEventImp* imp = facts.imp;
    const LONG sourceChannels = std::max<LONG>(facts.channels, 1);
    const LONG frames = end - first;
    // Read in place where one block holds the piece (the usual case), else through the scratch.
    void* pin = nullptr;
    // A returned pointer is valid while the pin is held, so both ways out of this method unpin
    // after the last read. When nothing can be pinned, the frames are copied to the scratch, which
    // the live input has finished with by now.
    const float* src = m_reader.PinFrames(imp, sourceChannels, first, frames, &pin, &facts.slot);
    if (!src) {
        m_reader.CopyFrames(imp, sourceChannels, first, frames, m_scratch.data());
        src = m_scratch.data();
    }
    const double g = m_track.GetSignedGain() * volume;
    // Pan works as a balance: at 0.5 both sides keep full level, and moving away only lowers the
    // opposite side. A pan of 0.75 gives left 0.5 and right 1.0.
    const double left = std::min(2.0 * (1.0 - pan), 1.0), right = std::min(2.0 * pan, 1.0);
    // Fades and envelopes are placed on the timeline, so the clip-relative first is turned into a
    // timeline frame.
    const LONG start = entry.event.GetStart() + first;
    const bool shaped = envelopes && (envelopes->volume.count > 0 || envelopes->pan.count > 0);
    if (shaped) {
        // Volume and pan follow the clip's envelopes frame by frame, on top of the fades.
        for (LONG i = 0; i < frames; ++i, src += sourceChannels) {
            const LONG t = start + i;
            // The volume envelope holds fader positions, which the taper turns into a gain on top
            // of the clip's own volume in g. The pan envelope replaces the clip's pan instead of
            // adding to it.
            const double v = envelopes->volume.count > 0
                                 ? double(FaderPositionToGain(float(envelopes->volume.ValueAt(t, 101.0 / 127.0))))
                                 : 1.0;
            const double p = std::clamp(envelopes->pan.ValueAt(t, pan), 0.0, 1.0);
            const double l = std::min(2.0 * (1.0 - p), 1.0), r = std::min(2.0 * p, 1.0);
            const double gi = g * v * FadeGain(fades, t);
            // A one-channel clip feeds both sides; of a clip with more than two channels only the
            // first two are heard.
            const double a = src[0], b = sourceChannels >= 2 ? src[1] : src[0];
            if (width == 2) {
                target[2 * i] += T(a * gi * l);
                target[2 * i + 1] += T(b * gi * r);
            } else {
                // With one channel out, a stereo clip's pan weighs the two sides before their mean
                // is taken, while a mono clip is left unpanned.
                target[i] += T((sourceChannels >= 2 ? (a * l + b * r) * 0.5 : a) * gi);
            }
        }
        CDiskReader::Unpin(pin);
        return;
    }
    // Between the fades the gain is g alone: that stretch takes a loop of its own without the
    // per-frame fade, the same sums in the same order, so the output does not change.
    const LONGLONG plainFrom = std::clamp<LONGLONG>(
        (fades.fadeInLength > 0 ? LONGLONG(fades.fadeInEnd) : LONGLONG(start)) - start, 0, frames);
    // Offsets into this stretch: with start 1000, 512 frames, a fade-in ending at 1100 and a
    // fade-out from 1400, the plain part is 100 to 400. The lower bound plainFrom leaves it empty
    // when the fades overlap, and every frame then takes the per-frame gain. The 64-bit
    // differences cannot overflow for far-off fade points.
    const LONGLONG plainTo = std::clamp<LONGLONG>(LONGLONG(fades.fadeOutStart) - start, plainFrom, frames);
    for (LONG i = 0; i < frames; ++i, src += sourceChannels) {
        if (i == plainFrom && plainTo > plainFrom) {
            const LONG n = LONG(plainTo - plainFrom);
            // The source is a reader block or the scratch and the target a mix buffer, so they do
            // not overlap, as the restrict pointers of the body require.
            if (width == 2 && sourceChannels == 2)
                AddPlainStereo(target + 2 * size_t(i), src, n, g, left, right);
            else if (width == 2 && sourceChannels == 1)
                for (LONG k = 0; k < n; ++k) {
                    const double a = src[k];
                    target[2 * (i + k)] += T(a * g * left);
                    target[2 * (i + k) + 1] += T(a * g * right);
                }
            else
                for (LONG k = 0; k < n; ++k) {
                    const float* f = src + size_t(k) * size_t(sourceChannels);
                    const double a = f[0], b = sourceChannels >= 2 ? f[1] : f[0];
                    if (width == 2) {
                        target[2 * (i + k)] += T(a * g * left);
                        target[2 * (i + k) + 1] += T(b * g * right);
                    } else {
                        target[i + k] += T((sourceChannels >= 2 ? (a * left + b * right) * 0.5 : a) * g);
                    }
                }
            // Steps to the last plain frame only, as the loop's own increment takes the final step
            // for both i and src. From i = 100 with n = 300 this gives 399, and the loop goes on
            // at 400.
            i += n - 1;
            src += size_t(n - 1) * size_t(sourceChannels);
            continue;
        }
        const double gi = g * FadeGain(fades, start + i);
        const double a = src[0], b = sourceChannels >= 2 ? src[1] : src[0];
        if (width == 2) {
            target[2 * i] += T(a * gi * left);
            target[2 * i + 1] += T(b * gi * right);
        } else {
            target[i] += T((sourceChannels >= 2 ? (a * left + b * right) * 0.5 : a) * gi);
        }
    }
    CDiskReader::Unpin(pin);
}

// Renders one part of the buffer at its own offset, so a buffer can be made of several parts. The
// clearing matters because everything after it adds to what is there.
void CTrackStream::RenderPart(LONG position, LONG frames, LONG offset, BOOL playing) {
    frames = std::clamp<LONG>(frames, 0, m_maxFrames - offset);
    if (frames <= 0) return;
    const size_t width = size_t(m_mixBits / 8) * size_t(m_channels);
    BYTE* out = m_buffer.data() + size_t(offset) * width;
    std::memset(out, 0, size_t(frames) * width);
    if (m_track.GetMute()) {
        // No position equals -1 while playing on the timeline, so the first part after the mute
        // seeks afresh instead of trusting a cursor that stood still.
        m_next = -1;
        return;
    }
    RenderSound(position, frames, offset, playing, out);
    // Folded after the whole sum, so the live input, the clips and the effects all end up in mono.
    // A one-channel stream has nothing to fold.
    if (m_channels == 2 && m_track.GetChannelMode() == 1) {
        if (m_mixBits == 64)
            FoldToMono(reinterpret_cast<double*>(out), frames);
        else
            FoldToMono(reinterpret_cast<float*>(out), frames);
    }
}

void CTrackStream::RenderSound(LONG position, LONG frames, LONG offset, BOOL playing, BYTE* out) {
    // Stopped, only the live input of a monitoring track plays; playing, it is added to the clips.
    if (m_mixBits == 64)
        AddLiveInput(frames, offset, reinterpret_cast<double*>(out));
    else
        AddLiveInput(frames, offset, reinterpret_cast<float*>(out));
    if (!playing || m_track.IsArchived()) {
        m_next = -1;
        return;
    }
    CAudClipList& list = m_track.Clips();
    // After a part at 4096 of 512 frames, m_next is 4608; a part starting there carries on with
    // the cursor, and any other start seeks. The facts go by list index, so they are dropped along
    // with the cursor.
    if (position != m_next) {
        list.Seek(position, m_cursor);
        for (ClipFacts& f : m_facts) f.entry = -1;
    }
    m_next = position + frames;
    // When not everything could be gathered, the pieces at hand are still played, and the next
    // part is made to seek.
    if (!list.GatherAll(position, position + frames, m_cursor, m_pieces, TRUE)) m_next = -1;
    // In list order, whatever order the cursor met them in: the sum is the same for any cut.
    std::sort(m_pieces.begin(), m_pieces.end(),
              [](const CAudClipPiece& a, const CAudClipPiece& b) { return a.entry < b.entry; });
    for (const CAudClipPiece& p : m_pieces) {
        const CAudClipEntry& e = list.At(p.entry);
        // Clips with a heard effects pass are left to RenderEffectsPieces; rendering them here too
        // would make them sound twice, dry and processed.
        if (HeardPass(e)) continue;
        ClipFacts& facts = FactsOf(p.entry, e);
        const LONG at = p.from - position;
        if (m_mixBits == 64)
            RenderClipPiece(e, facts, p.from - e.event.GetStart(), p.to - e.event.GetStart(),
                            reinterpret_cast<double*>(out) + size_t(at) * size_t(m_channels), m_channels);
        else
            RenderClipPiece(e, facts, p.from - e.event.GetStart(), p.to - e.event.GetStart(),
                            reinterpret_cast<float*>(out) + size_t(at) * size_t(m_channels), m_channels);
    }
    // Called even when no piece falls in this part, since an effect may still be ringing after its
    // clips ended.
    if (m_mixBits == 64)
        RenderEffectsPieces(list, position, frames, reinterpret_cast<double*>(out));
    else
        RenderEffectsPieces(list, position, frames, reinterpret_cast<float*>(out));
}

// Decides which of the two ways a clip takes: null, for no pass or one that is not heard, means it
// is mixed straight into the part.
IClipEffectsPass* CTrackStream::HeardPass(const CAudClipEntry& entry) {
    IClipEffectsPass* pass = entry.settings ? entry.settings->GetEffectsPass() : nullptr;
    return pass && pass->IsHeard() ? pass : nullptr;
}

// Sums the clips of each heard pass into the effects buffer, runs the pass over it and adds the
// result to out. It relies on m_pieces as gathered for this same part, and the buffer is reused
// from pass to pass. Track gain, clip volume and fades are already applied when the effects see
// the frames.
template <class T>
void CTrackStream::RenderEffectsPieces(const CAudClipList& list, LONG position, LONG frames, T* out) {
    const std::vector<IClipEffectsPass*>& passes = list.GetEffectsPasses();
    if (passes.empty()) return;
    const size_t samples = size_t(frames) * size_t(m_channels);
    T* part = reinterpret_cast<T*>(m_effectsBuffer.data());
    for (IClipEffectsPass* pass : passes) {
        if (!pass->IsHeard()) continue;
        // Mono clips' effects on a stereo track run in mono; what they give is panned after.
        const LONG width = pass->PreparedChannels() == 1 ? 1 : m_channels;
        // Cleared over the whole part, so the last pass's sound is gone and the effects get
        // silence wherever none of their clips plays.
        std::fill(part, part + samples, T(0));
        for (const CAudClipPiece& p : m_pieces) {
            const CAudClipEntry& e = list.At(p.entry);
            if (HeardPass(e) != pass) continue;
            RenderClipPiece(e, FactsOf(p.entry, e), p.from - e.event.GetStart(), p.to - e.event.GetStart(),
                            part + size_t(p.from - position) * size_t(width), width);
        }
        // A chain that cannot run leaves its clips' frames dry; they are heard all the same.
        pass->Process(part, frames, width, m_mixBits);
        if (width == m_channels) {
            for (size_t i = 0; i < samples; ++i) out[i] += part[i];
            continue;
        }
        // Silence needs no pan, which spares looking for the clip that would give it.
        if (std::all_of(part, part + frames, [](T v) { return v == T(0); })) continue;
        const CAudClipEntry* owner = PassOwner(list, pass);
        double pan = 0.5;
        const ClipPlayEnvelopes* envelopes = nullptr;
        if (owner && owner->settings) {
            // Only the pan is used below; the volume was applied before the effects, and applying
            // it again would count it twice.
            double volume = 1.0;
            owner->settings->GetVolumePan(&volume, &pan);
            envelopes = owner->settings->GetEnvelopes();
        }
        const bool shaped = envelopes && envelopes->pan.count > 0;
        double left = std::min(2.0 * (1.0 - pan), 1.0), right = std::min(2.0 * pan, 1.0);
        for (LONG i = 0; i < frames; ++i) {
            if (shaped) {
                // Looked up for every timeline frame, also past the clip's end, so a tail follows
                // the pan envelope too.
                const double p = std::clamp(envelopes->pan.ValueAt(position + i, pan), 0.0, 1.0);
                left = std::min(2.0 * (1.0 - p), 1.0);
                right = std::min(2.0 * p, 1.0);
            }
            out[2 * i] += T(double(part[i]) * left);
            out[2 * i + 1] += T(double(part[i]) * right);
        }
    }
}

// Finds the clip whose pan places a mono pass. The pieces are sorted by list index, so the
// earliest clip in the list that plays in this part wins. On null the caller stays at centre.
const CAudClipEntry* CTrackStream::PassOwner(const CAudClipList& list, IClipEffectsPass* pass) const {
    for (const CAudClipPiece& p : m_pieces)
        if (HeardPass(list.At(p.entry)) == pass) return &list.At(p.entry);
    // A tail after its clips ended: the first clip the effects belong to places it.
    for (LONG i = 0; i < list.GetCount(); ++i)
        if (HeardPass(list.At(i)) == pass) return &list.At(i);
    return nullptr;
}

// Only a synth input can answer TRUE; tracks with a device input or none do not play during a
// count-in.
BOOL CTrackStream::PlaysDuringCountIn(LONG) {
    const LONG input = m_track.GetInput();
    return input < -1 && m_synths && m_synths->SoundsDuringCountIn(input) ? TRUE : FALSE;
}

void CTrackStream::RenderSilence(LONG frames) {
    frames = std::clamp<LONG>(frames, 0, m_maxFrames);
    std::memset(m_buffer.data(), 0, size_t(frames) * size_t(m_mixBits / 8) * size_t(m_channels));
    // The clips were not followed through the silence, so the next part has to seek.
    m_next = -1;
}

HRESULT CTrackStream::Deliver(LONG frames, LONG position, BOOL discontinuity) {
    if (!m_output) return S_OK;
    // The frame count is capped at the buffer's size, so the output is never told of more frames
    // than the buffer holds.
    return m_output->DeliverBuffer(m_id, m_buffer.data(), std::min(frames, m_maxFrames), m_channels, position,
                                   discontinuity);
}
