// One track of a project: a node of the container tree whose parent is the project and whose
// children are its clips. Besides its clips a track owns its mixer strip (embedded), three
// notation objects (tablature layout, pitch snapper, optional percussion layout), a staff layout,
// a colour choice, a second text, the layer state of its clips and the holder of its remote
// connections. Streams reach it through the clip-list operations, which stay virtual.
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "foundation/persist/PersistStream.h"
#include "model/BaseSeqCont.h"
#include "model/Strip.h"
#include "model/UndoVector.h"
#include "model/ConnectionEventSink.h"

class CPtrToPtrDict;
class CStream;
class CSeq;
#include "model/engine/AutomationFwd.h"
struct CTrackMidiOutConnection;
class CAudTrack;
class CFile;
class CXTime;
struct ProjectServices;
template <class T>
class CTemplateRangeSet;

// A notation object of a track (percussion layout, tablature layout, pitch snapper) as the track
// keeps it: persisted through its IPersistStreamInit face, freed with Free.
struct ITrackNotation {
    virtual IPersistStreamInit* GetPersistFace() = 0;
    virtual void Free() = 0;

protected:
    ~ITrackNotation() = default;
};

// The holder of a track's remote-control and MIDI parameter connections.
struct ITrackConnectionHolder {
    // Each sets *status (22 on success).
    virtual void Save(CFile* file, CSeq* project, LONG* status) = 0;
    virtual void Load(CFile* file, CSeq* project, LONG* status) = 0;
    // Detaches its connections and frees itself.
    virtual void Destroy() = 0;
    // The MIDI parameter connection for (type, number) in the first (0) or second (1) list,
    // AddRef'ed; S_FALSE and null when there is none.
    virtual HRESULT FindConnection(LONG list, const GUID* type, DWORD number, IParamConnection** out) = 0;
    // The holder's own track-mute connection, not AddRef'ed; null when it has none.
    virtual IParamConnection* GetTrackMuteConnection() = 0;
    // Sends the track's current values out again to the controls bound to it (the project's
    // control-surface refresh).
    virtual HRESULT Refresh() = 0;
    // Its connections not yet in a group join their groups (a holder made while an older file's
    // groups waited for their moves); S_FALSE when it has no connections to bind.
    virtual HRESULT BindToGroups() = 0;
    // Appends a MIDI parameter connection to the first list; the holder takes a reference.
    virtual HRESULT AddConnection(CTrackMidiOutConnection* connection) = 0;
    // Takes a connection out of the first (0) or second (1) list.
    virtual HRESULT RemoveConnection(LONG list, IParamConnection* connection) = 0;
    // The two playback operations of the MIDI pump and the file writer (five words each, as the
    // window words above): the connections' envelopes, and the holder's own connection.
    virtual LONG PlayConnectionEvents(DWORD w0, DWORD w1, DWORD w2, DWORD w3, DWORD w4) = 0;
    virtual LONG PlayHolderEvents(DWORD w0, DWORD w1, DWORD w2, DWORD w3, DWORD w4) = 0;
    // Joins the groups the connections were kept from while an older file loaded (its groups
    // stood at track positions until the load moved them to the tracks' ids).
    virtual HRESULT BindHeldConnections() = 0;
    // The parameter type and number of each connection added to the first list (the built-in
    // ones and those waiting to go left out), in the order added. A holder that keeps no list of
    // its own empties *out and answers E_NOTIMPL.
    virtual HRESULT GetAddedConnections(std::vector<std::pair<GUID, DWORD>>* out) = 0;

protected:
    ~ITrackConnectionHolder() = default;
};

// What a track makes and asks of other parts of the program, from its project's services
// (trackLink); a track keeps the one it was made with.
struct ITrackLink {
    virtual ITrackNotation* CreatePercLayout() = 0;
    virtual ITrackNotation* CreateTabLayout() = 0;
    virtual ITrackNotation* CreatePitchSnapper() = 0;
    // The holder for a track; the system track gets the MIDI-out kind. Null on failure.
    virtual ITrackConnectionHolder* CreateConnectionHolder(CTrack* track, BOOL systemTrack) = 0;
    // A file over the archive's stream at its position (the legacy block); null when it cannot
    // be made. Deleted by the caller.
    virtual CFile* OpenLegacyFile(IStream* stream) = 0;
    // Registers a new track with the project's audio bridge.
    virtual void AddTrackToBridge(CSeq* project, CTrack* track, LONG engineFlag) = 0;
    // Moves the audio output of a track from a project saved before build 12 onto the bus
    // topology. Without a topology to do it the old project's audio track cannot load.
    virtual HRESULT UpgradeTrackOutput(CTrack* track, LONG output) = 0;

protected:
    ~ITrackLink() = default;
};

