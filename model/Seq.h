// The project: root of the data model. It owns its tracks (a table keyed by track id, the system
// track 2047 among them), the project-wide settings records, the system-exclusive banks and
// MIDI-effects inserts, and links to the engine objects that exist once per project (audio
// document, time server, marker map, audio bridge, folders, synth rack, host contexts, preset
// host, pitch markers, per-project host). The display order of tracks is the order of track nodes
// in the audio graph's topology manager, asked for every index-based operation.
#pragma once

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "foundation/SharedField.h"
#include "foundation/SwapSlot.h"
#include "model/SeqProjectFiles.h"
#include "foundation/TypedCollection.h"
#include "foundation/persist/DocCompatibility.h"
#include "foundation/persist/PersistStream.h"
#include "model/BaseSeqCont.h"
#include "model/Metronome.h"
#include "model/SeqHosts.h"
#include "model/SeqSettingsRecords.h"
#include "model/engine/ProjectServices.h"

class CSeqAudBridge;
class CAudDocument;
class CFolderTrackColl;
class CPresetManagerHost;
class CSynthRack;
class CSysxBank;
class CSeqBagSet;
class CSoundFontBanks;
class CFile;
class CMidiFxInsert;
class IProjectFxContext;
class CMarkerMap;
class CSeqPerProjectHost;
struct IProjectRouter;
class CTempoMap;
class CMeterMap;
class CTrack;
class CStream;
class CAudEvent;
struct IClip;
struct IFxChain;
#include "model/engine/AutomationFwd.h"
struct IInstrument;
struct ISynthHostContext;
struct ITimeServer;
struct ITopologyManager;

// The process-wide last-error word of track operations, read by the document layer.
HRESULT GetSeqLastError();
void SetSeqLastError(HRESULT hr);
// The last error of a file read that met more tracks than a project holds.
constexpr HRESULT kSeqTooManyTracks = static_cast<HRESULT>(0x800407E1);

class CSeq : public CBaseSeqCont, public COVKPersistObject {
public:
    static constexpr LONG kSystemTrackId = 2047;
    // Close asked for the active project while the engine plays or records.
    static constexpr HRESULT kBusy = static_cast<HRESULT>(0x800700AA);  // ERROR_BUSY

    // The converter is the project's time server (its ITimeServer face is taken when it has
    // one); null for a project whose server comes later. Empty slots of the services take the
    // absent objects.
    explicit CSeq(ITimeConvert* converter, const ProjectServices& services = ProjectServices{});
    ~CSeq() override;

    // A complete project with its engine objects; null, with every step undone, when one fails.
    // A project made from a source has the source's services.
    static CSeq* CreateProject(const ProjectServices& services, CSeq* source, BOOL bindEngine, LONG audioDocArgument);
    CSeq* CreateProjectFromThis();
    // What the project was created with, every slot filled.
    const ProjectServices& GetServices() const { return m_services; }
    // Where the last save wrote the audio data in its stream (0 before any save).
    ULONGLONG GetAudioSectionPosition() const { return m_audioSectionPos; }
    // Tears the project down in a fixed order and deletes it. kBusy (nothing done) for the active
    // project while the engine is busy; S_OK for null.
    static HRESULT Close(CSeq* seq);
    void CopySettingsTo(CSeq* target);

    // ---- As the clips see it -----------------------------------------------------------------
    virtual CSeqAudBridge* GetAudioBridge();
    // The time server as converter; no reference added.
    virtual ITimeConvert* GetTimeServer();
    // A code of 9 or more other than 22 is kept as a load warning and 22 returned; any other code
    // comes back unchanged.
    virtual LONG AddFileResult(LONG code);
    // Streams whose load finishes after the clip objects are read.
    BOOL AddToStreamSet(CStream* stream) { return m_streamSet.Add(stream, FALSE); }
    int GetStreamSetCount() const { return m_streamSet.GetCount(); }
    // Streams a reader found of no use (empty, or an envelope that could not be bound), dropped
    // once the whole file is read. A stream destroyed meanwhile leaves the set.
    BOOL AddToDiscardSet(CStream* stream);
    int GetDiscardSetCount() const { return m_discardSet.GetCount(); }
    // The stream leaves both the discard set and the set waiting for the load's finish.
    void ForgetWaitingStream(CStream* stream);
    // Each stream of the discard set leaves its track and is deleted; the set is emptied. S_OK.
    HRESULT DestroyDiscardedStreams();
    // The clip objects of the file being read or written, by clip id, each with a reference
    // that ClearClipObjects gives back.
    IClip* FindClipObject(const GUID& id) const {
        IClip* clip = nullptr;
        return m_clipsByGuid.Lookup(id, &clip) ? clip : nullptr;
    }
    BOOL AddClipObject(const GUID& id, IClip* clip);
    void ClearClipObjects();
    // Whether a clip of any track has a clip object of that id.
    BOOL HasClipWithId(const GUID& id);
    int GetFileResultCount() const { return m_fileResults.GetCount(); }
    LONG GetFileResultAt(int index) const { return m_fileResults.GetAt(index); }
    // Loading and saving start with an empty warning set (and no notes).
    void ClearFileResults() {
        m_fileResults.RemoveAll();
        m_loadNotes.clear();
        m_loadNoteCodes.clear();
        m_missingReport.Empty();
        m_missingPlugIns.clear();
    }
    // The components the load could not make (warning 11), one line each, for the report after
    // loading.
    void AddMissingComponent(const CString& line) {
        m_missingReport += line;
        m_missingReport += u"\r\n";
    }
    const CString& GetMissingReport() const { return m_missingReport; }
    // The plug-ins the load could not make, by class id with their names, in class id order.
    void AddMissingPlugIn(const GUID& classId, const CString& name) { m_missingPlugIns.emplace(classId, name); }
    const std::map<GUID, CString>& GetMissingPlugIns() const { return m_missingPlugIns; }
    // What a load warning is about, one line each (a file's name), for the report after loading.
    void AddLoadNote(LONG code, const CString& note) {
        m_loadNotes.push_back(note);
        m_loadNoteCodes.push_back(code);
    }
    const std::vector<CString>& GetLoadNotes() const { return m_loadNotes; }
    // The notes of one warning, in the order they were made.
    std::vector<CString> GetLoadNotes(LONG code) const {
        std::vector<CString> notes;
        for (size_t i = 0; i < m_loadNotes.size(); ++i)
            if (m_loadNoteCodes[i] == code) notes.push_back(m_loadNotes[i]);
        return notes;
    }
    // The format the project was read from and is saved in (0 the native project file).
    LONG GetFileType() const { return m_fileType; }
    void SetFileType(LONG type) { m_fileType = type; }
    // Project files, through the readers and writers the program installed (model/SeqProjectFiles.h;
    // 2 when there are none). ReadFile opens an open file into this project, which keeps the type
    // of the file as its file type; LoadFile is ReadFile for the document; LoadMidiFile reads a
    // Standard MIDI File only; SaveFile writes the project in the format of its file type.
    // options: what the read does besides (a bundle's audio unpacked, an OMF import's bit depth).
    LONG ReadFile(CFile* file, LPCWSTR path, BOOL metricsFlag, const ProjectReadOptions& options = {});
    LONG LoadFile(CFile* file, LPCWSTR path, BOOL metricsFlag, const ProjectReadOptions& options = {});
    LONG LoadMidiFile(CFile* file);
    LONG SaveFile(CFile* file);

