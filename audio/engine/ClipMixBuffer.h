// Renders the clips of audio tracks over a list of time ranges into voice buffers, one slot of
// voices per caller: clips that follow each other share a voice, a clip that overlaps the one
// before it starts the next voice. The voices are then summed into one output buffer. Voice
// storage is page-locked and made once per shape; fills and mixes allocate nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/CritSec.h"
#include "platform/win/Types.h"

// A piece of a clip inside a range, in the track's own positions.
struct ClipMixPiece {
    LONG clip = 0;
    LONG start = 0;
    LONG end = 0;
};

// One block the clip stream reader delivers: 16-bit samples of a clip at frames
// [position, position + length) of the destination (no data: silence).
struct ClipMixBlock {
    LONG sourceChannels = 1;
    LONG destinationChannels = 1;
    LONG position = 0;
    LONG length = 0;
    const int16_t* data = nullptr;
    BYTE* destination = nullptr;
};

class CClipMixBuffer;

// A track as the mix buffer reads it. The mix buffer owns this face; the track streams serve it
// over their clip lists.
struct IClipMixTrack {
    // The track's start on the timeline.
    virtual LONG GetStartPosition() = 0;
    virtual BOOL IsLeftOut() = 0;
    virtual BOOL IsMuted() = 0;
    virtual LONG GetClipCount() = 0;
    // Moves the clip cursor to a track position (ranges after the first).
    virtual void SeekClips(LONG position) = 0;
    // The pieces of clips in [from, to), in order: how many were written (at most capacity).
    virtual LONG CollectPieces(LONG from, LONG to, ClipMixPiece* pieces, LONG capacity) = 0;
    // The clip's attached object asks for it to be left out.
    virtual BOOL IsClipSkipped(LONG clip) = 0;
    virtual LONG GetClipChannels(LONG clip) = 0;
    virtual LONG GetClipBits(LONG clip) = 0;
    virtual BOOL IsClipFloat(LONG clip) = 0;
    // The clip's own start on the track: piece positions less this are clip positions.
    virtual LONG GetClipOffset(LONG clip) = 0;
    // Clip frames [from, to) at the clip's channel count: 32-bit words holding the sample in
    // their upper 24 bits (bits32), else 16-bit samples.
    virtual HRESULT ReadClip(LONG clip, LONG from, LONG to, BOOL bits32, void* out) = 0;
    // The same through the clip stream reader: 16-bit blocks to sink.DeliverBlock, placed for
    // destinationChannels at destination.
    virtual HRESULT StreamClip(LONG clip, LONG from, LONG to, LONG destinationChannels, BYTE* destination,
                               CClipMixBuffer& sink) = 0;

protected:
    ~IClipMixTrack() = default;
};

// A time range of a fill: [start, end) on the timeline, repeat times back to back.
struct ClipMixRange {
    LONG start = 0;
    LONG end = 0;
    LONG repeat = 1;
};

// destination[i] := destination[i] + source[i], clipped to -32768 ... 32767; count at least 1.
void SaturatingAdd16(int16_t* destination, const int16_t* source, LONG count);

class CClipMixBuffer {
public:
    static constexpr LONG kMaxVoices = 64;

    CClipMixBuffer(LONG channels, LONG maxVoices, LONG slots, LONG bytesPerVoice);
    ~CClipMixBuffer();
    CClipMixBuffer(const CClipMixBuffer&) = delete;
    CClipMixBuffer& operator=(const CClipMixBuffer&) = delete;

    // E_OUTOFMEMORY (the engine's last error) when the shape cannot be made.
    HRESULT Init(LONG channels, LONG maxVoices, LONG slots, LONG bytesPerVoice);
    void Reset();
    // The slot's voices live at pointer, stride bytes apart; the owned storage goes.
    HRESULT UseExternalBuffer(LONG slot, BYTE* pointer, LONG stride);

    // -1: unset (then 127 and 64; a pan without a volume is not used).
    void SetDefaultVolume(LONG volume) { m_defaultVolume = volume; }
    void SetDefaultPan(LONG pan) { m_defaultPan = pan; }

    // tracks: count of them (or the single track alone when given).
    HRESULT FillSlot(LONG slot, IClipMixTrack* const* tracks, LONG trackCount, IClipMixTrack* single,
                     const ClipMixRange* ranges, LONG rangeCount, BOOL bits32, BOOL stream);
    // Sums the slot's voices (16-bit fills) into output, frames x channels samples, saturating;
    // the voice levels are not applied.
    HRESULT Mix16(int16_t* output, LONG slot);
    // The clip stream reader's block callback: 16-bit samples.
    LONG DeliverBlock(const ClipMixBlock& block);

    LONG GetVoiceCount() const { return m_voiceCount; }
    LONG GetSlotFrames(LONG slot) const;
    LONG GetSlotVoices(LONG slot) const;
    LONG GetStride() const { return m_stride; }
    const BYTE* GetVoice(LONG slot, LONG voice) const;
    // {first byte, end byte} of a voice's data in the last fill.
    void GetVoiceBounds(LONG voice, LONG* first, LONG* end) const;
    DWORD GetVoiceLevel(LONG voice) const { return voice >= 0 && voice < kMaxVoices ? m_levels[voice] : 0; }

private:
    struct SlotRecord {
        LONG frames = 0;
        LONG stride = 0;
        BYTE* lastVoice = nullptr;
        LONG spare = 0;
        LONG voices = 0;
    };
    struct Bounds {
        LONG first = 0;
        LONG end = 0;
    };

    void Free();
    HRESULT AllocateVoiceStorage(LONG voices, LONG bytesPerVoice, LONG* stride);

    LONG m_channels = 1;
    LONG m_maxVoices = 0;
    LONG m_slotCount = 0;
    LONG m_stride = 0;
    LONG m_voiceCount = -1;
    LONG m_defaultVolume = -1, m_defaultPan = -1;
    BYTE* m_storage = nullptr;  // page-locked, m_storageBytes of it
    size_t m_storageBytes = 0;
    BYTE* m_end = nullptr;
    std::unique_ptr<SlotRecord[]> m_records;
    std::unique_ptr<BYTE*[]> m_bases;
    std::unique_ptr<LONG[]> m_slotStrides;
    // Where a stereo clip is read before it is folded into a mono voice: two voices' room.
    std::unique_ptr<BYTE[]> m_scratch;
    size_t m_scratchBytes = 0;
    Bounds m_bounds[kMaxVoices] = {};
    DWORD m_levels[kMaxVoices] = {};
    ClipMixPiece m_pieces[kMaxVoices * 4] = {};
    CCritSec m_lock;
};
