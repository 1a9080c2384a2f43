/*
 * Reads the audio chunks of a legacy song: FindLegacyAudioHandler maps a chunk id to a handler
 * that works on a cursor over the chunk's bytes and on the shared LegacyLoad. Results leave
 * through the cursor's status, where 22 means carry on. Most handlers wrap the remaining bytes in
 * a CursorStream, pass it to load.audio, then move the cursor by what was consumed. Clip records,
 * offsets and wave data are matched to audio events purely by position, so the event streams must
 * be loaded before those chunks. The scratch project opened for the clip records lives in
 * LegacyLoad until EndLegacyAudio hands it over or closes it.
 */
#include "projectfiles/legacy/LegacyAudio.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "foundation/DebugLog.h"
#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistArchive.h"
#include "model/AudEvent.h"
#include "model/ClipObject.h"
#include "model/EngineError.h"
#include "model/Event.h"
#include "model/LegacyAutomationGangs.h"
#include "model/LoopMarkerManager.h"
#include "model/Seq.h"
#include "model/SeqFileParts.h"
#include "model/SeqPerProjectHost.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/Track.h"
#include "model/engine/AudEventServices.h"
#include "model/engine/ParamConnection.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"
#include "platform/win/Memory.h"
#include "projectfiles/ProjectLoadContext.h"
#include "projectfiles/legacy/LegacyChunks.h"
#include "projectfiles/legacy/LegacyRead.h"
#include "projectfiles/legacy/LegacySong.h"