    ITimeServer* GetTimeServerObject() const { return m_timeServer; }
    // The maps of the project's time server, not owned; null when the project has none.
    CTempoMap* GetTempoMap() const;
    CMeterMap* GetMeterMap() const;
    CAudDocument* GetAudioDocument() const { return m_audioDoc; }
    CSeqPerProjectHost* GetPerProjectHost() const { return m_perProjectHost; }
    CMarkerMap* GetMarkerMap() const { return m_markers; }
    CSynthRack* GetSynthRack() const { return m_synthRack; }
    CMetronome* GetMetronome() { return &m_metronome; }
    CFolderTrackColl* GetFolders() const { return m_folders; }
    IProjectFxContext* GetMidiFxContext() const { return m_midiFxContext; }
    ISynthHostContext* GetSynthContext() const { return m_dxiContext; }
    IUnknown* GetPitchMarkers() const { return m_pitchMarkers; }
    CPresetManagerHost* GetPresetHost() const { return m_presetHost; }

    BOOL IsReady() const { return m_ready; }
    // Binds the per-project host to the project on the way to ready; FALSE only clears the flag.
    void SetReady(BOOL ready);
    // The active project of the engine while the engine plays or records.
    BOOL IsEngineBusyWithThis();
    BOOL HasGraphChanged() const { return m_graphChanged; }

    // ---- Tracks --------------------------------------------------------------------------------
    HRESULT GetTrackById(LONG id, CTrack** out);
    HRESULT GetTrack(LONG index, CTrack** out);
    LONG TrackIndexToId(LONG index);
    LONG TrackIdToIndex(LONG id);
    BOOL HasTrackId(LONG id) const { return m_tracks.count(id) != 0; }
    // Changes whenever a track joins or leaves the project: what was worked out from its tracks
    // holds while it stays.
    ULONG TrackSetGeneration() const { return m_trackSetGeneration; }
    // Moves with every edit that can change what the MIDI clips' velocity offset and time-mute
    // envelopes play (their segments, origins, parameters and clips, a clip list, the track set)
    // or the patch a track sends at a start, to a value no project had before: the player's copy
    // of them is made again only when it moved. Any thread.
    ULONG ClipEnvelopeGeneration() const { return m_clipEnvelopeGeneration.load(std::memory_order_acquire); }
    void NoteClipEnvelopeEdit();
    LONG GetTrackCount(BOOL withSystem) const;
    // Adds every track but the system track that drives or is fed by one of the targets (all
    // tracks with a synth when targets is empty); a track fed by the rack is left out when input
    // is not -1 and differs from its own. S_OK when out holds a track, S_FALSE when empty.
    HRESULT CollectTracksDriving(std::set<CTrack*>* out, const std::set<GUID>& targets, LONG input,
                                 BOOL followRouters);
    // The synth rack's strips: each track driving the targets gets the value through its own mute
    // (solo) group, and an audio track carries it on to the synths it drives. S_FALSE when no
    // track drives them.
    HRESULT SetMuteOfTracksDriving(const std::set<GUID>& targets, LONG value);
    HRESULT SetSoloOfTracksDriving(const std::set<GUID>& targets, LONG value);
    // S_OK when every track driving the targets is explicitly muted (soloed), else S_FALSE.
    HRESULT AreAllTracksDrivingMuted(const std::set<GUID>& targets);
    HRESULT AreAllTracksDrivingSoloed(const std::set<GUID>& targets);
    HRESULT InsertTrack(CTrack* track);
    HRESULT RemoveTrack(CTrack* track);
    HRESULT MoveTrack(LONG from, LONG to);
    HRESULT MoveTrackToEnd(LONG id);
    HRESULT SetTrackOrder(const std::vector<LONG>& ids);
    HRESULT GetTrackIds(std::vector<LONG>* ids, BOOL withSystem);
    HRESULT GetTrackIdsAlt(std::vector<LONG>* ids, BOOL withSystem);
    LONG CountAudioTracks();
    LONG CountMidiTracks();
    // The song's end, musical: the latest end over all tracks, each by its clips' window ends
    // (windowEnds) or content ends. Time 0 without tracks.
    CXTime* GetEndTime(CXTime* out, BOOL windowEnds);
    // The same in whole ticks, rounded to nearest; 0 when out is null.
    LONG* GetEndTicks(LONG* out, BOOL windowEnds);

