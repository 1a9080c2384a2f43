/*
 * Fills float buffers with the frames of a range, either straight from one clip or as a stereo sum
 * of the clips on several tracks. The mix walks the range in chunks: each is zeroed, then the
 * overlapping part of each clip goes through one scratch buffer and is added with its track's pan
 * and gain. That buffer belongs to the object, so two reads on one mix source must not overlap in
 * time. Clips and tracks are held as plain pointers and must outlive the source.
 */
#include "audio/dxframework/offline/AudDataSource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/clips/AudClip.h"
#include "audio/engine/EngineError.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "foundation/props/PanLaw.h"

// The widest clip a mix-down reads (wider ones give their first two channels).
static constexpr LONG kMixMaxClipChannels = 8;

CAudioEventSource::CAudioEventSource(const CAudClip* clip, LONG length) : m_clip(clip) {
    regionLength = length == -1 && clip ? clip->GetLength() : length;
}

BOOL CAudioEventSource::Read(LONG from, LONG to, float* destination) {
    return m_clip && m_clip->ReadFramesFloat(from, to, destination);
}

LONG CAudioEventSource::GetChannels() { return m_clip ? m_clip->GetChannelCount() : 0; }

CAudioStereoMixSource::CAudioStereoMixSource(const std::vector<aud::CAudTrack*>& tracks, LONG start, LONG end,
                                             LONG bufferSize, LONG panLaw)
    : m_panLaw(panLaw) {
    regionStart = start;
    regionEnd = end;
    regionLength = end - start;
    // A stereo float frame takes 8 bytes, so a bufferSize of 8000 gives chunks of 1000 frames.
    const LONG chunk = bufferSize / 8;
    if (chunk <= 0) return;
    try {
        m_tracks = tracks;
        m_read.assign(size_t(chunk) * kMixMaxClipChannels, 0.0f);
        // Set last, so a positive m_chunk means that the track list and the scratch buffer both
        // exist.
        m_chunk = chunk;
    } catch (const std::bad_alloc&) {
        m_chunk = 0;
    }
}

BOOL CAudioStereoMixSource::MixChunk(LONG from, LONG to, float* out) {
    const LONG frames = to - from;
    std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
    for (aud::CAudTrack* track : m_tracks) {
        if (!track || track->IsArchived()) continue;
        // The engine's pan runs -18 .. +18; the law takes 0 .. 1.
        const float pan = std::clamp((track->GetPan() + 18.0f) / 36.0f, 0.0f, 1.0f);
        float left = 1.0f, right = 1.0f;
        ComputePanGains(pan, &left, &right, int(m_panLaw));
        const float gain = float(track->GetSignedGain());
        left *= gain;
        right *= gain;
        const CAudClipList& list = track->Clips();
        for (LONG i = 0; i < list.GetCount(); ++i) {
            const CAudClipEntry& e = list.At(i);
            const CAudClip* clip = e.event.GetClip();
            if (!clip) continue;
            const LONG at = e.event.GetStart();
            const LONG a = std::max(from, at);
            // Added in 64 bits, since a clip placed late could push its end past a LONG. For the
            // chunk [100, 200), a clip of 100 frames at 150 gives a = 150 and b = 200: its frames
            // 0 to 50 land 50 frames into out.
            const LONG b = LONG(std::min<LONGLONG>(to, LONGLONG(at) + clip->GetLength()));
            if (a >= b) continue;
            const LONG channels = clip->GetChannelCount();
            // m_read has room for kMixMaxClipChannels per frame, so a wider clip would overrun it.
            if (channels < 1 || channels > kMixMaxClipChannels) return EngineFail(E_FAIL), FALSE;
            if (!clip->ReadFramesFloat(a - at, b - at, m_read.data())) return FALSE;
            float* o = out + size_t(a - from) * 2;
            for (LONG f = 0; f < b - a; ++f) {
                const float* in = m_read.data() + size_t(f) * size_t(channels);
                o[2 * f] += in[0] * left;
                // A mono clip feeds both sides from its one channel. Sums are not clipped here and
                // may pass +-1.
                o[2 * f + 1] += in[channels > 1 ? 1 : 0] * right;
            }
        }
    }
    return TRUE;
}

BOOL CAudioStereoMixSource::Read(LONG from, LONG to, float* destination) {
    if (from >= to) return TRUE;
    if (m_chunk <= 0 || !destination) return EngineFail(E_FAIL), FALSE;
    LONG at = from;
    float* out = destination;
    while (at < to) {
        const LONG n = std::min(m_chunk, to - at);
        if (!MixChunk(at, at + n, out)) return FALSE;
        at += n;
        // Stereo float frames: two samples a frame.
        out += size_t(n) * 2;
    }
    return TRUE;
}