namespace {

// Sizes and counts a chunk states are checked against what is left and against these before use.
constexpr DWORD kMaxAutomationBytes = 256u << 20;
constexpr LONG kMaxLoopListEntries = 1 << 20;
// Markers go in sorted one by one: a loop's slices are far fewer.
constexpr LONG kMaxLoopMarkers = 4096;
constexpr LONG kMaxLegacyBuses = 1024;
// A 16-byte GUID and eight 4-byte integers: 16 + 8 * 4 = 48.
constexpr size_t kClipSettingsRecord = 48;
constexpr ULONGLONG kMaxAudioDocumentBytes = 256ull << 20;

// Any value other than 22 ends the walks below, so an error already set has to survive later
// steps; that is why many assignments test this first.
BOOL Good(const LegacyCursor& c) { return *c.status == 22; }

// Stands in as a full reader set, so handlers can call load.audio without asking which layers
// exist; E_NOTIMPL is the answer they all recognise through Absent(hr).
class CAbsentLegacyAudioReaders final : public ILegacyAudioReaders {
public:
    HRESULT LoadAudioClip(CStream*, LONG, IStream*, CTrack*) override { return Absent(); }
    HRESULT KeepScratchTrack(CSeq*, CTrack*) override { return Absent(); }
    HRESULT SetLegacyOffset(CAudEvent*, LONG) override { return Absent(); }
    HRESULT SetLegacyPair(CSeq*, DWORD, DWORD) override { return Absent(); }
    HRESULT BeginWaveBatch(CSeq*) override { return Absent(); }
    HRESULT ReadWaveData(CAudEvent*, IStream*) override { return Absent(); }
    HRESULT CommitWaveBatch(CSeq*) override { return Absent(); }
    void AbortWaveBatch(CSeq*) override {}
    HRESULT LoadEngineState(CSeq*, IStream*) override { return Absent(); }
    HRESULT LoadEffects(CSeq*, IStream*, BOOL, LONG*) override { return Absent(); }
    HRESULT LoadTopologyEffects(CSeq*, IStream*, BOOL, LONG*) override { return Absent(); }
    HRESULT LoadRemoteControl(CSeq*, IStream*, LONG*) override { return Absent(); }
    HRESULT SyncAllTracks(CSeq*) override { return Absent(); }
    HRESULT ReferEmbeddedWave(CSeq*, CAudEvent*, LPCWSTR, ULONGLONG) override { return Absent(); }

private:
    HRESULT Absent() {
        LogAbsentOnce(m_logged, g_audioEngineLog,
                      "legacy song audio readers absent: clip records, wave data, engine state, effect chains and "
                      "remote-control connections of older songs are not read");
        return E_NOTIMPL;
    }
    // Atomic so that the message is logged once even if two loads run on different threads, since
    // AbsentLegacyAudioReaders shares one object.
    std::atomic<bool> m_logged{false};
};

// The chunk's bytes from the cursor on as a stream; Done moves the cursor past what was read.
class CursorStream {
public:
    // The stream is laid over the cursor's own bytes from c.pos on, which is why the const is cast
    // away; the readers are expected only to read. Its position 0 is c.pos, and its end is the
    // chunk's end.
    explicit CursorStream(LegacyCursor& c)
        : m_c(c), m_file(const_cast<BYTE*>(c.data + c.pos), static_cast<UINT>(c.Left())), m_stream(&m_file) {}
    IStream* Get() { return &m_stream; }
    // Must be called once after the reader returns, or the next record would start again at the
    // same bytes. The advance is capped at what is left, so a stream positioned past its end
    // cannot push the cursor beyond the chunk.
    void Done() { m_c.pos += std::min<size_t>(static_cast<size_t>(m_file.GetPosition()), m_c.Left()); }

private:
    LegacyCursor& m_c;
    CMemFile m_file;
    CFileStream m_stream;
};

// E_NOTIMPL, a reader that is not there: what it would have read is passed over and the song
// opens with the warning that part of it was left out.
BOOL Absent(HRESULT hr) {
    if (hr != E_NOTIMPL) return FALSE;
    GetProjectLoadContext().engineStateIncomplete = 1;
    return TRUE;
}

// The engine's last error after an audio record or the audio data: an error ends the chunk, a
// warning joins the project's warning set.
void MapEngineError(IAudEventServices& services, CSeq* project, LONG* status) {
    // The engine error is fetched even when the status is already bad, but it is applied only
    // while the status is 22, so the first cause is kept. AddFileResult decides what the status
    // becomes.
    LONG mapped = 22;
    MapEngineErrorToFileResult(services, &mapped, TRUE);
    if (mapped == 22 || *status != 22) return;
    *status = project->AddFileResult(mapped);
}

// Every audio event of the clip streams of the tracks in file order, in clip and event order,
// while the status stays 22. f(clip, event index, audio event).
template <class F>
void ForEachLegacyAudioEvent(LegacyCursor& c, LegacyLoad& load, F f) {
    // The records carry no track or event number: the n-th record belongs to the n-th audio event
    // met here. Changing this order, or filtering events differently, would give data to the wrong
    // events. A null clip and an event without audio take no record.
    for (size_t t = 0; t < load.displayOrder.size() && Good(c); ++t) {
        CTrack* track = load.displayOrder[t];
        for (LONG k = 0; k < track->GetClipCount() && Good(c); ++k) {
            CStream* clip = track->GetClipAt(k);
            if (!clip) continue;
            for (LONG e = 0; e < clip->GetEventCount() && Good(c); ++e) {
                CEvent* event = clip->GetEventAt(e);
                if (event && event->GetAudEvent()) f(clip, e, event->GetAudEvent());
            }
        }
    }
}

// Leaves both pointers null, so calling it again, or with nothing open, does nothing.
void CloseScratch(LegacyLoad& load) {
    // The clip envelopes the project's map holds live on the scratch track and go with it.
    if (load.scratchTrack && load.project) {
        // Entries must leave the map before their clips are destroyed, or it would keep dangling
        // pointers. The index runs downwards because RemoveAt shifts the later entries: going up,
        // removing entry 2 would skip the old entry 3.
        CDict<CAudEvent*, CStream*>& map = load.project->GetConvertedClipEnvelopes();
        for (int i = map.GetCount() - 1; i >= 0; --i)
            if (!map.GetAt(i) || map.GetAt(i)->GetTrack() == load.scratchTrack) map.RemoveAt(i);
    }
    if (load.scratchTrack) CTrack::Detach(load.scratchTrack);
    if (load.scratchProject) CSeq::Close(load.scratchProject);
    load.scratchTrack = nullptr;
    load.scratchProject = nullptr;
}

// Chunk 0x21: the audio document's data, read by the program's file parts as a project's audio
// data is.
void ReadAudioDocumentData(LegacyCursor& c, LegacyLoad& load) {
    IAudEventServices& services = *AudEventServicesOf(load.project);
    ISeqFileParts* parts = load.project->GetServices().fileParts;
    if (!load.project->GetAudioDocument()) {
        *c.status = 1;
        return;
    }
    // A missing file-parts service is treated like a missing reader: the status stays 22 and only
    // the incomplete flag is set.
    if (!parts || IsAbsentFileParts(parts)) {
        Absent(E_NOTIMPL);
        return;
    }
    // Clears what earlier calls left, so that MapEngineError below reports this chunk's error
    // alone.
    services.ClearLastError();
    CursorStream s(c);
    HRESULT hr = S_OK;
    LONG code = 22;
    {
        // The inner block ends the archive's life before Done takes the stream position, so the
        // position is read only when the archive has finished with the stream.
        CPersistArchive archive(s.Get(), FALSE, FALSE);
        hr = parts->SerializeSection(load.project, SeqFileSection::AudioData, &archive, &code);
    }
    s.Done();
    if (Absent(hr)) return;
    // Three results are merged in order of precedence: the engine's error, then a failed HRESULT
    // as 4, then the code the section reported. Each later one counts only while the status is
    // still 22.
    MapEngineError(services, load.project, c.status);
    if (Good(c) && FAILED(hr)) *c.status = 4;
    if (Good(c) && code != 22) *c.status = load.project->AddFileResult(code);
}

// Chunk 0x41: the clip records of the audio events, taken at 960 ticks per quarter note from here
// on, with a scratch project for what they leave.
void ReadAudioClipRecords(LegacyCursor& c, LegacyLoad& load) {
    // Every time read so far is held at 960 already; what follows is stored at 960.
    load.tickResolution = 960;
    // A repeated chunk of this kind starts afresh; without this the earlier scratch project would
    // be leaked.
    CloseScratch(load);
    load.scratchProject = load.project->CreateProjectFromThis();
    if (!load.scratchProject) {
        *c.status = 0;
        return;
    }
    load.scratchTrack = CTrack::Create(load.scratchProject, 0, 0, TRUE);
    if (!load.scratchTrack) {
        CloseScratch(load);
        *c.status = 0;
        return;
    }
    // The callback cannot stop the walk, so after the first E_NOTIMPL it just returns for the
    // remaining events. The status stays 22 and the song still opens.
    BOOL absent = FALSE;
    ForEachLegacyAudioEvent(c, load, [&](CStream* clip, LONG index, CAudEvent*) {
        if (absent) return;
        CursorStream s(c);
        const HRESULT hr = load.audio->LoadAudioClip(clip, index, s.Get(), load.scratchTrack);
        s.Done();
        absent = Absent(hr);
        if (!absent && FAILED(hr)) *c.status = 4;
    });
    // A scratch track that received nothing is dropped at once; one with clips waits for
    // EndLegacyAudio.
    if (load.scratchTrack->GetClipCount() == 0) CloseScratch(load);
}

// Chunk 0x43: one i32 per audio event.
void ReadAudioOffsets(LegacyCursor& c, LegacyLoad& load) {
    BOOL absent = FALSE;
    ForEachLegacyAudioEvent(c, load, [&](CStream*, LONG, CAudEvent* audio) {
        if (absent) return;
        // The value is read before the reader is asked, and a short read returns before
        // SetLegacyOffset, so no event takes a value that was not in the chunk.
        const LONG value = ReadLegacyLong(c);
        if (!Good(c)) return;
        const HRESULT hr = load.audio->SetLegacyOffset(audio, value);
        absent = Absent(hr);
        if (!absent && FAILED(hr)) *c.status = 4;
    });
}

// Chunk 0x61: each audio event's wave data, in one batch.
void ReadAudioWaveData(LegacyCursor& c, LegacyLoad& load) {
    // Once begun, the batch ends in exactly one CommitWaveBatch or AbortWaveBatch call. A begin
    // that is absent or fails returns before either.
    const HRESULT begun = load.audio->BeginWaveBatch(load.project);
    if (Absent(begun)) return;
    if (FAILED(begun)) {
        *c.status = 0;
        return;
    }
    ForEachLegacyAudioEvent(c, load, [&](CStream*, LONG, CAudEvent* audio) {
        CursorStream s(c);
        const HRESULT hr = load.audio->ReadWaveData(audio, s.Get());
        s.Done();
        // E_NOTIMPL gets no special treatment here: after a batch has begun, any failed read is
        // status 4, which stops the walk and leads to the abort.
        if (FAILED(hr) && Good(c)) *c.status = 4;
    });
    if (Good(c)) {
        if (FAILED(load.audio->CommitWaveBatch(load.project))) *c.status = 0;
    } else {
        load.audio->AbortWaveBatch(load.project);
    }
}

// Chunk 0x42: u16 (not used), then the engine objects' state.
void ReadEngineState(LegacyCursor& c, LegacyLoad& load) {
    // Read only to keep step: the engine state starts two bytes into the chunk.
    ReadLegacyWord(c);
    if (!Good(c)) return;
    CursorStream s(c);
    const HRESULT hr = load.audio->LoadEngineState(load.project, s.Get());
    s.Done();
    if (Absent(hr)) return;
    // E_FAIL means bad data and gives 4, while other failures give 0. S_FALSE, a partial load,
    // keeps 22 and only raises the warning flag.
    if (hr == E_FAIL) {
        *c.status = 4;
    } else if (FAILED(hr)) {
        *c.status = 0;
    } else if (hr == S_FALSE) {
        GetProjectLoadContext().engineStateIncomplete = 1;
    }
}

void ReadEffectChains(LegacyCursor& c, LegacyLoad& load, BOOL versioned, BOOL topology) {
    CursorStream s(c);
    LONG result = 22;
    const HRESULT hr = topology ? load.audio->LoadTopologyEffects(load.project, s.Get(), versioned, &result)
                                : load.audio->LoadEffects(load.project, s.Get(), versioned, &result);
    s.Done();
    if (Absent(hr)) return;
    if (Good(c)) *c.status = result;
}

// The revision comes from chunk 0x58, so the answer depends on that chunk having been read
// already. At revision 9 the unversioned effect chunks are read; at 10 they are passed over, while
// the versioned ones are read at either.
BOOL OldRevision() { return GetProjectLoadContext().fileRevision < 10; }

void ReadEffectsVersioned(LegacyCursor& c, LegacyLoad& load) { ReadEffectChains(c, load, TRUE, FALSE); }
void ReadEffectsUnversioned(LegacyCursor& c, LegacyLoad& load) {
    if (OldRevision()) ReadEffectChains(c, load, FALSE, FALSE);
}
void ReadTopologyEffectsVersioned(LegacyCursor& c, LegacyLoad& load) { ReadEffectChains(c, load, TRUE, TRUE); }
void ReadTopologyEffectsUnversioned(LegacyCursor& c, LegacyLoad& load) {
    if (OldRevision()) ReadEffectChains(c, load, FALSE, TRUE);
}

// Chunk 0x60: u32 length s, then s bytes of the automation document's state.
void ReadAutomationState(LegacyCursor& c, LegacyLoad& load) {
    *c.status = 22;
    // QueryInterface gives persist a reference of its own, so doc can be released at once; persist
    // is released after the load.
    IAutomationDoc* doc = nullptr;
    IPersistStream* persist = nullptr;
    if (load.project->GetAudioDocument() && SUCCEEDED(load.project->GetAudioDocumentItem(&doc)) && doc) {
        if (FAILED(doc->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)))) persist = nullptr;
        doc->Release();
    }
    if (!persist) {
        *c.status = 1;
    } else {
        // The length is checked against the bytes left and the fixed limit before memory is
        // allocated. A length of 0 still allocates one byte, because a movable block of zero bytes
        // cannot be locked.
        const DWORD size = ReadLegacyDword(c);
        HGLOBAL memory = nullptr;
        IStream* stream = nullptr;
        if (!Good(c)) {
        } else if (size > c.Left()) {
            c.Skip(size);  // short: 4, and nothing allocated
        } else if (size > kMaxAutomationBytes) {
            *c.status = 4;
        } else if (!(memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size ? size : 1))) {
            *c.status = 0;
        } else {
            if (void* bytes = GlobalLock(memory)) {
                if (size) std::memcpy(bytes, c.data + c.pos, size);
                GlobalUnlock(memory);
                // The cursor passes the whole state before it is loaded, so it ends in the right
                // place however much Load reads.
                c.pos += size;
                // With TRUE the stream owns the memory and frees it on its last release. If no
                // stream was made, because of a failed lock or a failed call, the block is still
                // ours and is freed below.
                if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) stream = nullptr;
            }
            if (!stream) {
                GlobalFree(memory);
                *c.status = 0;
            }
        }
        if (stream) {
            // The stream reads only the stated bytes.
            ULARGE_INTEGER end{};
            // A global block may be larger than was asked for, and the stream takes its size from
            // the block, so the end is set explicitly.
            end.QuadPart = size;
            stream->SetSize(end);
            const HRESULT hr = persist->Load(stream);
            // E_UNEXPECTED from Load is tolerated and leaves the status at 22; other failures
            // count as damaged data.
            if (FAILED(hr) && hr != E_UNEXPECTED) *c.status = 4;
            stream->Release();
        }
        persist->Release();
    }
    // Runs on every path, including those where no state was loaded.
    PruneLegacyAutomationGangs(load.project);
}