    // ---- System-exclusive banks and MIDI-effects inserts (owned) -------------------------------
    // The bank plays once it publishes its contents (below).
    BOOL AddSysxBank(SHORT key, CSysxBank* bank);
    // Takes the entry out without deleting the bank; once this returns the play thread no longer
    // sends it, so the bank may go.
    BOOL RemoveSysxBank(SHORT key);
    int GetSysxBankCount() const { return m_sysxBanks.GetCount(); }
    CSysxBank* GetSysxBankAt(int index) const { return m_sysxBanks.GetAt(index); }
    // The bank of that number; null when there is none. The editing thread's look-up.
    CSysxBank* FindSysxBank(SHORT number) const {
        CSysxBank* bank = nullptr;
        return m_sysxBanks.Lookup(number, &bank) ? bank : nullptr;
    }
    // What the play thread sends of a bank: a copy of its port and bytes as an edit left them,
    // never changed once published.
    struct PlayedSysxBank {
        LONG port = 0;
        std::vector<BYTE> bytes;
    };
    // The bank, entered in the table, plays these contents from now on (null: nothing to send,
    // not even to a port).
    // Every other bank keeps what it published. FALSE, and no bank plays until the next
    // publish, when the table cannot be made.
    // While a hold is taken (below), the contents are kept aside instead, for the hold's end.
    BOOL PublishSysxBank(const CSysxBank* bank, std::shared_ptr<const PlayedSysxBank> contents);
    // A load that enters many banks and edits each a few times: while one is held, each publish
    // only keeps the bank's newest contents (the played table as it was), and when the last
    // goes the table is made once from the entered banks. A removal still leaves the table at
    // once. Holds nest; the project outlives them; the editing thread's.
    class SysxPublishHold {
    public:
        explicit SysxPublishHold(CSeq* project);
        ~SysxPublishHold();
        SysxPublishHold(const SysxPublishHold&) = delete;
        SysxPublishHold& operator=(const SysxPublishHold&) = delete;

    private:
        CSeq* m_project;
    };
    // The play thread's look-up: f(contents of the bank of that number, null without any), the
    // contents kept for f's length. It reads the table the last publish left, without a lock; a
    // publish waits for such reads to leave before the table before it goes.
    template <class F>
    auto ReadPlayedSysxBank(SHORT number, F f) {
        return m_playedBanks.Read([&](const PlayedSysxBanks& table) {
            const auto at = std::lower_bound(table.entries.begin(), table.entries.end(), number,
                                             [](const PlayedSysxBankEntry& e, SHORT n) { return e.number < n; });
            return f(at != table.entries.end() && at->number == number ? at->contents.get() : nullptr);
        });
    }
    // The contents the bank of that number last published (and, with bank given, only when that
    // bank is the one entered there), held for as long as the caller keeps them: a paced send
    // takes seconds, which a read of the table must not, since each publish waits for reads.
    std::shared_ptr<const PlayedSysxBank> GetPlayedSysxBank(SHORT number, const CSysxBank* bank = nullptr);
    BOOL AddMidiFxInsert(SHORT trackId, CMidiFxInsert* insert);
    // Audio events whose legacy gain envelope became an envelope stream, with that stream.
    CDict<CAudEvent*, CStream*>& GetConvertedClipEnvelopes() { return m_audEventStreams; }
    int GetMidiFxInsertCount() const { return m_midiFxInserts.GetCount(); }
    BOOL HasMidiFxInsert(LONG trackId) const { return m_midiFxInserts.Lookup(static_cast<SHORT>(trackId), nullptr); }
    CMidiFxInsert* GetMidiFxInsert(LONG trackId) const {
        CMidiFxInsert* insert = nullptr;
        return m_midiFxInserts.Lookup(static_cast<SHORT>(trackId), &insert) ? insert : nullptr;
    }
    // Takes the entry out without releasing it.
    BOOL RemoveMidiFxInsert(LONG trackId);
    BOOL SetMidiFxInsert(LONG trackId, CMidiFxInsert* insert);
    // The play thread's lookup: f(insert of the track, null without one), the insert kept alive
    // for f's length. It reads the table the last change published, without a lock; a change
    // made here waits for such reads to leave before the table (and an insert it removed) goes.
    template <class F>
    auto ReadPlayedMidiFxInsert(LONG trackId, F f) {
        return m_playedInserts.Read([&](const PlayedMidiFxInserts& table) {
            const auto at = std::lower_bound(table.entries.begin(), table.entries.end(), trackId,
                                             [](const auto& e, LONG id) { return e.first < id; });
            return f(at != table.entries.end() && at->first == trackId ? at->second : nullptr);
        });
    }
    // Takes the entry out and releases it through the engine.
    BOOL DeleteMidiFxInsert(LONG trackId);
    // The track's insert, made for it when create is set (FALSE when it cannot be made or
    // entered); with out, its chain (FALSE when it has none).
    BOOL GetMidiFxInsert(LONG trackId, IFxChain** out, BOOL create);
    // The track's insert holds a plug-in.
    BOOL HasMidiFxChainContent(LONG trackId);
    // FALSE when the old id has no insert or the new id has one already.
    BOOL MoveMidiFxInsert(LONG oldId, LONG newId);

