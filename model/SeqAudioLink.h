// A project's link to its audio engine: the strip settings carried to the engine's per-track
// records, the effect-chain lists of project chunks and legacy song files, and the project's audio
// files as its clips use them (listing, relinking moved or missing files, consolidating audio
// that lies outside the project's audio folder into new files of it, the takes of a recording).
// The link keeps no engine state between calls: every operation looks the records and clips up
// as they stand, and the audio bridge is told of every clip it changed.
#pragma once

#include <vector>

#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CAudEvent;
class CFile;
class CSeq;
class CStream;
class CTrack;
class CXTime;
struct CAudioExportDescription;
struct IFxChain;
struct ILoadFinishingEngine;
struct RecordedAudioClip;

// The engine's record of one track, as far as the link writes it.
struct IAudLinkTrack {
    virtual DWORD GetMute() = 0;
    virtual void SetMute(DWORD muted) = 0;
    virtual DWORD GetSolo() = 0;
    // Tells the topology when the document is live.
    virtual void SetSolo(DWORD solo) = 0;
    virtual void SetArchived(DWORD archived) = 0;
    // -18 (left) .. +18 (right), 0 centred.
    virtual void SetPan(float pan) = 0;
    // The track's trim in decibels, heard from the next buffer.
    virtual void SetTrimDb(float decibels) = 0;
    virtual void CopyFrom(IAudLinkTrack* other) = 0;
    // The record's entry of an audio clip brought up to date (inside the topology's edit guard).
    virtual void UpdateClip(IUnknown* clip) = 0;
    // The record's clip entries in time order.
    virtual void SortClips() = 0;

protected:
    ~IAudLinkTrack() = default;
};

// The audio document's records. A temporary record serves the exchange of two.
struct IAudLinkDocument {
    // Null when the document has none and create is FALSE.
    virtual IAudLinkTrack* FindTrack(LONG trackId, BOOL create) = 0;
    virtual void RemoveTrack(LONG trackId) = 0;
    // A record outside the document, deleted by ReleaseTemporary; null when memory is short.
    virtual IAudLinkTrack* CreateTemporary() = 0;
    virtual void ReleaseTemporary(IAudLinkTrack* record) = 0;
    // The document becomes the engine's active one, the value passed on; or the engine is left
    // with none.
    virtual HRESULT Activate(LONG value) = 0;
    virtual HRESULT Deactivate() = 0;
    // The effects chain of the graph node of the track's record, with a reference; null when the
    // document is not set up, or there is no record, node or chain (nothing is made).
    virtual IFxChain* GetTrackEffects(LONG trackId) = 0;

protected:
    ~IAudLinkDocument() = default;
};

// A project output that plays soft synths, told which of the tracks that drive it are muted.
struct IAudLinkSynthOutput {
    // index: the track's display index; muted: its mute bits; unmuted: their complement's low
    // 8 bits; project: the project, or null as the project's flag for it says.
    virtual void SetTrackMute(LONG index, BYTE muted, BYTE unmuted, void* project) = 0;

protected:
    ~IAudLinkSynthOutput() = default;
};

// One track as the solo walk reads it.
struct AudLinkTrackInfo {
    LONG index = 0;  // display index
    BOOL archived = FALSE;
    LONG port = -1;  // output port
    BYTE muteBits = 0;
};

// What the engine-record side of the link asks of its project.
struct IAudLinkProject {
    virtual BOOL IsReady() = 0;
    // Tracks by display index; FALSE for an index that cannot be looked up (the walk ends).
    virtual LONG GetTrackCount() = 0;
    virtual BOOL GetTrackAt(LONG displayIndex, AudLinkTrackInfo* info) = 0;
    virtual BOOL IsSynthPort(LONG port) = 0;
    virtual BOOL IsOtherPort(LONG port) = 0;
    virtual LONG GetHwAndSynthCount() = 0;
    // The port's output object; null when it has none.
    virtual IAudLinkSynthOutput* GetOutput(LONG port) = 0;
    // The project as the outputs' track-mute call is to be given it (null as its flag says).
    virtual void* TrackMuteProject() = 0;
    // The project is being read from a file.
    virtual BOOL IsLoading() = 0;
    // Hands a soft synth of a track's effects to the project's engine host.
    virtual HRESULT AttachEngineHost(IUnknown* plugIn) = 0;

protected:
    ~IAudLinkProject() = default;
};