// Chunk 0x5f: the remote-control connections.
void ReadRemoteControl(LegacyCursor& c, LegacyLoad& load) {
    CSeqPerProjectHost* host = load.project->GetPerProjectHost();
    if (!host || !host->GetRemoteControlMgr()) {
        *c.status = 4;
        return;
    }
    CursorStream s(c);
    LONG result = 22;
    const HRESULT hr = load.audio->LoadRemoteControl(load.project, s.Get(), &result);
    s.Done();
    if (Absent(hr)) return;
    // A status the reader set itself wins. Only a failure that left it at 22 is turned into 4, so
    // that the failure is not lost.
    if (Good(c)) *c.status = FAILED(hr) && result == 22 ? 4 : result;
}

// Chunk 0x63: 48-byte records {clip identity, fade-in, fade-out, range start, range end, start
// sample, three unused} up to the chunk's end.
void ReadClipSettings(LegacyCursor& c, LegacyLoad& load) {
    while (Good(c) && c.Left() > 0) {
        // A short last record names no clip.
        if (c.Left() < kClipSettingsRecord) {
            c.pos = c.limit;
            *c.status = 4;
            return;
        }
        const GUID id = ReadLegacyGuid(c);
        LONG v[8] = {};
        // All eight values are read to stay in step with the next record, though only v[0] to v[4]
        // are applied.
        for (LONG& x : v) x = ReadLegacyLong(c);
        IClip* found = nullptr;
        if (FAILED(load.project->FindClipByGuid(id, &found)) || !found) {
            *c.status = 4;
            return;
        }
        // A clip object of another class has its record consumed but takes no settings.
        if (CClip* clip = dynamic_cast<CClip*>(found)) {
            // Fades first: they are held to the range the clip had before the record.
            clip->SetFades(v[0], v[1]);
            clip->SetSampleRange(v[2], v[3]);
            clip->SetStartOffsetSamples(v[4]);
        }
        // Balances the reference FindClipByGuid handed out.
        found->Release();
    }
}