    // A live project is wired to the engine, the automation server and the remote controls; a
    // project that only holds tracks (an undo twin, a clipboard) is not.
    BOOL IsLive() const { return m_live; }
    void SetLive(BOOL live) { m_live = live ? TRUE : FALSE; }

    // ---- Per-project host forwards -------------------------------------------------------------
    LONG GetRouterCount();        // -1 without host
    IProjectRouter* GetRouterAt(LONG index);  // null without host
    void NotifyRoutersPortsChanged();
    HRESULT CreateDrumMap();      // E_FAIL without host
    // E_FAIL without host or router; the MIDI outputs behind the router's port move down.
    HRESULT RemoveRouterAt(LONG index);
    // A new drum map named after the notes that the track's instrument names, played on the
    // track's hardware port and channel. Nothing without a track.
    HRESULT CreateDrumMapForTrack(CTrack* track);

    // ---- Clips across the tracks ---------------------------------------------------------------
    // The clip object with that id, AddRef'ed: S_OK, or S_FALSE and null (the null GUID finds
    // nothing). E_POINTER without out.
    HRESULT FindClipByGuid(const GUID& id, IClip** out);
    // The first clip of the tracks whose clip object has that id, AddRef'ed: S_OK; E_FAIL when
    // none has; E_UNEXPECTED for the null GUID or without out.
    HRESULT FindClipById(const GUID& id, IClip** out);
    // Appends every clip object of the track's clips, each AddRef'ed; E_INVALIDARG for an
    // unknown track.
    HRESULT CollectClipContents(LONG trackId, std::vector<IClip*>* out);
    LONG CountClipsWithGuid(LONG trackId, const GUID& id);
    // Adds the clips whose clip object has a flag set; E_INVALIDARG for a null set.
    HRESULT CollectFlaggedClips(CSet<CStream*>* set);
    // Adds the clips with that clip id while they lie on one track.
    HRESULT CollectClipsWithGuid(CSet<CStream*>* set, const GUID& id);
    // After a load: the audio and envelope events of a clip that also holds MIDI move into clips
    // of their own (copies of it), keeping their times; envelope segments also leave an audio
    // clip. E_OUTOFMEMORY when some event could not move (it stays where it was).
    HRESULT SplitClipsByEventClass();

    // ---- Whole-project helpers -------------------------------------------------------------------
    // Exchanges the settings and the now times of two projects (undo records use it).
    static void SwapSettings(CSeq* a, CSeq* b);
    // The sequencer engine calls it and nothing happens.
    void Nothing() {}
    // A second project over this one's time server and per-project host (shared) with copies of
    // its audio document and bridge and host contexts of its own, for the engine. Null, with
    // nothing left behind, when a part cannot be made.
    CSeq* CreateEngineCopy(BOOL makeReady, LONG argument);

    // ---- The engine's side of the project ------------------------------------------------------
    // Under the output-device list lock: a soft-synth port's instrument for the channel (null for
    // a port whose device is no soft synth), else the instrument definitions' one.
    IInstrument* GetInstrument(LONG port, LONG channel);
    // The banks marked for automatic sending, in table order.
    void SendAutoSysxBanks();
    // Every opened hardware output that is active forgets its caches and caches the patches and
    // drum keys its tracks and the metronome play. FALSE when a cache call fails.
    BOOL CacheOutputPatches();
    // Whether an opened hardware output of the project's engine is active.
    BOOL AnyMidiOutIsActive();
    // Once ready: every track's remote-control holder, then the per-project host's surface values.
    void RefreshControlSurfaces();
    // The audio engine must run: the document reports track values, the rack has synths, the
    // metronome clicks with audio, or a regular track is armed with an input or plays a synth.
    BOOL NeedsAudioEngine();

    // ---- Audio files (through the audio link) --------------------------------------------------
    void CollectAudioFilePaths(std::vector<CString>* paths, CStream* clip);
    void ReplaceAudioFilePaths(const std::vector<CString>& oldPaths, const std::vector<CString>& newPaths);
    // Every audio clip of the regular tracks rendered into a new file of the project and pointed
    // at it; TRUE when any was.
    BOOL ConsolidateAllAudio();
    BOOL HasAudioRemoved();

    // ---- Audio document forwards ---------------------------------------------------------------
    // Null without audio document.
    ITopologyManager* GetTopologyManager() { return Topology(); }
    void SetAudioDocumentName(LPCWSTR name);
    // An empty text without document.
    LPCWSTR GetAudioDocumentText();
    // The automation document, AddRef'ed; E_FAIL without one.
    HRESULT GetAudioDocumentItem(IAutomationDoc** out);
    // AddRef'ed; null without document.
    IUnknown* GetAudioDocumentInterface();
    // The automation document's groups, AddRef'ed; E_FAIL without them.
    HRESULT GetAudioParamInterface(IParamConnectionGroups** out);
    BOOL HasAudioEvents();
    // Negative ports only; -1 otherwise.
    LONG GetAudioBusForPort(LONG port);
    // The file loader reads this project now (the loader marks it around a load; reading the
    // project's body marks it too when no loader is around it).
    BOOL IsBeingLoaded() const { return m_beingLoaded; }
    void SetBeingLoaded(BOOL loading) { m_beingLoaded = loading ? TRUE : FALSE; }
    void ReleaseAudioBridge();
    // The supported timebase nearest a file's ticks per quarter (48 ... 960).
    static LONG NormalizeTimebase(LONG ppq);
    // Tables of 128 channel masks, by patch or key.
    static constexpr LONG kChannelTableSize = 128;
    // 0xFFFF for a negative channel (all channels).
    static WORD ChannelMask(LONG channel);
    static void MarkChannel(WORD table[], LONG index, LONG channel);

