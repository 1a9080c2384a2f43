// Where the offline plug-in graph reads its input: something that fills a buffer with
// interleaved 32-bit float frames of a range and says how many channels they have. One kind reads
// one clip, the other mixes the clips of several tracks down to stereo.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CAudClip;

namespace aud {
class CAudTrack;
}

class CAudDataSource {
public:
    virtual ~CAudDataSource() = default;
    // Frames [from, to) into destination, interleaved float; TRUE on success.
    virtual BOOL Read(LONG from, LONG to, float* destination) = 0;
    virtual LONG GetChannels() = 0;

    LONG regionStart = 0;
    LONG regionEnd = 0;
    LONG regionLength = 0;
};

// One clip's frames, at the clip's channel count.
class CAudioEventSource final : public CAudDataSource {
public:
    // length -1: the clip's own length.
    CAudioEventSource(const CAudClip* clip, LONG length);
    BOOL Read(LONG from, LONG to, float* destination) override;
    LONG GetChannels() override;
    const CAudClip* GetClip() const { return m_clip; }

private:
    const CAudClip* m_clip;
};

// The clips of several tracks mixed to stereo at the tracks' gains, each track panned by the
// document's pan law (as ComputePanGains takes it). Reads go a chunk of bufferSize / 8 frames at a
// time.
class CAudioStereoMixSource final : public CAudDataSource {
public:
    CAudioStereoMixSource(const std::vector<aud::CAudTrack*>& tracks, LONG start, LONG end, LONG bufferSize,
                          LONG panLaw);
    // FALSE when the buffers could not be had (Read then fails).
    BOOL IsReady() const { return m_chunk > 0; }
    BOOL Read(LONG from, LONG to, float* destination) override;
    LONG GetChannels() override { return 2; }
    LONG GetChunkFrames() const { return m_chunk; }

private:
    BOOL MixChunk(LONG from, LONG to, float* out);

    std::vector<aud::CAudTrack*> m_tracks;
    std::vector<float> m_read;
    LONG m_chunk = 0;
    LONG m_panLaw = 0;
};