// One clip's loop settings of chunk 0x62; FALSE when a read came short.
BOOL ReadLoopClip(LegacyCursor& c, CStream* clip) {
    // A zero word means the clip has no settings. Exactly 4 bytes are then consumed, which is how
    // ReadLoopClipSettings tells such a clip from one with settings.
    const LONG present = ReadLegacyLong(c);
    if (!Good(c)) return FALSE;
    if (present == 0) return TRUE;
    LONG flags[5] = {};
    for (LONG& f : flags) f = ReadLegacyLong(c);
    const LONG beats = ReadLegacyLong(c);
    const LONG root = ReadLegacyLong(c);
    const double tempo = ReadLegacyDouble(c);
    const double pitch = ReadLegacyDouble(c);
    const LONG resolution = ReadLegacyLong(c);
    const LONG sensitivity = ReadLegacyLong(c);
    const LONG transients = ReadLegacyLong(c);
    // One check covers all the fixed fields, so a record cut short among them changes nothing on
    // the clip.
    if (!Good(c)) return FALSE;
    // Each transient takes 8 bytes, a position and a strength: with 80 bytes left, a count of 11
    // is refused. The negative test comes first because the cast to size_t would turn -1 into a
    // huge number.
    if (transients < 0 || transients > kMaxLoopListEntries || static_cast<size_t>(transients) * 8 > c.Left()) {
        c.pos = c.limit;
        *c.status = 4;
        return FALSE;
    }
    CStreamLoopRemix* remix = clip->GetLoopRemix();
    if (!remix) {
        *c.status = 0;
        return FALSE;
    }
    remix->SetBeatModeFlag(flags[0] != 0);
    remix->SetLooping(flags[1] != 0);
    remix->SetFollowPitch(flags[2]);
    remix->SetReservedFlags(flags[3], flags[4]);
    remix->SetStoredBeats(static_cast<DWORD>(beats));
    remix->SetRootNote(static_cast<DWORD>(root));
    remix->SetStoredSourceTempo(tempo);
    remix->SetPitchRatio(pitch);
    remix->SetSliceResolution(static_cast<DWORD>(resolution));
    remix->SetTransientSensitivity(static_cast<DWORD>(sensitivity));
    std::vector<CStreamLoopRemix::Transient> list;
    try {
        // The file's transients are added to those the clip already has. Reserving the full total
        // here keeps any allocation failure inside the try, so the push_back calls below never
        // have to grow the list.
        list = remix->GetTransients();
        list.reserve(list.size() + static_cast<size_t>(transients));
    } catch (const std::bad_alloc&) {
        *c.status = 0;
        return FALSE;
    }
    for (LONG i = 0; i < transients; ++i) {
        CStreamLoopRemix::Transient t{};
        t.position = ReadLegacyLong(c);
        DWORD bits = ReadLegacyDword(c);
        // The strength is stored as a bit pattern, so its bytes are copied; an assignment would
        // convert the integer to a number instead.
        std::memcpy(&t.strength, &bits, sizeof bits);
        list.push_back(t);
    }
    remix->SetTransients(std::move(list));
    const LONG markers = ReadLegacyLong(c);
    if (!Good(c)) return FALSE;
    // A marker takes 32 bytes: four 4-byte words and two 8-byte positions. The settings and
    // transients above are already applied when a bad marker count ends the clip.
    if (markers < 0 || markers > kMaxLoopMarkers || static_cast<size_t>(markers) * 32 > c.Left()) {
        c.pos = c.limit;
        *c.status = 4;
        return FALSE;
    }
    for (LONG i = 0; i < markers; ++i) {
        const LONG disabled = ReadLegacyLong(c);
        const LONG moved = ReadLegacyLong(c);
        // The third word is unused and read only to reach the kind.
        ReadLegacyLong(c);
        const LONG kind = ReadLegacyLong(c);
        const LONGLONG position = ReadLegacyLongLong(c);
        const LONGLONG from = ReadLegacyLongLong(c);
        if (remix->GetMarkers().AddMarker(static_cast<DWORD>(kind), position, disabled != 0, moved != 0, from) < 0) {
            *c.status = 0;
            return FALSE;
        }
    }
    // In beat mode a stored count of 0 stands for unknown, so the count is worked out from the
    // clip. The tempo that comes with it is dropped, and the stored source tempo stays.
    if (remix->IsBeatMode() && remix->GetBeats() == 0) {
        DWORD computed = 0;
        double sourceTempo = 0.0;
        clip->GetLoopBeatsAndTempo(&computed, &sourceTempo, 0);
        remix->SetStoredBeats(computed);
    }
    return TRUE;
}