    // ---- Counters kept by the tracks -------------------------------------------------------------
    void AdjustCounter1(LONG delta) { m_counters[1] += delta; }
    void AdjustCounter2(LONG delta) { m_counters[2] += delta; }
    void AdjustCounter3(LONG delta) { m_counters[3] += delta; }
    LONG GetCounter(int i) const { return m_counters[i]; }
    BOOL IsCounter3Raised() const { return m_counters[3] != 0; }

    LONG GetUserWord() const { return m_userWord; }
    void SetUserWord(LONG w) { m_userWord = w; }
    // Automatic punch: recording keeps to the From..Thru range; mirrored into the audio document.
    void SetAutoPunch(BOOL enabled);
    // The sample rate through the audio document, which keeps a rate it has taken: FALSE when the
    // rate was not taken (no document, a rate below 1, refused).
    BOOL SetSampleRate(LONG rate);

    // ---- Base container overrides ----------------------------------------------------------------
    CBaseSeqCont* GetParent() override { return nullptr; }
    void SetParent(CBaseSeqCont*) override {}
    BOOL IsAbsolute() override { return TRUE; }
    const CXTime& GetAbsoluteStart() override { return m_projectOrigin; }
    const CXTime& GetStart() override { return m_projectOrigin; }
    const CXTime& GetAbsStart() override { return m_projectOrigin; }
    CXTime* GetRelativeStart(CXTime* out) override;
    const CXTime& GetLength() override { return m_projectLength; }
    HRESULT SetAbsOrigin(const CXTime& t) override;
    HRESULT SetTimeConverter(ITimeConvert* converter) override;
    void InvalidateTimes() override;

    // ---- Persistence -------------------------------------------------------------------------------
    BOOL IsInlineOnly() override { return FALSE; }
    // The project body, version by version; the engine's parts go through ISeqFileParts.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;
    // The saving program's version numbers from the compatibility record; a first number of 0..11
    // marks an old file (negative: not known, taken as current).
    void SetSavedByVersion(const LONG version[4]);
    // The text goes to the compatibility record and is parsed into the four numbers.
    void SetSavedByVersion(LPCWSTR text);
    BOOL IsOldFile() const { return m_savedByVersion[0] >= 0 && m_savedByVersion[0] < 12; }
    // Saved by a program whose first version number is below major (not known: no).
    BOOL IsSavedBefore(LONG major) const { return m_savedByVersion[0] >= 0 && m_savedByVersion[0] < major; }
    BOOL IsSavedBy(LONG major) const { return m_savedByVersion[0] == major ? TRUE : FALSE; }
    // Saved by a build 10.0 to 10.4, whose audio tracks' connection groups need an upgrade.
    BOOL NeedsGroupUpgrade() const { return m_savedByVersion[0] == 10 && m_savedByVersion[1] < 5 ? TRUE : FALSE; }
    // The id an older file stored for a track it gave a new id; -1 for any other track.
    LONG GetStoredTrackId(LONG id) const {
        const auto it = m_storedTrackIds.find(id);
        return it == m_storedTrackIds.end() ? -1 : it->second;
    }

    // ---- Transport values kept with the file ----------------------------------------------------
    LONG GetPlayState() const { return m_playState; }
    // Unchanged while the engine is busy with this project.
    void SetPlayState(LONG state);
    LONG GetTimebase() const;
    HRESULT SetTimebase(LONG ppq);
    BOOL IsAutoPunch() const { return m_autoPunch; }
    const CSeqShuttleProps& GetShuttleProps() const { return m_loop; }
    LONGLONG GetFromTime() const { return m_fromTime; }
    LONGLONG GetThruTime() const { return m_thruTime; }
    // Fixed ticks; the audio document is given the time as a sample count.
    void SetFromTime(LONGLONG ticks);
    void SetThruTime(LONGLONG ticks);
    LONGLONG GetNowTime();
    HRESULT SetNowFixedTicks(LONGLONG ticks);
    BOOL GetOption(int which) const { return which == 0 ? m_optionA : which == 1 ? m_optionB : m_optionC; }
    void SetOption(int which, BOOL value) { (which == 0 ? m_optionA : which == 1 ? m_optionB : m_optionC) = value ? TRUE : FALSE; }
    void SetFlags(BOOL b, BOOL c) { m_flagB = b ? TRUE : FALSE; m_flagC = c ? TRUE : FALSE; }
    BOOL GetFlagB() const { return m_flagB; }
    BOOL GetFlagC() const { return m_flagC; }
    // The record settings, in words the body already carries. Record mode nonzero: a recording
    // replaces what lies under it, else it is added. Loop takes: loop passes go to new tracks, else
    // they stay in one track as takes. Take overlap: with takes in one track, a new lane where the
    // last lane's clip overlaps. Punch clip wipe: automatic punch wipes the clips in the range
    // also when recording adds.
    LONG GetRecordMode() const { return m_userWord ? 1 : 0; }
    void SetRecordMode(LONG mode) { m_userWord = mode ? 1 : 0; }
    BOOL GetLoopTakes() const { return m_flagB ? TRUE : FALSE; }
    void SetLoopTakes(BOOL toTracks) { m_flagB = toTracks ? TRUE : FALSE; }
    BOOL GetTakeOverlap() const { return m_flagC ? TRUE : FALSE; }
    void SetTakeOverlap(BOOL on) { m_flagC = on ? TRUE : FALSE; }
    BOOL GetPunchClipWipe() const { return m_optionC ? TRUE : FALSE; }
    void SetPunchClipWipe(BOOL on) { m_optionC = on ? TRUE : FALSE; }
    CDocCompatibility& GetDocCompatibility() { return m_docCompat; }