// What reading the chain lists needs of the loading project.
struct IChainListHost {
    virtual void SetupAux(LONG aux, DWORD setting) = 0;
    // The effects chain of a graph node; null when the node has none.
    virtual IFxChain* GetAuxChain(LONG aux) = 0;
    virtual IFxChain* GetBusChain(DWORD busKey) = 0;
    // FALSE when the track has no graph node.
    virtual BOOL GetTrackChain(LONG trackId, IFxChain** chain) = 0;
    // The first of the version numbers of the file being read.
    virtual LONG GetFileMajorVersion() = 0;
    // Reads one chain from the file: a result code (22 success, 9 or more a notice, below 9 an
    // error). stringId and number name the chain in the missing-plug-in report.
    virtual LONG ReadChain(CFile* file, IFxChain* chain, UINT stringId, LONG number, LONG kind, LONG option,
                           LONG versionFlag) = 0;
    // Keeps a notice for the report after loading; the code it answers takes the notice's place.
    virtual LONG AddLoadNotice(LONG code) = 0;

protected:
    ~IChainListHost() = default;
};

// Result codes of the chain list readers.
inline constexpr LONG kChainListOk = 22;
inline constexpr LONG kChainListNoTrackNode = 11;
inline constexpr LONG kChainListShortRead = 4;
inline constexpr DWORD kChainListEnd = 0x7FFFFFFF;

// The take numbers of the recorded clips of one track, clip by clip: 0 for the first and for one
// wholly before or after all before it, else one more than the last. Ends are exclusive.
class CRecordedTakeNumbers {
public:
    LONG Next(LONGLONG start, LONGLONG end);

private:
    bool m_any = false;
    LONGLONG m_low = 0, m_high = 0;
    LONG m_take = 0;
};

// A clip made of a recorded take, with its take number on its track.
struct RecordedClipStream {
    CStream* stream = nullptr;
    LONG take = 0;
};

class CSeqAudioLink {
public:
    // document: the engine's track records the strip settings go to (may be null: the mirror
    // operations then do nothing).
    // linkProject: null gives no solo walk, clip lists that are always sorted and no engine host.
    explicit CSeqAudioLink(CSeq* project, IAudLinkDocument* document = nullptr, IAudLinkProject* linkProject = nullptr)
        : m_project(project), m_document(document), m_linkProject(linkProject) {}

    // ---- the strip's settings on the engine's track records
    // Muted when the effective mute bits are 8 or more; no record is made.
    void MirrorMute(LONG trackId, BYTE muteBits);
    void MirrorArchived(LONG trackId, DWORD archived);
    // Strip pan 0 (left) .. 1 (right) onto the engine's -18 .. +18; no record is made.
    void MirrorPan(LONG trackId, double pan);
    // The strip's trim in decibels onto the record's gain; no record is made.
    void MirrorTrim(LONG trackId, float decibels);
    // Makes the record when it is missing; once the project is ready, every unarchived track on
    // a synth or other output tells that output its mute bits again.
    void MirrorSolo(LONG trackId, DWORD solo);
    // Exchanges two records' contents; each keeps its own mute flag and solo word. Nothing
    // happens unless both exist.
    void SwapEngineTracks(LONG trackA, LONG trackB);
    void RemoveEngineTrack(LONG trackId);

    // The engine document made the engine's active one (value passed on), or none.
    HRESULT ActivateDocument(LONG value);
    HRESULT DeactivateDocument();
    // For an audio stream (kind 1) whose track has a record: the record's entry of the clip is
    // brought up to date.
    void UpdateEngineClip(LONG streamKind, LONG trackId, IUnknown* clip);
    // For an audio stream, unless the project is loading or the link is suspended: the record's
    // clips re-sorted.
    void SortEngineClips(LONG streamKind, LONG trackId);
    // The soft synths among the effects of the track's node are handed to the project's engine
    // host (attach) or detached from their host context. S_FALSE when the track has no effects.
    HRESULT SetSoftSynthHosts(LONG trackId, BOOL attach);

    // The clip lists are not re-sorted while suspended.
    void Suspend(BOOL on) { m_suspend += on ? 1 : -1; }
    BOOL IsSuspended() const { return m_suspend != 0; }

    // ---- the end of every load
    // Brings the engine's document in line with the loaded project and upgrades what older files
    // stored differently (model/LoadFinishing.h): 22, or 16 when a deferred plug-in state failed
    // to load. checkFormats: the clips' segments are compared with their clip's format. engine
    // null: only what the model holds is finished.
    LONG FinishLoad(BOOL checkFormats, ILoadFinishingEngine* engine);