// Chunk 0x62: per clip stream of each track in file order, its loop-clip settings.
void ReadLoopClipSettings(LegacyCursor& c, LegacyLoad& load) {
    BOOL anyPresent = FALSE;
    for (size_t t = 0; t < load.displayOrder.size() && Good(c); ++t) {
        CTrack* track = load.displayOrder[t];
        for (LONG k = 0; k < track->GetClipCount() && Good(c); ++k) {
            CStream* clip = track->GetClipAt(k);
            if (!clip) continue;
            const size_t before = c.pos;
            if (!ReadLoopClip(c, clip)) return;
            // More than the present word was read: the clip had settings.
            if (c.pos - before > 4) anyPresent = TRUE;
        }
    }
    // Done once after all clips rather than per clip, and skipped when no clip had settings.
    if (Good(c) && anyPresent) load.audio->SyncAllTracks(load.project);
}

// Always gives an object to call, so the list readers need no null test.
ILegacyBusRouting& Routing(LegacyLoad& load) { return load.buses ? *load.buses : AbsentLegacyBusRouting(); }

// Chunk 0x6e: u16, i32 count, then i32 n and n x {i32 port, i32 channels, short name}. The list
// ends at the first entry the chunk does not hold whole.
void ReadTopologyBusList(LegacyCursor& c, LegacyLoad& load) {
    *c.status = 22;
    if (!load.project->GetAudioDocument()) {
        *c.status = 1;
        return;
    }
    ReadLegacyWord(c);
    // This count is only checked for range; the n after it drives the loop.
    const LONG count = ReadLegacyLong(c);
    const LONG n = ReadLegacyLong(c);
    if (!Good(c)) return;
    if (count < 0 || count > kMaxLegacyBuses || n < 0 || n > kMaxLegacyBuses) {
        *c.status = 4;
        return;
    }
    // Holds the stated number, even if the list below ends early.
    GetProjectLoadContext().legacyTopologyListCount = n;
    for (LONG i = 0; i < n; ++i) {
        // Nine bytes are the port, the channels and the name's length byte, which lies at offset
        // 8. The first test guards the read of that byte in the second. A 5-letter name needs 9 +
        // 5 = 14 bytes.
        if (c.Left() < 9 || c.Left() < 9u + c.data[c.pos + 8]) break;
        const LONG port = ReadLegacyLong(c);
        const LONG channels = ReadLegacyLong(c);
        std::string name;
        ReadLegacyShortString(c, &name);
        const HRESULT hr = Routing(load).SetLegacyTopologyBus(load.project, i, LegacyTextToWide(name).c_str(), channels, port);
        if (Absent(hr)) break;
        // A bus that cannot be set costs only a warning, and the list goes on.
        if (FAILED(hr)) GetProjectLoadContext().engineStateIncomplete = 1;
    }
}