// What the track's automation connections need of the remote-control side and the file loader,
// from the project's services. The absent one makes no connections (E_NOTIMPL).
struct ITrackAutomationLink {
    // A track audio connection (volume, pan or mute) of the automation document, AddRef'ed;
    // typeName is the parameter type's name (empty when the server has none).
    virtual HRESULT CreateTrackParamConnection(LPCWSTR connectionName, double neutral, LONG containerNumber,
                                               const GUID* type, LPCWSTR typeName, DWORD number,
                                               IUnknown* automationDoc, IParamConnection** out) = 0;
    // A new MIDI parameter connection from the project's remote-control manager, AddRef'ed; it
    // takes the identity id, or a new one for GUID_NULL.
    virtual HRESULT CreateMidiOutConnection(CSeq* project, const GUID& id, CTrackMidiOutConnection** out) = 0;

protected:
    ~ITrackAutomationLink() = default;
};
// The name the automation server's named-GUID registry gives the identifier; on a failure name
// is left as it was.
HRESULT LookupGuidName(const GUID* id, CString* name);

// A published table a real-time thread reads that lists the track (the play thread's tracks).
// Told on the editing thread before the track leaves its project or is torn down: it publishes a
// table without the track and returns once no reader can still hold one that lists it.
struct ITrackReaders {
    virtual void ForgetTrack(CTrack* track) = 0;

protected:
    ~ITrackReaders() = default;
};

class CTrack : public CBaseSeqCont, public COVKPersistObject {
public:
    static constexpr LONG kSystemTrackId = 2047;

    // The track and its strip take their links from the services; null is the absent record.
    explicit CTrack(ITimeConvert* converter, LONG initialOutput = 0, const ProjectServices* services = nullptr);
    ~CTrack() override;

    // A track of the project with its id, output and notation objects, entered in the project's
    // table; null for a negative id or when a step fails (nothing of it is left behind).
    static CTrack* Create(CSeq* project, LONG id, LONG output, LONG engineFlag);

    // ---- Clip list ----------------------------------------------------------------------------
    // The list holds the track's listed clips without owning them. Insertion does not sort:
    // SortClips orders by absolute start, the longer clip first between equal starts.
    // FALSE for a negative index or one beyond the end.
    virtual BOOL InsertClipAt(LONG index, CStream* stream);
    // FALSE for an index outside the list.
    BOOL RemoveClipAt(LONG index);
    // TRUE and the position of the first occurrence; index untouched otherwise.
    BOOL FindClipIndex(CStream* stream, LONG* index);
    // FALSE when the stream is not in the list.
    virtual BOOL RemoveClip(CStream* stream);
    virtual LONG GetClipCount();
    // The clip at index in list order, or null outside the list.
    virtual CStream* GetClipAt(LONG index);
    // An envelope stream whose connection belongs to a clip rather than to a track or bus.
    static BOOL IsClipContainerEnvelope(CStream* clip);
    // Empties the list; the streams are not destroyed.
    void ClearClips();
    // Shell sort; the first clip afterwards is handed to the project's audio bridge.
    void SortClips();
    // The operation that follows the base ones: sorts and answers 1.
    virtual LONG SortClipsByStart();
    // Marks the cached total event count of the track's clips as not known.
    virtual void InvalidateEventCount();
    // Strip output negative and not the system track.
    virtual BOOL IsAudioTrack();

    // Both apply the base operation, then the same to every clip.
    HRESULT SetTimeConverter(ITimeConvert* converter) override;
    void InvalidateTimes() override;