    // ---- Transport -------------------------------------------------------------------------------
    // The time server's time in whole ticks (halves up); 0 without a time server.
    void GetNowTicks(LONG* out);
    CXTime* GetNowTime(CXTime* out);
    // FALSE when the engine cannot move now (recording, a blocking or looping graph, the engine
    // lock held elsewhere). A project not yet ready keeps the time for when it is.
    BOOL SetNowTime(const CXTime& t);
    // To the play start, then the loop start, then zero.
    BOOL Rewind();
    void SetPlayStartTime(LONGLONG ticks) { m_playStartTime = ticks; }
    // The stored now time is the rewind position.
    void SetStoredNowTime(LONGLONG ticks) { SetPlayStartTime(ticks); }
    LONGLONG GetPlayStartTime() const { return m_playStartTime; }
    // Only the displayed ticks per quarter change; times inside stay 960 per quarter.
    void ChangeTimebase(LONG newPpq, BOOL quiet);

    // Nested engine updates; leaving the outermost restarts a busy engine at the current time.
    LONG BeginEngineUpdate(BOOL notifyGraph);
    LONG EndEngineUpdate(BOOL graphChanged);
    // A graph node the open update changed, handed to the rebuild when the update ends.
    void AddToUpdateSet(LONG nodeId) { m_updateSet.insert(nodeId); }
    const std::set<LONG>& GetUpdateSet() const { return m_updateSet; }
    LONG GetEngineUpdateDepth() const { return m_engineUpdateDepth.load(); }
    // The engine lock, only ever tried by the engine's pump: an edit holds it, the pump waits.
    BOOL TryEnterEngineLock() { return m_engineLock.try_lock() ? TRUE : FALSE; }
    void LeaveEngineLock() { m_engineLock.unlock(); }
    BOOL IsEnginePrepared() const { return m_enginePrepared != 0; }
    class EngineUpdateGuard {
    public:
        explicit EngineUpdateGuard(CSeq* seq) : m_seq(seq) { if (m_seq) m_seq->BeginEngineUpdate(FALSE); }
        ~EngineUpdateGuard() { if (m_seq) m_seq->EndEngineUpdate(FALSE); }
        EngineUpdateGuard(const EngineUpdateGuard&) = delete;
        EngineUpdateGuard& operator=(const EngineUpdateGuard&) = delete;

    private:
        CSeq* m_seq;
    };

    ITimePropertyHost* GetTimePropertyHost() { return &m_timePropertyHost; }
    IMidiNoteListener* GetTransportPropertyHost() { return &m_transportPropertyHost; }

    // Plug-in loading while a file is opened.
    void SetSafeMode(BOOL on) { m_safeMode = on ? TRUE : FALSE; }
    BOOL IsSafeMode() const { return m_safeMode; }
    void SetSkipAllPlugIns(BOOL on) { m_skipAllPlugIns = on ? TRUE : FALSE; }
    BOOL IsSkipAllPlugIns() const { return m_skipAllPlugIns; }
    void SetLoadAllPlugIns(BOOL on) { m_loadAllPlugIns = on ? TRUE : FALSE; }
    BOOL IsLoadAllPlugIns() const { return m_loadAllPlugIns; }
    // Whether a plug-in of a file opened in safe mode loads; without anyone to ask it does not.
    BOOL AskLoadPlugIn(LPCWSTR name);

    // ---- Soft-synth rack changes ----------------------------------------------------------------
    // The MIDI outputs of the tracks that are not audio tracks, from port on, move up one for an
    // inserted synth or down one (not below 0) for a removed one.
    void ShiftMidiOutputs(LONG fromPort, BOOL inserted);
    // Audio-track inputs in the rack's input range [first, last] are cleared and those behind it
    // move by its size, down for a negative direction, else up; an input that would fall before
    // the first one is cleared instead.
    void RenumberSynthInputs(LONG first, LONG last, LONG direction);
    // What the synth rack tells the project. A synth inserted at a rack index moves the MIDI
    // outputs behind its port unless its entry has flags or the project is being loaded; a removed
    // one moves them back and gives up its inputs [first, last] (-1: none).
    void OnSynthInserted(LONG rackIndex, DWORD entryFlags);
    void OnSynthRemoved(LONG rackIndex, LONG firstInput, LONG lastInput);
    // E_ACCESSDENIED while the render engine streams this project, else S_OK.
    HRESULT CanChangeSynths();
    HRESULT CanInsertSynth() { return CanChangeSynths(); }
    HRESULT CanRemoveSynth() { return CanChangeSynths(); }
    // The inputs between the two rack positions follow a moved synth.
    HRESULT OnSynthMoved(LONG from, LONG to);
    // A synth changed: the audio bridge re-reads the rack.
    HRESULT OnSynthChanged();
    HRESULT OnSynthStateA() { return S_OK; }
    HRESULT OnSynthStateB() { return S_OK; }

    // ---- Plug-ins that ask for the engine's host (the engine's project only) ----------------------
    // The plug-in's soft-synth face joins the project's soft-synth context and starts; audio now
    // plays (a play state of 0 becomes 3 unless the engine is busy). S_OK.
    HRESULT AttachEngineHost(IUnknown* plugIn);
    // The same through the host context a soft-synth object carries: E_FAIL when it has none,
    // E_UNEXPECTED when it cannot be made.
    HRESULT AttachEngineHostFor(IUnknown* plugIn, IUnknown* object);
    // E_ABORT without the project's MIDI-effects context.
    HRESULT ConnectMidiFxHost(IUnknown* plugIn);
    HRESULT DisconnectMidiFxHost(IUnknown* plugIn);
    HRESULT SendToMidiFxHosts(const void* data, LONG a, LONG b);