// Chunk 0x6d: u16, i32 count, then i32 n and n short names, each naming the aux bus of its index.
void ReadAuxBusList(LegacyCursor& c, LegacyLoad& load) {
    *c.status = 22;
    if (!load.project->GetAudioDocument()) {
        *c.status = 1;
        return;
    }
    ReadLegacyWord(c);
    const LONG count = ReadLegacyLong(c);
    if (!Good(c)) return;
    if (count < 0 || count > kMaxLegacyBuses) {
        *c.status = 4;
        return;
    }
    const LONG n = ReadLegacyLong(c);
    if (!Good(c)) return;
    if (n < 0 || n > kMaxLegacyBuses) {
        *c.status = 4;
        return;
    }
    GetProjectLoadContext().legacyAuxNameCount = n;
    LONG result = 22;
    for (LONG i = 0; i < n; ++i) {
        // The null name makes this first call a probe for the bus; the name is given in a second
        // call once it has been read.
        const HRESULT exists = Routing(load).NameLegacyAuxBus(load.project, i, nullptr);
        // No graph holds the buses: their names are left out.
        if (Absent(exists)) return;
        // The loop carries on after a missing bus, since its name must still be read to reach the
        // next one. The 11 is kept aside, because writing it to the status now would make the
        // chunk look failed midway.
        if (FAILED(exists)) result = 11;
        if (c.Left() < 1 || c.Left() < 1u + c.data[c.pos]) break;
        std::string name;
        ReadLegacyShortString(c, &name);
        if (SUCCEEDED(exists)) Routing(load).NameLegacyAuxBus(load.project, i, LegacyTextToWide(name).c_str());
    }
    if (Good(c)) *c.status = result;
}