    // ---- effect-chain lists
    // The terminator alone: FF FF FF 7F. FALSE when it cannot be written.
    static BOOL WriteEmptyChainList(CFile* file);
    // Each entry's chain is read (aux: 26821 with the aux number + 1; bus: 26822 with the bus
    // number; track: 26820 with the id + 1), notices are kept and an error becomes the result.
    // The list ends at its terminator; data that ends first gives kChainListShortRead.
    static LONG ReadAuxChainList(CFile* file, LONG option, IChainListHost* host);
    static LONG ReadBusChainList(CFile* file, LONG option, IChainListHost* host);
    static LONG ReadTrackChainList(CFile* file, LONG option, IChainListHost* host);

    // ---- engine tracks, clips and files

    // The flags an engine track is made with for the track, from the flags asked: bit 0 stays
    // only for an audio track other than the system track (2047), of a project that is not being
    // loaded, while an engine is attached; bit 2 is added for a track that is not an audio track.
    static LONG EngineTrackFlags(CTrack* track, LONG flags, BOOL engineAttached);

    // Adds the path of every file a segment of the project's audio clips (of one clip when
    // given) plays, each file once: two paths are one file when they name one device and inode,
    // or, for a file that cannot be found, when their texts are equal. TRUE when the list holds
    // a path afterwards.
    BOOL CollectAudioFiles(std::vector<CString>* paths, CStream* only);
    // For each index with a non-empty new path, every segment playing the old path (compared
    // without regard to case) plays the new file instead. Every new file is opened and checked
    // against the windows that will play it before any segment changes: FALSE, and nothing
    // changed, when the lists differ in length or one file cannot be opened or is too short.
    BOOL RelinkAudioFiles(const std::vector<CString>& oldPaths, const std::vector<CString>& newPaths);

    // TRUE when a segment of the stream's first audio event plays a file outside the project's
    // audio folder.
    BOOL StreamUsesExternalAudio(CStream* stream);
    // Every audio clip of the regular tracks that plays outside audio gets it written into a new
    // file of the audio folder and plays that. Clips playing one region of one file share one
    // new file, unless exportBwf asks for a file of its own for each, with a Broadcast Wave
    // description. A clip whose file cannot be written or attached stays as it was. A loop clip
    // cut into slices gets a new file for each stretch of one file its slices play in order, its
    // slices pointed into it where they played; loops playing the same stretches share the files
    // (not with exportBwf). TRUE when a clip changed.
    BOOL ConsolidateExternalAudio(BOOL exportBwf);

    // After a recording: the takes of every engine record input become clips, each at the sample
    // its take began at, on every audio track armed on that input (in display order), listed in
    // made. Take numbers count the clips of a track that overlap the ones before them (0 again
    // for a clip wholly before or after those). FALSE when a request failed; what could be made
    // is made.
    BOOL CreateRecordedClipStreams(std::vector<RecordedClipStream>* made);

private:
    struct Region;
    BOOL ConsolidateStream(CStream* stream, BOOL exportBwf, std::vector<Region>* copied, std::vector<Region>* layouts);
    // A loop of several slices; layouts: the stretches copied so far and their new files.
    BOOL ConsolidateSlicedLoop(CStream* stream, BOOL exportBwf, std::vector<Region>* layouts);
    CStream* PlaceRecordedClip(CTrack* track, const RecordedAudioClip& clip);

    CSeq* m_project;
    IAudLinkDocument* m_document;
    IAudLinkProject* m_linkProject;
    LONG m_suspend = 0;
};

// A new clip of the track playing the whole audio event (copied), its start at origin; null when
// it cannot be made (nothing is left on the track).
CStream* CreateWholeAudioClip(CTrack* track, const CAudEvent* audio, const CXTime& origin);

// The audio event written into a new file of the stream's project's audio folder, named for the
// stream's track (its path in path), with the markers (sample positions) and the description when
// given; the event is left as it is. FALSE when no file could be written.
BOOL WriteAudioToNewFile(CStream* stream, CAudEvent* audio, const std::vector<LONGLONG>& markers,
                         const CAudioExportDescription* description, CString* path);
// The same for the stream's first audio event, without markers.
BOOL WriteStreamAudioToNewFile(CStream* stream, const CAudioExportDescription* description, CString* path);
// The stream's first audio event plays the whole file instead of its segments; it changes only
// once the file is found. The clip's audio is held meanwhile.
BOOL PointStreamAudioAtFile(CStream* stream, const WCHAR* path);
// Held, the audio bridge lets go of the clip's audio (its files may change); let go, the bridge
// takes every audio event of the clip again, whatever was changed meanwhile.
void HoldStreamAudio(CStream* stream, BOOL hold);