    // ---- Aggregates over the clips -----------------------------------------------------------
    // Cached until an event store of the track changes.
    LONG GetTotalEventCount();
    // Whole ticks, half rounding up; 0 for an empty track or one whose events lie before 0.
    LONG GetLastEventTicks(BOOL withinWindow);
    // The latest window end (windowEnds) or content end of the clips; time 0 without clips.
    CXTime* GetEnd(CXTime* out, BOOL windowEnds);
    // The latest window end in fixed-point ticks; 0 without clips or when all end before 0.
    LONGLONG GetWindowEndFixed();
    LONG GetContentEndTicks();
    // The last clip whose envelope connection has the same identity; null when none.
    CStream* FindClipByEnvelope(IUnknown* connection);
    // The streams of the clip object of the first clip with that clip id; their count.
    LONG GetLinkedClips(const GUID* clipId, std::vector<CStream*>* out);
    // Clip envelopes whose clip has no content stream go to the project's set for binding.
    void CollectUnboundClipEnvelopes();

    // ---- Clips by time (fixed-point ticks) -----------------------------------------------------
    enum : DWORD { kSkipLayoutExempt = 1, kSkipEnvelopes = 2 };
    // The clips whose range (mode 1 window, 0 content) holds t, end exclusive, in list order.
    BOOL GetClipsAt(const LONGLONG* t, std::vector<CStream*>* out, LONG mode, LONG kind, DWORD options);
    // The clip at t, else the one with the nearest edge within one measure (earlier clips win ties).
    CStream* FindClipAt(const LONGLONG* t, LONG kind, BOOL exactEdges, CStream* exclude, DWORD options);

    // ---- Clip layers -------------------------------------------------------------------------
    BOOL HasMutedLayers() const { return m_mutedLayers.empty() ? FALSE : TRUE; }
    HRESULT IsLayerMuted(LONG layer, bool* out) const;
    HRESULT SetLayerMute(LONG layer, bool mute);
    HRESULT SetLayerSolo(LONG layer, bool solo);
    // Renumber the muted and solo layers only; the clips' layers are the caller's.
    HRESULT InsertLayer(LONG at);
    HRESULT RemoveLayer(LONG at);
    LONG GetLayerCount() const { return m_nextOrdinal; }
    HRESULT SetLayerCount(LONG n);
    // The solo layer, -1 for none, and the muted layers (whatever the solo layer hides).
    LONG GetSoloLayer() const { return m_soloLayer; }
    const std::set<DWORD>& GetMutedLayers() const { return m_mutedLayers; }
    // A clip of this track (and its clip object) onto a layer; E_INVALIDARG for a clip not in the
    // track or a negative layer. The layer count is the caller's.
    HRESULT MoveClipToLayer(CStream* clip, LONG layer);
    LONG GetMaxClipLayer();
    // Greedy packing of the clips' windows (in samples) into layers of non-overlapping clips.
    HRESULT AssignLayers(std::map<CStream*, LONG>* out, LONG* layerCount);
    // One packing candidate: its window in samples and the streams of its clip object.
    struct LayerCandidate {
        LONGLONG start;
        LONGLONG end;
        std::vector<CStream*> streams;
    };
    // The packing itself, over candidates in list order; the number of passes, 0 for none.
    static LONG PackLayers(const std::vector<LayerCandidate>& candidates, std::map<CStream*, LONG>* out);
    // Placed ranges only touching do not overlap; an empty range always does.
    static BOOL RangesOverlap(const CTemplateRangeSet<LONGLONG>& placed, const LONGLONG* start, const LONGLONG* end);