struct AudioHandlerEntry {
    unsigned char id;
    LegacyAudioHandler handler;
};

// Searched from the top by id. The versioned and unversioned effect chunks have separate entries
// that end in the same ReadEffectChains.
const AudioHandlerEntry kAudioHandlers[] = {
    {0x21, ReadAudioDocumentData},  {0x33, ReadEffectsUnversioned}, {0x38, ReadTopologyEffectsUnversioned},
    {0x41, ReadAudioClipRecords},   {0x42, ReadEngineState},        {0x43, ReadAudioOffsets},
    {0x51, ReadEffectsVersioned},   {0x52, ReadTopologyEffectsVersioned}, {0x5f, ReadRemoteControl},
    {0x60, ReadAutomationState},    {0x61, ReadAudioWaveData},      {0x62, ReadLoopClipSettings},
    {0x63, ReadClipSettings},       {0x6d, ReadAuxBusList},         {0x6e, ReadTopologyBusList},
};

}  // namespace

ILegacyAudioReaders& AbsentLegacyAudioReaders() {
    // One object serves every load, which is also what makes its logged flag hold for the whole
    // program.
    static CAbsentLegacyAudioReaders absent;
    return absent;
}

LegacyAudioHandler FindLegacyAudioHandler(unsigned char id) {
    for (const AudioHandlerEntry& e : kAudioHandlers)
        if (e.id == id) return e.handler;
    return nullptr;
}

void EndLegacyAudio(LegacyLoad& load) {
    // On S_OK the reader owns the scratch track and its project, so the pointers are cleared
    // without closing anything. With no clips, no reader or any other answer, both are closed
    // here.
    if (load.scratchTrack && load.scratchTrack->GetClipCount() > 0 && load.audio &&
        load.audio->KeepScratchTrack(load.project, load.scratchTrack) == S_OK) {
        load.scratchTrack = nullptr;
        load.scratchProject = nullptr;
        return;
    }
    CloseScratch(load);
}