    // ---- Automation recording of the strips ------------------------------------------------------
    // *out TRUE when a group matching the nine attributes records: S_OK; S_FALSE without a
    // matching group; E_POINTER for a null GUID; E_FAIL without automation document.
    HRESULT FindAutomationConnection(BOOL* out, const GUID* connectionType, const GUID* containerType,
                                     LONG containerNumber, const GUID* containerId, const GUID* category,
                                     const GUID* categoryClsid, const GUID* parameterType, DWORD parameterNumber,
                                     LPCWSTR parameterName, ULONG* count);
    // Recording on or off for the groups of the matching connections; the volume, pan, mute and
    // plug-in connections of a MIDI track and the MIDI ones of an audio track are left alone.
    HRESULT EnableAutomationRecord(BOOL enable, const GUID* connectionType, const GUID* containerType,
                                   LONG containerNumber, const GUID* containerId, const GUID* category,
                                   const GUID* categoryClsid, const GUID* parameterType, DWORD parameterNumber,
                                   LPCWSTR parameterName, ULONG* count);

    // The settings records (loop, input, output, channel map).
    CSeqShuttleProps m_loop;
    CSeqInputProps m_inputProps;
    CSeqOutputProps m_outputProps;
    CSeqChan2Track m_chan2Track;
    // The metronome settings saved with the project (through the engine's file parts).
    CMetronome m_metronome;

    CString m_title;
    CString m_info[6];
    // m_info holds Title, Subtitle, Instructions, Author, Copyright and Keywords of the file
    // information; the notes are the project's free text.
    CString m_notes;
    // The project asks for its notes to show when it opens: set by a legacy comments text that
    // began with '@'; kept beside the notes.
    BOOL m_commentFlag = FALSE;
    BOOL GetShowNotesAtOpen() const { return m_commentFlag; }
    BOOL m_copyrightConverted = FALSE;
    BOOL GetMidiIdMarker() const { return m_midiIdMarker; }
    void SetMidiIdMarker(BOOL on) { m_midiIdMarker = on ? TRUE : FALSE; }
    // Where a new recording take starts: 0 at the current time plus the record track's time
    // offset, any other value where the take was made. The second word is kept as read.
    LONG GetRecordPlacement() const { return m_recordPlacement; }
    void SetRecordPlacement(LONG value) { m_recordPlacement = value; }
    LONG GetRecordPlacementWord() const { return m_recordPlacementWord; }
    void SetRecordPlacementWord(LONG value) { m_recordPlacementWord = value; }
    // The project's named data bags (made on first use; null when memory runs out).
    CSeqBagSet* GetBagSet();
    // The project's SoundFont files by bank (made on first use; null when memory runs out).
    CSoundFontBanks* GetSoundFontBanks();
    // A pattern file (one pattern object) becomes a loop clip of the first track: 22 done; 4 not a
    // pattern this program can use; 2 the file does not load; 0 no pattern, track or clip.
    LONG ImportPattern(CFile* file);
    std::shared_ptr<CSeqBagSet> m_bagSet;
    std::shared_ptr<CSoundFontBanks> m_soundFontBanks;
    BOOL m_flagA = FALSE;

private:
    CSeq(const CSeq&) = delete;
    CSeq& operator=(const CSeq&) = delete;

    ITopologyManager* Topology();
    // Undoes what a project being made holds and deletes it; null.
    static CSeq* Discard(CSeq* seq);
    // The audio document's interface asked for another; E_FAIL without document or answer.
    HRESULT QueryAudioDocument(REFIID iid, void** out);
    // S_OK and the clip object, or S_FALSE when no clip has it.
    HRESULT FindClipOnTracks(const GUID& id, IClip** out);
    // The value to the parameter group of that type of every track driving the targets.
    HRESULT NotifyTracksDriving(const std::set<GUID>& targets, const GUID& paramType, LONG value);
    HRESULT AreAllTracksDriving(const std::set<GUID>& targets, bool solo);
    // Audio comes into play: a play state of 0 becomes 3.
    void StartAudioPlay();
    LONG RegularCount() const;
    HRESULT ListTrackIds(std::vector<LONG>* ids, BOOL withSystem, BOOL alt);
    HRESULT AfterOrderChange();
    void ReleaseEngineObjects();
    void CopySettingsCore(CSeq* target, BOOL withDocument);
    HRESULT SerializeMainBody(CPersistArchive* ar);
    HRESULT SerializeDrumMaps(WORD version, CPersistArchive* ar);
    HRESULT SerializeSysxBanks(CPersistArchive* ar);
    // The bags, with the notes and the MIDI file's mark among them as a bag of their own.
    HRESULT SerializeBags(CPersistArchive* ar);
    // Opens the progress report once the count is known; *progressOpen tells the caller to close it.
    HRESULT SerializeTracks(CPersistArchive* ar, BOOL* progressOpen);
    HRESULT SerializeAfterTracks(CPersistArchive* ar);
    HRESULT SerializeClipObjects(CPersistArchive* ar);
    HRESULT SerializeEngineSections(CPersistArchive* ar);