    // ---- Automation connections ----------------------------------------------------------------
    // S_OK at once when *inOut is set; otherwise the group of the track container with that type
    // and number (one holding more than one connection wins, else the last), AddRef'ed.
    HRESULT FindParamGroup(IParamConnectionGroup** inOut, const GUID* paramType, DWORD number, const GUID* containerId,
                           const GUID* categoryClass);
    // Every group of the track with that parameter type gets the value (a switch: only the groups
    // on the other side of 0.5); the first failure.
    HRESULT NotifyParamGroups(const GUID* paramType, double value, bool asSwitch = false);
    // Not AddRef'ed; null without connection or group.
    IParamConnectionGroup* GetAudioVolumeGroup();
    IParamConnectionGroup* GetAudioPanGroup();
    // The group of the first-list controller connection for number; not AddRef'ed, null when
    // there is none (or no holder).
    IParamConnectionGroup* GetMidiParamGroup(DWORD number);
    // E_POINTER without holder, S_FALSE without connection, else the group's answer.
    HRESULT EnableMidiParamGroup(DWORD number);
    HRESULT IsMidiParamGroupEnabled(DWORD number);
    // The audio track's mute connection's group, else the holder's track-mute group; not AddRef'ed.
    IParamConnectionGroup* GetMuteGroup();
    // By mixer kind (0 volume, 1 pan, 2 mute, 16 key offset, 17 velocity offset, 21 send with
    // sub 1 or 0): E_NOTIMPL for other kinds, E_FAIL when there is no group; AddRef'ed.
    HRESULT GetParamGroup(LONG kind, LONG sub, IParamConnectionGroup** out);
    // AddRef'ed; looked up once and cached.
    IParamConnectionGroup* GetKeyOffsetGroup();
    IParamConnectionGroup* GetVelocityOffsetGroup();
    // The track takes a reference to each (null leaves the field alone); for the connections'
    // creator, which marks them created.
    void AdoptAudioConnections(IParamConnection* volume, IParamConnection* pan, IParamConnection* mute);
    BOOL AreConnectionsCreated() const { return m_automation.created; }
    // Volume, pan and mute of an audio track, each restored from its remembered value; S_FALSE
    // when made already or while the project loads (the loader asks again when it is done).
    HRESULT CreateAudioConnections();
    // A group of the track's connections and the parameter of its first one.
    struct KeptGroup {
        GUID connectionType, category, clsid, parameterType;
        DWORD parameterNumber;
        IParamConnectionGroup* group;
    };
    // The groups of this track's connections in project's automation document into kept.
    void KeepGroups(CSeq* project);
    // The connections of this track in groups made since KeepGroups go into the kept groups of
    // the same parameter; every kept group is let go.
    void ReturnToKeptGroups(CSeq* project);
    // Each connection's group value and offset is remembered, then the connection leaves it.
    HRESULT ReleaseConnections(BOOL leaveGangs);
    static HRESULT UnadviseConnection(IParamConnectionGroup* group, IParamConnection* connection, BOOL leaveGang);
    // Replaces the entries the key covers (number 0xFFFFFFFF covers every number of its type).
    HRESULT SetRememberedValue(const GUID* type, DWORD number, double value, double offset, DWORD flag);
    // Writes nothing when no entry covers the key.
    void GetRememberedValue(const GUID* type, DWORD number, double* value, double* offset, DWORD* flag);
    // Removes the entries the key covers, as SetRememberedValue does before it stores.
    void EraseRememberedValue(const GUID* type, DWORD number);
    // The project's group collection, AddRef'ed; E_FAIL without project or audio document.
    HRESULT GetParamConnectionGroups(IParamConnectionGroups** out);
    // A MIDI parameter connection in the holder's first list (the number packs the parameter in
    // its low 24 bits and the channel in its top byte); S_FALSE for audio tracks, the system
    // track and types that never get one. Adding an existing one only binds it again. With id, a
    // new connection takes that identity unless it is GUID_NULL, and *id gets the connection's.
    HRESULT AddMidiParamConnection(const GUID* paramType, DWORD number, GUID* id = nullptr);
    // Controllers 7, 10, 91 and 93 on channel 0 stay (S_FALSE).
    HRESULT RemoveMidiParamConnection(const GUID* paramType, DWORD number);
    // The words go unchanged to the holder's two playback operations; 1 without holder.
    LONG EmitConnectionEvents(DWORD w0, DWORD w1, DWORD w2, DWORD w3, DWORD w4);
    LONG EmitHolderEvents(DWORD w0, DWORD w1, DWORD w2, DWORD w3, DWORD w4);