BOOL ReadLegacyAudioRecord(LegacyCursor& c, LegacyLoad& load, CEvent* out) {
    IAudEventServices& services = *AudEventServicesOf(load.project);
    // An older engine error would otherwise be blamed on this record.
    services.ClearLastError();
    CAudEvent* audio = nullptr;
    BYTE velocity = 0;
    BOOL read = FALSE;
    {
        CursorStream s(c);
        read = services.LoadAudEvent(s.Get(), &audio, &velocity);
        s.Done();
    }
    BOOL held = FALSE;
    if (read && audio) {
        *out = CEvent();
        held = out->InitAsAudio(audio);
        // The byte read may go up to 255, but velocity ends at 127: 200 becomes 127.
        if (held) out->SetData2(std::min<BYTE>(velocity, 127));
        // The local audio event is deleted whether or not the new event could take it.
        DeleteAudEvent(audio);
    }
    if (!read || !audio) *c.status = 4;
    else if (!held) *c.status = 0;
    MapEngineError(services, load.project, c.status);
    // An engine error also gives FALSE, even though *out has been filled by then; the caller must
    // not place it.
    return Good(c) && held;
}

BOOL ReadLegacyWaveEvent(LegacyCursor& c, LegacyLoad& load, CEvent* out) {
    const LONG n = ReadLegacyLong(c);
    if (!Good(c)) return FALSE;
    // The sign is tested before the cast, and the length is held to the bytes left, so the end
    // computed below lies inside the chunk.
    if (n < 0 || static_cast<size_t>(n) > c.Left()) {
        c.pos = c.limit;
        *c.status = 4;
        return FALSE;
    }
    const size_t end = c.pos + static_cast<size_t>(n);
    IAudEventServices& services = *AudEventServicesOf(load.project);
    services.ClearLastError();
    CAudEvent* audio = services.CreateAudEvent();
    BOOL placed = FALSE;
    if (!audio) {
        *c.status = 0;
    } else {
        // The cursor's position is handed on as the position in the song file, so the cursor's
        // data must begin where the file does.
        const HRESULT hr = load.audio->ReferEmbeddedWave(load.project, audio, GetProjectLoadContext().sourcePath.GetString(),
                                                         static_cast<ULONGLONG>(c.pos));
        if (!Absent(hr) && FAILED(hr)) *c.status = 4;
        // Empty audio is no error: the status stays 22 and FALSE tells the caller there is nothing
        // to place.
        if (Good(c) && audio->GetLength() > 0) {
            *out = CEvent();
            placed = out->InitAsAudio(audio);
            if (!placed) *c.status = 0;
        }
        DeleteAudEvent(audio);
    }
    MapEngineError(services, load.project, c.status);
    // The wave bytes are referred to, not read, so the cursor is moved past them by hand: n = 100
    // at position 500 ends at 600.
    if (Good(c)) c.pos = end;
    return Good(c) && placed;
}

void ListLegacyAudioFiles(IAudEventServices& services, CFile* file, std::vector<CString>* names, LONG* status,
                          BOOL withCompanions) {
    *status = 22;
    BYTE lengthBytes[4];
    if (file->Read(lengthBytes, 4) != 4) {
        *status = 4;
        return;
    }
    // Built byte by byte, lowest first, so the result does not depend on the machine: 10 02 00 00
    // in hex gives 0x210, or 528. Widening first keeps the top byte from shifting into a sign bit.
    const ULONGLONG size = static_cast<ULONGLONG>(lengthBytes[0]) | static_cast<ULONGLONG>(lengthBytes[1]) << 8 |
                           static_cast<ULONGLONG>(lengthBytes[2]) << 16 | static_cast<ULONGLONG>(lengthBytes[3]) << 24;
    const ULONGLONG at = file->GetPosition();
    const ULONGLONG length = file->GetLength();
    // The order matters: once at is known not to exceed length, length - at cannot wrap around.
    if (at > length || size > length - at || size > kMaxAudioDocumentBytes) {
        *status = 4;
        return;
    }
    // The chunk's bytes alone, so that the listing cannot read past them.
    std::vector<BYTE> payload;
    try {
        // At least one byte is held, so an empty chunk still has a buffer to point at, while the
        // stream below is given the true size of 0.
        payload.resize(static_cast<size_t>(size ? size : 1));
    } catch (const std::bad_alloc&) {
        *status = 0;
        return;
    }
    if (size && file->Read(payload.data(), static_cast<UINT>(size)) != size) {
        *status = 4;
        return;
    }
    CMemFile chunk(payload.data(), static_cast<UINT>(size));
    CFileStream stream(&chunk);
    const HRESULT hr = ListProjectAudioEntries(services, &stream, names, status, withCompanions, nullptr);
    // A failure whose status is below 9 keeps it, so a 1 stays 1. From 9 up, including an
    // untouched 22, it becomes 4, so a failed listing never looks like success.
    if (FAILED(hr) && *status >= 9) *status = 4;
}