    CSeqAudBridge* m_audioBridge = nullptr;
    CAudDocument* m_audioDoc = nullptr;
    CDict<SHORT, CMidiFxInsert*> m_midiFxInserts{16};
    // The inserts by track id as the play thread reads them; published by every change above.
    struct PlayedMidiFxInserts {
        std::vector<std::pair<LONG, CMidiFxInsert*>> entries;
    };
    // Owns the table it holds (also when a later member's construction fails). The shared empty
    // table stands in wherever a table cannot be made, so closing and removing never allocate.
    template <class Table>
    struct OwningSlot final : CSwapSlot<Table> {
        OwningSlot() : CSwapSlot<Table>(Empty()) {}
        ~OwningSlot() { Drop(this->Get()); }
        static Table* Empty() {
            static Table none;
            return &none;
        }
        static void Drop(Table* table) {
            if (table != Empty()) delete table;
        }
    };
    using PlayedMidiFxInsertsSlot = OwningSlot<PlayedMidiFxInserts>;
    PlayedMidiFxInsertsSlot m_playedInserts;
    // FALSE, the table before still published, when the new one cannot be made.
    BOOL PublishMidiFxInserts();
    // After a removal that could not be published: no insert plays rather than a removed one.
    void PublishNoMidiFxInserts();
    std::map<LONG, CTrack*> m_tracks;
    ULONG m_trackSetGeneration = 0;
    std::atomic<ULONG> m_clipEnvelopeGeneration{0};
    CFolderTrackColl* m_folders = nullptr;
    CDict<SHORT, CSysxBank*> m_sysxBanks{16};
    // The banks by number as the play thread reads them; the bank each came from tells a bank
    // entered anew under a number from the one before it.
    struct PlayedSysxBankEntry {
        SHORT number;
        const CSysxBank* bank;
        std::shared_ptr<const PlayedSysxBank> contents;
    };
    struct PlayedSysxBanks {
        std::vector<PlayedSysxBankEntry> entries;
    };
    using PlayedSysxBanksSlot = OwningSlot<PlayedSysxBanks>;
    PlayedSysxBanksSlot m_playedBanks;
    void PublishNoSysxBanks() { PlayedSysxBanksSlot::Drop(m_playedBanks.Exchange(PlayedSysxBanksSlot::Empty())); }
    using HeldSysxBanks = std::unordered_map<const CSysxBank*, std::shared_ptr<const PlayedSysxBank>>;
    // The table made anew from the entered banks in one pass: the bank given takes contents, a
    // bank held keeps contents for (when given) takes those, every other what it last published.
    // FALSE, and no bank plays, when the table cannot be made.
    BOOL RebuildPlayedSysxBanks(const CSysxBank* bank, const std::shared_ptr<const PlayedSysxBank>& contents,
                                const HeldSysxBanks* held);
    void ReleaseSysxPublishHold();
    int m_sysxPublishHolds = 0;
    // The newest contents each bank published during the holds, by bank; a bank forgets its own
    // when it enters or leaves the table, so that another at the same address never takes them.
    HeldSysxBanks m_heldSysxBanks;
    // Some publish during the holds could not be kept: no bank plays after them rather than one
    // playing what it held before.
    BOOL m_heldSysxBanksLost = FALSE;
    CMarkerMap* m_markers = nullptr;
    ITimeServer* m_timeServer = nullptr;
    IUnknown* m_pitchMarkers = nullptr;
    LONG m_enginePrepared = 1;
    LONG m_playState = 0;
    LONG m_timebase = 960;
    LONG m_word18 = 0;
    LONG m_userWord = 0;
    CDocCompatibility m_docCompat;
    LONG m_savedByVersion[4] = {-1, -1, -1, -1};
    std::map<LONG, LONG> m_storedTrackIds;  // new id -> id in the file (older files)
    CString m_extraText;
    // The solo count (3) is read by the play thread while a solo changes it.
    CSharedField<LONG> m_counters[4] = {0, 0, 0, 0};
    BOOL m_flagB = FALSE;
    BOOL m_flagC = FALSE;
    BOOL m_optionA = TRUE;
    BOOL m_optionB = FALSE;
    BOOL m_optionC = FALSE;
    BOOL m_autoPunch = FALSE;
    BOOL m_midiIdMarker = FALSE;
    LONG m_recordPlacement = 0;
    LONG m_recordPlacementWord = 0;
    LONGLONG m_fromTime = 0;
    LONGLONG m_thruTime = 0;
    LONGLONG m_playStartTime = 0;
    // The play thread's starts and mute reads refresh it too.
    std::atomic<LONGLONG> m_nowCache{0};
    ProjectServices m_services;
    CSeqPerProjectHost* m_perProjectHost = nullptr;
    CSynthRack* m_synthRack = nullptr;
    IProjectFxContext* m_midiFxContext = nullptr;
    ISynthHostContext* m_dxiContext = nullptr;
    CDict<CAudEvent*, CStream*> m_audEventStreams{16};
    CGuidDict<IClip*> m_clipsByGuid{16};
    CSet<CStream*> m_streamSet{16};
    CSet<CStream*> m_discardSet{16};
    CSet<LONG> m_fileResults{16};
    std::vector<CString> m_loadNotes;
    std::vector<LONG> m_loadNoteCodes;
    CString m_missingReport;
    std::map<GUID, CString> m_missingPlugIns;
    CString m_extraText2;
    std::map<LONG, LONG> m_extraMap;
    ULONGLONG m_audioSectionPos = 0;
    CXTime m_projectOrigin;
    CXTime m_projectLength;
    BOOL m_ready = FALSE;
    BOOL m_beingLoaded = FALSE;
    BOOL m_safeMode = FALSE;
    BOOL m_skipAllPlugIns = FALSE;
    BOOL m_loadAllPlugIns = FALSE;
    std::atomic<LONG> m_engineUpdateDepth{0};
    std::mutex m_engineLock;
    CSeqTimePropertyHost m_timePropertyHost{this};
    CSeqTransportPropertyHost m_transportPropertyHost{this};
    std::set<LONG> m_updateSet;
    BOOL m_graphChanged = FALSE;
    LONG m_word51 = 0;
    CPresetManagerHost* m_presetHost = nullptr;
    LONG m_fileType = 0;
    BOOL m_live = FALSE;
};