    // ---- Engine objects and soft-synth routing -------------------------------------------------
    // The audio engine's object for the track (through the project's audio bridge); null without.
    CAudTrack* GetTrackStream();
    // The display index; -1 without a project.
    LONG GetIndex();
    // An audio track whose stored input is an output of the project's synth rack.
    BOOL IsInputFromSynth();
    // Adds the soft synths the track drives or is fed by; S_OK when out holds any afterwards,
    // S_FALSE when it is empty, or the failure of a router's query.
    HRESULT CollectSynthTargets(std::set<GUID>* out, BOOL followRouters);
    // An audio track fed by a soft synth: through its input, or a synth that takes MIDI in its
    // effects chain.
    BOOL HasSynthSource();
    // Tells every clip content object of the track that its solo or mute changed
    // (PROP_SOLO, PROP_MUTE); E_INVALIDARG for other properties at the first object.
    HRESULT NotifyClipObjects(const GUID* property);

    // ---- Solo and mute -------------------------------------------------------------------------
    // The strip's state, then the synths the track drives and its clip objects are told.
    void SetSolo(BOOL solo);
    void SetMute(BOOL mute);
    // Carry a solo or mute between a MIDI track and the audio track of the soft synth it plays,
    // through the related tracks' own solo or mute parameter groups. S_FALSE on re-entry.
    HRESULT PropagateSolo(BOOL solo);
    HRESULT PropagateMute(BOOL mute);

    // ---- Mixer parameters by number ------------------------------------------------------------
    // Reads and writes the mixer state by parameter number (0 volume, 1 pan, 2 mute, 3 solo, ...).
    HRESULT GetMixParam(LONG id, LONG sub, float* out);
    HRESULT SetMixParam(LONG number, LONG sub, float value);
    // -1 no MIDI input, 0 all channels, 1..16 one channel on every input device.
    LONG GetMidiInputChannel();
    // Takes -1..16; callers check the range.
    void SetMidiInputChannel(LONG channel);

    // ---- Duplication, property copy and swap (this track is the source) --------------------------
    // Copies this track's effects into dest's, which must have none; TRUE when the copy succeeded.
    BOOL CopyEffectsTo(CTrack* dest, LONG flag);
    // A new track in project (this track's id with idMode 1, else id; null when the project has
    // it). propsMode 1 copies the properties, else only the output. clipMode 0 copies no clips,
    // 1 independent copies, any other linked copies; dupMode 3 copies each clip's content without
    // its envelopes; dupMode 1 and 4 copy the effects too. Clips whose clip object is exempt are
    // left out unless allClips. clipMap, when given, gets every old stream with its copy. Null
    // (nothing left behind) when a step fails.
    CTrack* Duplicate(CSeq* project, int clipMode, int propsMode, int idMode, int dupMode, int id,
                      CPtrToPtrDict* clipMap, LONG engineFlag, BOOL allClips);
    // Name, texts, strip, output, input echo, staff and notation, layers, automation; colours
    // and solo, explicit mute and record arm when asked. Nothing onto this track itself.
    void CopyPropertiesTo(CTrack* target, BOOL copyColors, BOOL copyState);
    // Exchanges names, colours, system flags, strips, outputs, solo, input echo, record arm, staff
    // and notation objects; explicit mute, user text, layers and clips stay. Twice restores both.
    void SwapPropertiesWith(CTrack* other);
    // Each parameter group of this track gives its value, offset and enabled state to the target's
    // group of the same parameter, or is remembered on the target until that group exists.
    HRESULT CopyAutomationTo(CTrack* target);

    LONG SetTag(LONG tag) override;
    // E_UNEXPECTED without layered display, S_FALSE without clips; otherwise every clip takes
    // its packed layer and the layer count follows.
    HRESULT AssignClipLayers();
    HRESULT HasRemoteConnections(int) { return Holder() ? S_OK : E_POINTER; }

    // ---- Events into other forms -------------------------------------------------------------
    // The events of one kind (a controller number for controllers, RPN and NRPN; channel 0..15 or
    // any) in [from, to) of every MIDI clip, moved into a new clip of this track in time order;
    // null only when the new clip cannot be made. lastPerTick: of several on one whole tick and
    // channel only the last (the value in force) moves, the others stay where they are.
    // leave (with its context): an event it answers TRUE for stays where it is.
    CStream* ExtractEvents(LONG kind, LONG ctrlNum, LONG channel, const CXTime* from, const CXTime* to,
                           BOOL lastPerTick = FALSE, BOOL (*leave)(void*, const CEvent&) = nullptr,
                           void* context = nullptr);
    // Gain and pan envelopes kept beside an audio clip by the older file layout, read from reader
    // and made envelope streams. FALSE when the data is cut short or memory runs out; the streams
    // made before stay.
    BOOL LoadLegacyClipEnvelopes(CStream* clip, LONG eventIndex, CFile* reader, CTrack* holdingTrack);

