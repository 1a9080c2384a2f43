// What makes a clip a loop clip: beat mode (a loop of so many beats in musical time) or loop mode
// (the clip loops at its own length), the source tempo, transposition, root note, slicing
// settings, the detected transients and the slice markers. Made by its stream on first use,
// owned by it and persisted as a child of the stream's chunk.
//
// Only MIDI loops are built: the mode changes refuse a stream that holds audio (0), and the
// per-slice settings of an audio loop are read over in a file rather than applied.
#pragma once
#include <vector>

#include "foundation/persist/PersistStream.h"
#include "model/LoopMarkerManager.h"

class CStream;

class CStreamLoopRemix : public COVKPersistObject {
public:
    explicit CStreamLoopRemix(CStream* stream);
    CStreamLoopRemix(const CStreamLoopRemix&) = delete;
    CStreamLoopRemix& operator=(const CStreamLoopRemix&) = delete;

    BOOL IsBeatMode() const { return m_bBeatMode; }
    BOOL IsLooping() const { return m_bLooping; }
    BOOL IsMidiLoop() const { return m_bMidiLoop; }
    void SetBeatModeFlag(BOOL on) { m_bBeatMode = on ? TRUE : FALSE; }
    // Tells the clip object when it changes.
    void SetLooping(BOOL looping);
    DWORD GetBeats() const { return m_nBeats; }
    double GetSourceTempo() const { return m_dSourceTempo; }
    BOOL GetFollowPitch() const { return m_bFollowPitch; }
    void SetFollowPitch(BOOL on) { m_bFollowPitch = on; }  // kept as given (a file's byte)
    DWORD GetRootNote() const { return m_nRootNote; }
    void SetRootNote(DWORD note) { m_nRootNote = note; }
    double GetPitchRatio() const { return m_dPitchRatio; }
    // Kept within 0.25..4.0 (NaN gives 1.0).
    void SetPitchRatio(double ratio);
    // Whole semitones of the ratio within -24..24, and the cents beside them (-50 / 50 beyond).
    LONG GetSemitones() const;
    double GetCents() const;
    // Beat mode: beats x 960 ticks (fixed point); loop mode of a MIDI loop: the content's span;
    // else 0.
    LONGLONG GetLoopLength() const;

    // Events of one loop: the index of the first event (audio events when there are any) that
    // starts a loop length or more after the first one in beat mode; else the count.
    LONG GetSlicesPerLoop() const;
    // A looping clip has a pattern value (1) and a pattern count (its slices per loop); 0 else.
    LONG GetPatternValue() const { return m_bLooping ? 1 : 0; }
    LONG GetPatternCount() const { return m_bLooping ? GetSlicesPerLoop() : 0; }
    // Repetition period; unit 1 counts events (the pattern count), other units have none (0).
    LONG GetPeriod(LONG unit) const { return unit == 1 ? GetPatternCount() : 0; }

    // Beat mode with the beats: the stream gets its own event store, the loop's source tempo
    // from the project's first tempo, and one loop of length. 1 when done; 0 when the stream is
    // looping already or holds audio.
    LONG EnableBeatMode(DWORD beats);
    LONG DisableBeatMode();

    CLoopMarkerManager& GetMarkers() { return m_markers; }
    // The stream holds an audio event.
    BOOL StreamHasAudio() const;
    CStream* GetStream() const { return m_pStream; }
    void SetStream(CStream* stream) { m_pStream = stream; }

    // Versions 0 to 2 (see the stream's format); any later one gives 0x8CA20008.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    struct Transient {
        LONG position;
        float strength;
    };
    // The events' largest end after the first event's time (fixed-point ticks).
    LONGLONG ContentSpan() const;

    CStream* m_pStream;
    BOOL m_bBeatMode = FALSE;
    BOOL m_bLooping = FALSE;
    BOOL m_bFollowPitch = FALSE;
    BOOL m_bReserved1 = FALSE;
    BOOL m_bReserved2 = FALSE;
    BOOL m_bMidiLoop = FALSE;
    DWORD m_nBeats = 0;
    double m_dSourceTempo = 0.0;
    DWORD m_nRootNote = 0;
    double m_dPitchRatio = 1.0;
    DWORD m_nSliceResolution = 0;
    DWORD m_nTransientSensitivity = 0;
    std::vector<Transient> m_transients;
    CLoopMarkerManager m_markers;
};
