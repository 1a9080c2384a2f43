// The audio side of a legacy song file: the audio document's data, the per-event clip records,
// offsets and wave data, the engine objects' state, effect chains, the automation document, the
// remote-control connections, clip fades and ranges, loop-clip settings and the legacy buses'
// names. Most chunks are handed to a reader of the audio layers and only their result is routed.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct IStream;
class CAudEvent;
class CEvent;
class CFile;
class CSeq;
class CStream;
class CTrack;
struct IAudEventServices;
struct LegacyCursor;
struct LegacyLoad;

// The readers of the audio layers a legacy song's audio chunks go to. Each is handed the chunk's
// bytes from the current record on as a stream, read as far as its own layout goes. E_NOTIMPL
// means the reader is not there: the chunk answers status 1.
struct ILegacyAudioReaders {
    // The clip record of the audio event at eventIndex of the clip, on the clip's track; the
    // scratch track receives what the record leaves for later (clip volume envelopes).
    virtual HRESULT LoadAudioClip(CStream* clip, LONG eventIndex, IStream* file, CTrack* scratch) = 0;
    // After the chunk of clip records: the scratch track still holds clips, which the reader
    // keeps for the project's upgrade (S_OK); any other answer closes the scratch project.
    virtual HRESULT KeepScratchTrack(CSeq* project, CTrack* scratch) = 0;
    // The audio event's member after its first position takes value, limited to at most its
    // length - that first position - 1.
    virtual HRESULT SetLegacyOffset(CAudEvent* audioEvent, LONG value) = 0;
    // One engine pair (a, b) of the song for the project's audio document, which keeps value b
    // for channel a & 0xFFFF and controller a >> 16 (the mixer values its upgrade starts from).
    virtual HRESULT SetLegacyPair(CSeq* project, DWORD a, DWORD b) = 0;
    // A batch of wave data: begun once per chunk, one read per audio event, then committed, or
    // aborted when a read failed.
    virtual HRESULT BeginWaveBatch(CSeq* project) = 0;
    virtual HRESULT ReadWaveData(CAudEvent* audioEvent, IStream* file) = 0;
    virtual HRESULT CommitWaveBatch(CSeq* project) = 0;
    virtual void AbortWaveBatch(CSeq* project) = 0;
    // The engine objects' state: S_OK, S_FALSE when only part of it loaded, E_FAIL for bad data.
    virtual HRESULT LoadEngineState(CSeq* project, IStream* file) = 0;
    // Effect chains of tracks and aux buses, and of the topology buses: *status is the load
    // status the reader gives (0 without an engine link).
    virtual HRESULT LoadEffects(CSeq* project, IStream* file, BOOL versioned, LONG* status) = 0;
    virtual HRESULT LoadTopologyEffects(CSeq* project, IStream* file, BOOL versioned, LONG* status) = 0;
    // The remote-control connections into the manager's table; *status as the reader gives it.
    virtual HRESULT LoadRemoteControl(CSeq* project, IStream* file, LONG* status) = 0;
    // The engine link reads every track's clips again (after loop-clip settings were applied).
    virtual HRESULT SyncAllTracks(CSeq* project) = 0;
    // Points the audio event at the wave data lying at position of the song file at path.
    virtual HRESULT ReferEmbeddedWave(CSeq* project, CAudEvent* audioEvent, LPCWSTR songPath, ULONGLONG position) = 0;

protected:
    ~ILegacyAudioReaders() = default;
};

// The readers where no audio layer gives them: every call E_NOTIMPL, logged once.
ILegacyAudioReaders& AbsentLegacyAudioReaders();

// A kind-4 record of an event list: the audio event record at the cursor, read by the project's
// audio-event services, becomes *out, an audio event with the record's velocity (its time is the
// caller's); the engine's last error is then mapped into the status (a warning joins the
// project's warning set). FALSE with 4 when the record does not read, 0 when it cannot be held.
BOOL ReadLegacyAudioRecord(LegacyCursor& c, LegacyLoad& load, CEvent* out);

// The wave event of chunk 0x12 (the record header read): i32 length n, then n bytes of wave data
// that a new audio event refers to inside the song file; the cursor ends after them. TRUE when
// *out holds an event to place (its audio is not empty).
BOOL ReadLegacyWaveEvent(LegacyCursor& c, LegacyLoad& load, CEvent* out);

// The audio files a legacy song names, without loading it: the file at its position is inside a
// chunk 0x21 (its u32 length next); the chunk's bytes alone go to the audio document's listing.
// *status: 22, 4 for a chunk cut short, or the listing's failure.
void ListLegacyAudioFiles(IAudEventServices& services, CFile* file, std::vector<CString>* names, LONG* status,
                          BOOL withCompanions);

// The handlers of the audio chunks, by id; null for another id.
using LegacyAudioHandler = void (*)(LegacyCursor& c, LegacyLoad& load);
LegacyAudioHandler FindLegacyAudioHandler(unsigned char id);