    CStrip& GetStrip() { return m_strip; }
    CSeq* GetProject();
    BOOL IsSystemTrack() const { return m_isSystemTrack; }
    void SetSystemTrack(BOOL on) { m_isSystemTrack = on ? TRUE : FALSE; }
    void SetTabLayout(ITrackNotation* layout);
    void SetPitchSnapper(ITrackNotation* snapper);
    void SetPercLayout(ITrackNotation* layout);
    ITrackNotation* GetTabLayout() const { return m_tabLayout; }
    ITrackNotation* GetPitchSnapper() const { return m_pitchSnapper; }
    ITrackNotation* GetPercLayout() const { return m_percLayout; }
    // The play thread plays into it inside a grace read section: a holder the track lets go is
    // destroyed once every such reader has left.
    ITrackConnectionHolder* GetConnectionHolder() const { return Holder(); }
    // A track read where it is not live (a project read aside) holds no connections: those its
    // file gave it are listed here, parameter type and number, for a merge to make on its copy.
    const std::vector<std::pair<GUID, DWORD>>& GetConnectionsReadAside() const { return m_readAside; }
    // Frees the notation objects and the holder (the teardown does this before deletion).
    void FreeParts();
    // Lowers the project's counters, takes the track off the engine, its connections and its
    // project, frees its parts, destroys its clips (last first) and deletes it.
    // Its readers are told first: a table published before its removal may list it still.
    static void Detach(CTrack* track);
    // Editing thread: a reader's table lists the track (told when it moves or goes), or no longer.
    void AddReaders(ITrackReaders* readers);
    void RemoveReaders(ITrackReaders* readers);

    // ---- Binding to the project ----------------------------------------------------------------
    // Makes the wiring (engine routes, container handle, audio connections, remote holder) match
    // whether the project is live. E_FAIL without audio document while a handle is kept, or when
    // no holder can be made; what was done before stays.
    HRESULT SyncConnections();
    // The system track never changes; a track with clips keeps its sort (MIDI or audio). A live
    // project re-syncs either way.
    // While the hold word is non-zero the track keeps its output: SetOutput does nothing.
    void SetOutput(LONG output);
    DWORD GetOutputHold() const { return m_outputHold; }
    void SetOutputHold(DWORD word) { m_outputHold = word; }
    // Arming an archived track or an audio track fed by the synth rack does nothing.
    void SetRecordArm(BOOL arm);
    // An input from the synth rack disarms the track.
    void SetInput(LONG input);
    // Takes the track, its counts and its engine track from its project to another; its readers
    // let it go first.
    void MoveToProject(CSeq* newProject);
    LONG GetSavedContainerHandle() const { return m_savedContainerHandle; }

    // ---- Engine names and inputs ---------------------------------------------------------------
    // The engine's name of the track (plain: the stored name).
    LPCWSTR GetName(BOOL plain);
    LPCWSTR GetName() override { return GetName(FALSE); }
    // The engine's node takes the name too; the track's clip objects are told.
    void SetName(LPCWSTR name) override;
    // E_FAIL without topology manager or mixer.
    HRESULT AddEngineInput();
    // Audio: the node the track's output goes to; MIDI: the port and channel.
    CString GetOutputName();

    // ---- Persistence -------------------------------------------------------------------------
    BOOL IsInlineOnly() override { return FALSE; }
    // A failed load puts the track's fields and strip back and destroys the clips it added.
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    std::set<DWORD> m_mutedLayers;
    LONG m_soloLayer = -1;
    LONG m_staffClef = -127;
    LONG m_staffParam = 0;
    CString m_userText;
    DWORD m_outputHold = 0;
    LONG m_colorPreset = -1;
    DWORD m_customColor1 = 0xFFFFFFFF;
    DWORD m_customColor2 = 0xFFFFFFFF;

private:
    std::vector<ITrackReaders*> m_readers;
    // Each reader publishes a table without the track and waits its readers out.
    void LetReadersGo();
    // A clip joined or left the list: the project's clip-envelope generation moves.
    void NoteClipListEdit();
    CTrack(const CTrack&) = delete;
    CTrack& operator=(const CTrack&) = delete;

