// The streams of the audio source: a track stream renders the clip pieces of its track under the
// play position into its buffer (clip frames from the disk reader; gain, fades and pan applied
// frame by frame, so the result does not depend on how the timeline is cut into buffers) and
// hands the buffer to the graph input it feeds.
#pragma once

#include <array>
#include <vector>

#include "audio/engine/DcFilter.h"
#include "audio/streams/tracks/ClipList.h"
#include "model/ClipPlaySettings.h"
#include "platform/win/Types.h"

class CAudEventImp;
class CDiskReader;
struct ILiveInputSource;
struct ISynthOutputSource;
struct IStreamOutput;
namespace aud {
class CAudTrack;
}

class CBaseAudioStream {
public:
    virtual ~CBaseAudioStream() = default;
    // Buffers for up to frames frames; FALSE when memory runs out.
    virtual BOOL SetBufferSize(LONG frames) = 0;
    // Renders frames at timeline position into the buffer at frame offset (no allocation).
    virtual void RenderPart(LONG position, LONG frames, LONG offset, BOOL playing) = 0;
    // Hands frames of the buffer to the output.
    virtual HRESULT Deliver(LONG frames, LONG position, BOOL discontinuity) = 0;
    // Whether the stream plays a count-in's buffer at position; the others deliver silence.
    virtual BOOL PlaysDuringCountIn(LONG position) = 0;
    // A silent buffer of frames (nothing is rendered or read).
    virtual void RenderSilence(LONG frames) = 0;
    // Forgets where the last buffer ended: the next one seeks.
    virtual void Discontinue() = 0;
    virtual LONG GetStreamId() const = 0;
    // The track record whose clips the disk reader reads for the stream; null for none.
    virtual aud::CAudTrack* GetTrackRecord() = 0;
};

class CTrackStream final : public CBaseAudioStream {
public:
    // mixBits: 32 or 64; channels: 1 or 2.
    CTrackStream(LONG id, aud::CAudTrack& track, CDiskReader& reader, IStreamOutput* output, LONG mixBits,
                 LONG channels);

    BOOL SetBufferSize(LONG frames) override;
    // Where the track's live input comes from (null: none); removeDcOffset: the input's DC
    // offset is filtered out ("RemoveDCOffset"). Not while streaming.
    void SetLiveInput(ILiveInputSource* live, BOOL removeDcOffset);
    // Where the outputs of the project's soft synths come from (input ids -2, -3, ...; null:
    // none). A track on a synth output hears it stopped or playing. Not while streaming.
    void SetSynthOutputs(ISynthOutputSource* synths) { m_synths = synths; }
    void RenderPart(LONG position, LONG frames, LONG offset, BOOL playing) override;
    HRESULT Deliver(LONG frames, LONG position, BOOL discontinuity) override;
    // A track on an output that sounds during a count-in (the click).
    BOOL PlaysDuringCountIn(LONG position) override;
    void RenderSilence(LONG frames) override;
    void Discontinue() override { m_next = -1; }
    LONG GetStreamId() const override { return m_id; }
    aud::CAudTrack& GetTrack() { return m_track; }
    aud::CAudTrack* GetTrackRecord() override { return &m_track; }
    LONG GetChannels() const { return m_channels; }
    const void* GetBuffer() const { return m_buffer.data(); }

private:
    // What a buffer needs of a clip entry that does not change while the stream plays on: taken
    // once, not through the clip's segments and file every buffer. Forgotten at every seek (an
    // edit ends with one).
    struct ClipFacts {
        LONG entry = -1;
        const CAudEventImp* imp = nullptr;
        LONG length = 0;
        LONG channels = 1;
        LONG slot = -1;  // the disk slot last pinned for it
    };
    ClipFacts& FactsOf(LONG index, const CAudClipEntry& entry);
    template <class T>
    // width: the channels of target's frames (1 on a stereo track: the clip unpanned).
    void RenderClipPiece(const CAudClipEntry& entry, ClipFacts& facts, LONG first, LONG end, T* target, LONG width);
    // A sounding stretch [first, end) of the piece (clip-relative frames) into target.
    template <class T>
    void RenderClipStretch(const CAudClipEntry& entry, ClipFacts& facts, LONG first, LONG end, T* target,
                           const IClipPlaySettings::Fades& fades, double volume, double pan,
                           const ClipPlayEnvelopes* envelopes, LONG width);
    // A monitoring track's live input added into frames of the buffer.
    template <class T>
    // offset: where in the buffer this part begins.
    void AddLiveInput(LONG frames, LONG offset, T* target);
    // The pieces in m_pieces of clips with effects heard, each clip's effects once: their pieces
    // rendered together, run through the effects and added into out. Then the effects that
    // heard no piece run silence, so what they hold plays out.
    template <class T>
    void RenderEffectsPieces(const CAudClipList& list, LONG position, LONG frames, T* out);
    // The live input and the clips of a part into out, the zeroed part of the buffer.
    void RenderSound(LONG position, LONG frames, LONG offset, BOOL playing, BYTE* out);
    // The effects the piece's clip is heard through; null: the clip plays dry.
    static IClipEffectsPass* HeardPass(const CAudClipEntry& entry);
    // The clip whose pan places what the effects give: one in this buffer, else the list's first.
    const CAudClipEntry* PassOwner(const CAudClipList& list, IClipEffectsPass* pass) const;

    LONG m_id;
    aud::CAudTrack& m_track;
    CDiskReader& m_reader;
    IStreamOutput* m_output;
    LONG m_mixBits;
    LONG m_channels;
    LONG m_maxFrames = 0;
    LONG m_next = -1;
    CAudClipCursor m_cursor;
    std::array<ClipFacts, 4> m_facts{};
    size_t m_factsNext = 0;
    std::vector<CAudClipPiece> m_pieces;
    std::vector<BYTE> m_buffer;
    // A clip's effects' own part of the buffer, before it is added into m_buffer.
    std::vector<BYTE> m_effectsBuffer;
    std::vector<float> m_scratch;
    ILiveInputSource* m_live = nullptr;
    ISynthOutputSource* m_synths = nullptr;
    BOOL m_removeDcOffset = FALSE;
    DcFilterState m_dc{};
};