    // Destroys the clips from index first on, the last first.
    void DestroyClipsFrom(LONG first);
    HRESULT SerializeVersion0(CPersistArchive* ar);
    HRESULT SerializeConnections(CPersistArchive* ar);
    HRESULT SerializeClips(CPersistArchive* ar);

    // What the track asks of a clip's clip object (TrackClipObject.cpp).
    static BOOL HasClipObject(CStream* clip);
    static GUID GetClipObjectId(CStream* clip);  // GUID_NULL without a clip object
    // Clip flag 4: out of layout, crossfades and the queries that ask so.
    static BOOL IsLayoutExempt(CStream* clip);
    static void GetClipStreams(CStream* clip, std::vector<CStream*>* out);
    static void SetClipLayer(CStream* clip, LONG layer);
    static CStream* GetClipContentStream(CStream* clip);
    static LONG GetPatternValue(CStream* clip);
    static IUnknown* GetEnvelopeIdentity(CStream* clip);  // AddRef'ed, or null

    struct RememberedKey {
        GUID type;
        DWORD number;
        bool operator<(const RememberedKey& o) const;  // exact: GUID bytes, then number
    };
    struct RememberedValue {
        double value;
        double offset;
        DWORD flag;
    };
    // Owns one reference to each pointer it holds.
    struct AutomationState {
        ~AutomationState();
        IParamConnection* volume = nullptr;
        IParamConnection* pan = nullptr;
        IParamConnection* mute = nullptr;
        std::set<IParamConnection*> further;
        IParamConnectionGroup* keyOffsetGroup = nullptr;
        IParamConnectionGroup* velOffsetGroup = nullptr;
        BOOL created = FALSE;
        std::map<RememberedKey, RememberedValue> remembered;
        // The groups of the track's connections while the track is out of its project (in the
        // undo history): the connections made when it returns go back into them, so that the
        // project gets the same groups, ids and all, again.
        std::vector<KeptGroup> kept;
    };

    // PropagateSolo (solo true) and PropagateMute: Carry under the guard.
    HRESULT Propagate(bool solo, BOOL on);
    HRESULT Carry(bool solo, BOOL on);
    const RememberedValue* FindRemembered(const GUID& type, DWORD number) const;
    void RememberGroupOf(IParamConnection* connection, const GUID& type, DWORD number, BOOL leaveGangs, HRESULT* last);

    CStrip m_strip;
    ITrackLink* m_link;
    ITrackNotation* m_percLayout = nullptr;
    ITrackNotation* m_tabLayout = nullptr;
    ITrackNotation* m_pitchSnapper = nullptr;
    std::vector<std::pair<GUID, DWORD>> m_readAside;
    BOOL m_isSystemTrack = FALSE;
    LONG m_eventCountCache = -1;
    // GetWindowEndFixed's answer and the window generation it was measured at.
    LONGLONG m_windowEndFixed = 0;
    unsigned long long m_windowEndGeneration = 0;
    bool m_windowEndValid = false;
    ITrackConnectionHolder* Holder() const { return m_remoteConnections.load(std::memory_order_acquire); }
    // Takes the holder out, then destroys it after the readers that may hold it (editing thread).
    void DropConnectionHolder();
    std::atomic<ITrackConnectionHolder*> m_remoteConnections{nullptr};
    CUndoVector<CStream*> m_clips;
    AutomationState m_automation;
    LONG m_savedContainerHandle = static_cast<LONG>(0x80000000);
    CString m_engineName;
    // The remote-connection holder the installed link makes for this track; null without one.
    ITrackConnectionHolder* NewConnectionHolder();
    // Raises (+1) or lowers (-1) the project's solo, explicit-mute and arm counts for the strip.
    void CountInProject(CSeq* project, LONG delta);
    // Re-entry guards of the solo and mute propagation (interlocked).
    LONG m_soloPropagationGuard = 0;
    LONG m_mutePropagationGuard = 0;
    bool m_tellingMuteGroups = false;  // SetMute reached again through the groups it tells
};
