#include "model/engine/ProjectServices.h"

#include "foundation/DebugLog.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/TimeServer.h"
#include "model/SeqEngineObjects.h"
#include "model/SeqHosts.h"
#include "model/Track.h"
#include "model/EnvelopeRecordLink.h"
#include "model/SeqEffectsBin.h"
#include "model/SeqPerProjectHost.h"
#include "model/engine/ClipEffects.h"
#include "model/SeqProjectFiles.h"
#include "model/SeqFileParts.h"
#include "model/engine/AudEventServices.h"
#include "model/engine/ClipAudioStretch.h"
#include "model/engine/ConnectionGroupUpgrade.h"
#include "model/engine/SeqProjectServices.h"
#include "model/engine/SeqTrackFilters.h"
#include "model/engine/SeqTrackServices.h"
#include "model/engine/SynthRack.h"
#include "platform/win/Errors.h"

namespace {

// One line in the log the first time an absent service is asked.
class CAbsentService {
protected:
    explicit CAbsentService(const char* line) : m_line(line) {}
    void Absent() { LogAbsentOnce(m_logged, g_sequencerEngineLog, m_line); }
    template <class T>
    T* Null() {
        Absent();
        return nullptr;
    }
    HRESULT Refused() {
        Absent();
        return E_NOTIMPL;
    }

private:
    const char* m_line;
    std::atomic<bool> m_logged{false};
};

// No engine objects: no audio document, so a project cannot be created; every forward answers
// as engine objects that cannot do it.
class CAbsentEngineObjects final : public IProjectEngineObjects, CAbsentService {
public:
    CAbsentEngineObjects() : CAbsentService("project engine objects absent: no project can be created") {}
    BOOL IsSequencerBusy() override { return FALSE; }
    CSeq* GetEngineSeq() override { return nullptr; }
    void SetEngineSeq(CSeq*) override { Absent(); }
    CAudDocument* CreateAudioDocument(CSeq*, LONG, LONG) override { return Null<CAudDocument>(); }
    void DeleteAudioDocument(CAudDocument*) override {}
    LONG GetAudioDocumentWord(CAudDocument*) override { return -1; }
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return nullptr; }
    ITopologyManager* GetTopologyManager(CAudDocument*) override { return nullptr; }
    void SetDocumentSafeMode(CAudDocument*, CSeq*) override {}
    void SetDocumentTimeServer(CAudDocument*, ITimeServer*) override {}
    void SetDocumentPitchMarkers(CAudDocument*, IUnknown*) override {}
    void SetDocumentSynthRack(CAudDocument*, CSynthRack*) override {}
    void CopyDocumentSettings(CAudDocument*, CAudDocument*) override {}
    void SetDocumentLoopEnabled(CAudDocument*, BOOL) override {}
    CFolderTrackColl* CreateFolders(CSeq*) override { return Null<CFolderTrackColl>(); }
    void DeleteFolders(CFolderTrackColl*) override {}
    HRESULT RefreshFolders(CFolderTrackColl*) override { return E_NOTIMPL; }
    CPresetManagerHost* CreatePresetHost(CSeq*) override { return Null<CPresetManagerHost>(); }
    void DeletePresetHost(CPresetManagerHost*) override {}
    CSeqAudBridge* CreateAudioBridge(CSeq*, CAudDocument*) override { return Null<CSeqAudBridge>(); }
    IUnknown* CreatePitchMarkers() override { return nullptr; }
    CSynthRack* CreateSynthRack(CSeq*) override { return nullptr; }
    void DeleteSynthRack(CSynthRack*) override {}
    void EmptySynthRack(CSynthRack*) override {}
    void AdviseSynthRack(CSynthRack*, CSeq*, BOOL) override {}
    IProjectFxContext* CreateMidiFxContext(CSeq*) override { return Null<IProjectFxContext>(); }
    ISynthHostContext* CreateSynthContext(CSeq*) override { return Null<ISynthHostContext>(); }
    void DeleteSynthContext(ISynthHostContext*) override {}
    void DeleteSysxBank(CSysxBank*) override {}
    void DeleteMidiFxInsert(CMidiFxInsert*) override {}
    void FinishDocumentSetup(CAudDocument*) override {}
    void SwapDocumentSettings(CAudDocument*, CAudDocument*) override {}
    CAudDocument* CopyAudioDocument(CAudDocument*, CSeq*, LONG) override { return Null<CAudDocument>(); }
    CSeqAudBridge* CopyAudioBridge(CSeqAudBridge*, CSeq*, CAudDocument*) override { return Null<CSeqAudBridge>(); }
    void SetDocumentName(CAudDocument*, LPCWSTR) override {}
    LPCWSTR GetDocumentName(CAudDocument*) override { return nullptr; }
    BOOL DocumentHasAudioEvents(CAudDocument*) override { return FALSE; }
    BOOL DocumentReportsTrackValues(CAudDocument*) override { return FALSE; }
    LONG GetDocumentBusForPort(CAudDocument*, LONG) override { return -1; }
    BOOL SetDocumentSampleRate(CAudDocument*, LONG) override { return FALSE; }
    CMidiFxInsert* CreateMidiFxInsert(CSeq*) override { return Null<CMidiFxInsert>(); }
    IFxChain* GetMidiFxInsertChain(CMidiFxInsert*) override { return nullptr; }
    void BindRackSynth(CSeq*, LONG) override {}
    HRESULT AttachSynthHost(ISynthHostContext*, IUnknown*) override { return Refused(); }
    HRESULT GetOwnSynthHost(IUnknown*, ISynthHostContext** host) override {
        if (host) *host = nullptr;
        return Refused();
    }
    HRESULT ConnectMidiFxHost(IProjectFxContext*, IUnknown*) override { return Refused(); }
    HRESULT DisconnectMidiFxHost(IProjectFxContext*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT SendToMidiFxHosts(IProjectFxContext*, const void*, LONG, LONG) override { return E_NOTIMPL; }
};

// No transport: nothing records, plays or streams, there are no inputs or outputs and the
// document has no rate; updates and positions go nowhere. Only a restart of a busy engine is
// logged (positions are set on every move of the now time).
class CAbsentTransport final : public ISeqTransportServices, CAbsentService {
public:
    CAbsentTransport() : CAbsentService("transport services absent: the project has no engine to play through") {}
    BOOL IsRecording() override { return FALSE; }
    void GetTopologyState(CSeq*, BOOL* blocking, BOOL* looping) override {
        if (blocking) *blocking = FALSE;
        if (looping) *looping = FALSE;
    }
    void OnGraphUpdateBegin(CSeq*) override {}
    void ResetPlaybackCursors() override {}
    void SetDocumentPosition(CSeq*, LONGLONG, LONGLONG) override {}
    void SetDocumentFrom(CSeq*, LONGLONG) override {}
    void SetDocumentThru(CSeq*, LONGLONG) override {}
    LONG GetSampleRate(CSeq*) override { return 0; }
    LONG GetFramesPerFoot(CSeq*) override { return 0; }
    BOOL RestartEngine(CSeq*, LONGLONG, BOOL) override {
        Absent();
        return FALSE;
    }
    BOOL IsEngineRunning() override { return FALSE; }
    void RebuildGraph(CSeq*, const std::set<LONG>&) override {}
    LONG GetAudioInputCount(CSeq*) override { return 0; }
    LONG GetMidiOutDevCount() override { return 0; }
    BOOL IsRenderStreaming() override { return FALSE; }
};

// Nobody to ask: safe mode is there to keep a plug-in from loading, so it stays out.
class CAbsentPlugInQuestion final : public ISeqPlugInQuestion, CAbsentService {
public:
    CAbsentPlugInQuestion() : CAbsentService("plug-in question absent: plug-ins of a file in safe mode stay out") {}
    LONG AskLoadPlugIn(CSeq*, LPCWSTR) override {
        Absent();
        return kAnswerSkip;
    }
};

// No remote-control side: a track makes no audio or MIDI connections.
class CAbsentTrackAutomation final : public ITrackAutomationLink, CAbsentService {
public:
    CAbsentTrackAutomation() : CAbsentService("track automation link absent: tracks make no connections") {}
    HRESULT CreateTrackParamConnection(LPCWSTR, double, LONG, const GUID*, LPCWSTR, DWORD, IUnknown*,
                                       IParamConnection** out) override {
        if (out) *out = nullptr;
        Absent();
        return E_NOTIMPL;
    }
    HRESULT CreateMidiOutConnection(CSeq*, const GUID&, CTrackMidiOutConnection** out) override {
        if (out) *out = nullptr;
        Absent();
        return E_NOTIMPL;
    }
};

// No effects code: a group of a build 10.0 to 10.4 file stays in its old form.
class CAbsentGroupUpgrade final : public IConnectionGroupUpgrade, CAbsentService {
public:
    CAbsentGroupUpgrade() : CAbsentService("connection group upgrade absent: old groups keep their form") {}
    HRESULT UpgradeConnectionGroup(IParamConnectionGroup*, CONNECTION_ATTRIBUTES*, LONG, LONG, LONG) override {
        return Refused();
    }
};

// No control-surface code: the host cannot make its parts, so no project gets one; drum maps
// cannot be made.
class CAbsentHostParts final : public IPerProjectHostFactory, CAbsentService {
public:
    CAbsentHostParts() : CAbsentService("per-project host parts absent: no project host can be made") {}
    CControlSurface* CreateSurface(CSeqPerProjectHost*) override { return Null<CControlSurface>(); }
    CDestinations* CreateDestinations(CSeqPerProjectHost*) override { return Null<CDestinations>(); }
    IProjectFxContext* CreateMidiFxContext(CSeq*) override { return Null<IProjectFxContext>(); }
    IUnknown* CreateDrumMap() override { return Null<IUnknown>(); }
    IProjectRouter* CreateRouter(LPCWSTR, IUnknown*, const CLSID&, CSeq*) override { return Null<IProjectRouter>(); }
};

// No sequencer engine: no instruments, no hardware output is active, banks are not sent, the
// metronome is off and nothing was captured. Only a bank that could not be sent is logged.
class CAbsentSeqProject final : public ISeqProjectServices, CAbsentService {
public:
    CAbsentSeqProject() : CAbsentService("sequencer project services absent: banks are not sent, no instruments") {}
    void LockOutputDevices() override {}
    void UnlockOutputDevices() override {}
    IInstrument* GetSynthPortInstrument(CSeq*, LONG, LONG) override { return nullptr; }
    IInstrument* GetDefinedInstrument(LONG, LONG) override { return nullptr; }
    BOOL GetDefinedNoteName(LONG, LONG, LONG, LONG, CString*) override { return FALSE; }
    BOOL IsMidiOutActive(LONG) override { return FALSE; }
    BOOL CacheMidiOutPatches(LONG, UINT, WORD*, UINT) override { return FALSE; }
    BOOL CacheMidiOutDrumPatches(LONG, UINT, WORD*, UINT) override { return FALSE; }
    BOOL IsSysxBankAutoSend(CSysxBank*) override { return FALSE; }
    LONG SendSysxBank(CSysxBank*) override {
        Absent();
        return 3;  // the engine's "no port": there is no device to send to
    }
    void GetMetronome(CSeq*, SeqMetronomeInfo* out) override {
        if (out) *out = SeqMetronomeInfo{};
    }
    BOOL GetCapturedMidiInput(BYTE*, BYTE*) override { return FALSE; }
};

// No port lists: the tracks behave as with an engine that has no ports; nothing is echoed or sent.
class CAbsentSeqTracks final : public ISeqTrackServices {
public:
    LONG GetInputCount(CSeq*) override { return 0; }
    LONG GetAudioInputCount(CSeq*) override { return 0; }
    LONG GetOutputCount(CSeq*) override { return 0; }
    BOOL IsValidMidiOutPort(CSeq*, LONG) override { return FALSE; }
    BOOL IsSynthPort(CSeq*, LONG) override { return FALSE; }
    LONG GetSynthIndex(CSeq*, LONG) override { return -1; }
    BOOL IsOtherPort(CSeq*, LONG) override { return FALSE; }
    LONG GetOtherIndex(CSeq*, LONG) override { return -1; }
    void SendShortMsgToPort(LONG, DWORD) override {}
    CString GetOutputName(CSeq*, LONG, LONG) override { return CString(); }
    LONG GetCurrentTrackId() override { return -1; }
    BOOL IsEchoCurrentTrackOn() override { return FALSE; }
    LONG GetReservedInputChannel() override { return -1; }
    WORD GetInputPortEchoMask(LONG) override { return 0xFFFF; }
    void RefreshProjectPlayState(CSeq*) override {}
};

// No MIDI plug-in side: no rack, no effects inserts, no synths in a chain.
class CAbsentMidiPlugIns final : public IMidiPlugInServices {
public:
    void CollectChainSynths(CTrack*, std::vector<GUID>*) override {}
    ISynthRack* GetSynthRack(CSeq*) override { return nullptr; }
    LONG GetMidiFxPlugInCount(CSeq*, LONG) override { return 0; }
    IFxChain* GetMidiFxChain(CSeq*, LONG, BOOL) override { return nullptr; }
};

// No audio engine to record against: no recording is prepared.
class CAbsentEnvelopeRecord final : public IEnvelopeRecordLink, CAbsentService {
public:
    CAbsentEnvelopeRecord() : CAbsentService("envelope record link absent: envelopes are not recorded") {}
    HRESULT GetRecordMode(CSeq*, LONG* mode) override {
        if (mode) *mode = 0;
        return Refused();
    }
    HRESULT GetLoopSamples(CSeq*, LONGLONG* start, LONGLONG* end) override {
        if (start) *start = 0;
        if (end) *end = 0;
        return Refused();
    }
    LONGLONG GetStretchBoundSample(int) override { return -1; }
    HRESULT JoinRecordedSegments(CStream*, LONG, LONG) override { return Refused(); }
    HRESULT DecimateRecordedSegments(CStream*, LONG, LONG) override { return Refused(); }
};

// No notation, remote-control or bus-topology code: a track has no notation objects and no
// connection holder (so there is no system track), and an old project's audio track cannot load.
class CAbsentTrackLink final : public ITrackLink, CAbsentService {
public:
    CAbsentTrackLink() : CAbsentService("track link absent: tracks have no notation objects or connection holders") {}
    ITrackNotation* CreatePercLayout() override { return nullptr; }
    ITrackNotation* CreateTabLayout() override { return nullptr; }
    ITrackNotation* CreatePitchSnapper() override { return nullptr; }
    ITrackConnectionHolder* CreateConnectionHolder(CTrack*, BOOL) override { return Null<ITrackConnectionHolder>(); }
    CFile* OpenLegacyFile(IStream*) override { return nullptr; }
    void AddTrackToBridge(CSeq*, CTrack*, LONG) override {}
    HRESULT UpgradeTrackOutput(CTrack*, LONG) override { return Refused(); }
};

// No engine behind the strips: the setters only store, a strip has no input filter or freeze
// state, and a stored MIDI-effects insert cannot be loaded.
class CAbsentStripLink final : public IStripLink, CAbsentService {
public:
    CAbsentStripLink() : CAbsentService("strip link absent: strips only store their settings") {}
    IStripInputFilter* CreateInputFilter() override { return nullptr; }
    IStripFreezeState* CreateFreezeState() override { return nullptr; }
    BOOL IsSystemTrack(CTrack*) override { return FALSE; }
    BOOL HasAudioBridge(CTrack*) override { return FALSE; }
    void RefreshTrackPlayState(CTrack*) override {}
    // No instrument map: the default method.
    LONG GetBankSelectMethod(CTrack*, LONG, LONG) override { return 0; }
    void StoreBankSelectMethod(CTrack*, LONG, LONG, LONG) override {}
    void UpdateTrackArchived(CTrack*, BOOL) override {}
    void UpdateTrackPan(CTrack*, double) override {}
    void UpdateTrackTrim(CTrack*, float) override {}
    void UpdateTrackTimeOffset(CTrack*, LONG) override {}
    void UpdateTrackOutput(CTrack*, LONG) override {}
    void NotifyOutputPort(CTrack*, LONG) override {}
    BOOL IsPlayedProject(CTrack*) override { return FALSE; }
    BOOL IsRemoteControlPort(CTrack*, LONG) override { return FALSE; }
    void ResendRemoteState(CTrack*) override {}
    void PreviewPatch(CTrack*, LONG, LONG, LONG, LONG, LONG) override {}
    BOOL GetOutputDeviceId(CTrack*, LONG, BOOL, GUID*) override { return FALSE; }
    BOOL BindsConnections(CTrack*) override { return FALSE; }
    void GetMidiInDeviceIds(std::vector<LONG>* ids) override { ids->clear(); }
    BOOL HasMidiFxInsert(CTrack*) override { return FALSE; }
    HRESULT SaveMidiFx(CTrack*, IStream*) override { return Refused(); }
    // A failure status, not a warning: the strip's chunk does not load.
    LONG LoadMidiFx(CTrack*, IStream*) override {
        Absent();
        return kMidiFxUnreadable;
    }
    LONG AddFileResult(CTrack*, LONG code) override { return code; }

private:
    static constexpr LONG kMidiFxUnreadable = 1;
};

// No file formats: a project can be neither read nor written (the file result 2).
class CAbsentProjectFiles final : public ISeqProjectFiles, CAbsentService {
public:
    CAbsentProjectFiles() : CAbsentService("project files absent: no project can be read or saved") {}
    LONG ReadFile(CSeq*, CFile*, LPCWSTR, BOOL, const ProjectReadOptions&) override { return Unreadable(); }
    LONG LoadMidiFile(CSeq*, CFile*) override { return Unreadable(); }
    LONG SaveFile(CSeq*, CFile*) override { return Unreadable(); }

private:
    LONG Unreadable() {
        Absent();
        return 2;
    }
};

// No sequencer engine open: never busy, no project bound, the position at zero.
class CAbsentEngineTime final : public ISeqEngineTimeLink {
public:
    BOOL IsSequencerBusy() override { return FALSE; }
    ITimeServer* GetEngineTimeServer() override { return nullptr; }
    LONG GetEnginePosition() override { return 0; }
    void GetEnginePositionRecord(LONG* clockTicks, LONG* pumpTicks) override { *clockTicks = *pumpTicks = 0; }
    BOOL GetEngineNowCache(LONGLONG*) override { return FALSE; }
    LONG GetEnginePlayState() override { return 0; }
    LONG GetEngineNowTicks() override { return 0; }
    void SetCoreTempo(LONG) override {}
    void SetTimerPreset(ITimeServer*, LONG) override {}
    void RefreshRegionTimes(CBaseSeqCont*) override {}
};

// No effects code: no wrapper is made, so no track's effects can be copied.
class CAbsentEffectsBins final : public ISeqEffectsBinMaker, CAbsentService {
public:
    CAbsentEffectsBins() : CAbsentService("effects bin maker absent: track effects cannot be copied") {}
    HRESULT CreateOverAudioBin(CSeq*, LPCWSTR, IFxChain*, CSeqEffectsBin** out) override { return Refuse(out); }
    HRESULT CreateOverMidiChain(CSeq*, LPCWSTR, IFxChain*, CSeqEffectsBin** out) override { return Refuse(out); }

private:
    HRESULT Refuse(CSeqEffectsBin** out) {
        if (out) *out = nullptr;
        return Refused();
    }
};

// No engine parts of the project file: no section, child or bank can be written or read, so no
// project body is; the steps and the engine check fail likewise. Progress has nobody to show it.
class CAbsentFileParts final : public ISeqFileParts, CAbsentService {
public:
    CAbsentFileParts() : CAbsentService("project file parts absent: no project body can be written or read") {}
    IPersistStreamInit* GetChild(CSeq*, SeqFileChild, LONG) override { return Null<IPersistStreamInit>(); }
    void ReleaseChild(SeqFileChild, IPersistStreamInit*) override {}
    LONG GetLegacyAuxCount() override { return 0; }
    HRESULT SerializeSection(CSeq*, SeqFileSection, CPersistArchive*, LONG* code) override {
        if (code) *code = 22;
        return Failed();
    }
    HRESULT CheckEngineState(CSeq*, LONG* code) override {
        if (code) *code = 1;
        return Failed();
    }
    BOOL GetAudioFolderSource(CSeq*, CString*, CString*) override { return FALSE; }
    HRESULT SetAudioDataFolder(CSeq*, const CString&) override { return Failed(); }
    HRESULT RunStep(CSeq*, SeqFileStep) override { return Failed(); }
    void OpenProgress(CSeq*, UINT, LONG) override {}
    void AdvanceProgress(CSeq*) override {}
    void CloseProgress(CSeq*) override {}
    CSysxBank* CreateSysxBank(CSeq*, SHORT) override { return Null<CSysxBank>(); }
    IPersistStreamInit* GetSysxBankChild(CSysxBank*) override { return Null<IPersistStreamInit>(); }

private:
    HRESULT Failed() {
        Absent();
        return E_FAIL;
    }
};

// No core to filter with: the strip keeps its filter settings, playback is unfiltered.
class CAbsentTrackFilters final : public ISeqTrackFilters, CAbsentService {
public:
    CAbsentTrackFilters() : CAbsentService("no sequencer core: track playback filters are not applied") {}
    void SetTrackNoteFilter(WORD, BOOL, int, int) override { Absent(); }
    void SetTrackKeyPressureFilter(WORD, BOOL, int, int) override { Absent(); }
    void SetTrackControllerFilter(WORD, BOOL, int, int) override { Absent(); }
    void SetTrackRpnFilter(WORD, BOOL, int, int) override { Absent(); }
    void SetTrackNrpnFilter(WORD, BOOL, int, int) override { Absent(); }
    void SetTrackWheelFilter(WORD, BOOL, int) override { Absent(); }
    void SetTrackChannelPressureFilter(WORD, BOOL, int) override { Absent(); }
};

CAbsentSeqTracks g_absentSeqTracks;
CAbsentFileParts g_absentFileParts;

// No time-stretch processing: the commands refuse to stretch audio.
class CAbsentClipAudioStretch final : public IClipAudioStretch {
public:
    BOOL CanStretchAudio() override { return FALSE; }
    BOOL StretchAudioClip(CStream*, LONG, double, double) override { return FALSE; }
};

template <class T>
void Fill(T*& slot, T* absent) {
    if (!slot) slot = absent;
}

ProjectServices MakeAbsent() { return CompleteProjectServices(ProjectServices{}); }

}  // namespace

ProjectServices CompleteProjectServices(const ProjectServices& given) {
    // One of each, shared by every record that lacks it.
    static struct {
        CAbsentEngineObjects engineObjects;
        CAbsentTransport transport;
        CAbsentPlugInQuestion plugInQuestion;
        CAbsentTrackAutomation trackAutomation;
        CAbsentGroupUpgrade groupUpgrade;
        CAbsentHostParts hostParts;
        CAbsentSeqProject seqProject;
        CAbsentMidiPlugIns midiPlugIns;
        CAbsentEnvelopeRecord envelopeRecord;
        CAbsentTrackLink trackLink;
        CAbsentStripLink stripLink;
        CAbsentProjectFiles projectFiles;
        CAbsentEngineTime engineTime;
        CAbsentEffectsBins effectsBins;
        CAbsentTrackFilters trackFilters;
    } absent;
    ProjectServices s = given;
    Fill<IProjectEngineObjects>(s.engineObjects, &absent.engineObjects);
    Fill<ISeqTransportServices>(s.transport, &absent.transport);
    Fill<ISeqPlugInQuestion>(s.plugInQuestion, &absent.plugInQuestion);
    Fill<ITrackAutomationLink>(s.trackAutomation, &absent.trackAutomation);
    Fill<IConnectionGroupUpgrade>(s.connectionGroupUpgrade, &absent.groupUpgrade);
    Fill<IPerProjectHostFactory>(s.hostParts, &absent.hostParts);
    Fill<ISeqProjectServices>(s.seqProject, &absent.seqProject);
    Fill<ISeqTrackServices>(s.seqTracks, &g_absentSeqTracks);
    Fill<IMidiPlugInServices>(s.midiPlugIns, &absent.midiPlugIns);
    Fill<IEnvelopeRecordLink>(s.envelopeRecord, &absent.envelopeRecord);
    Fill<ITrackLink>(s.trackLink, &absent.trackLink);
    Fill<IClipEffectsEngine>(s.clipEffects, AbsentClipEffectsEngine());
    Fill<IStripLink>(s.stripLink, &absent.stripLink);
    Fill<ISeqProjectFiles>(s.projectFiles, &absent.projectFiles);
    Fill<ISeqEngineTimeLink>(s.engineTime, &absent.engineTime);
    Fill<ISeqEffectsBinMaker>(s.effectsBins, &absent.effectsBins);
    Fill<IClipObjectMaker>(s.clipObjects, &ModelClipObjects());
    Fill<ISeqFileParts>(s.fileParts, &g_absentFileParts);
    Fill<IAudEventServices>(s.audioEvents, AbsentAudEventServices());
    Fill<ISeqTrackFilters>(s.trackFilters, &absent.trackFilters);
    Fill<IClipAudioStretch>(s.clipStretch, AbsentClipAudioStretch());
    return s;
}

IClipAudioStretch* AbsentClipAudioStretch() {
    static CAbsentClipAudioStretch absent;
    return &absent;
}

const ProjectServices& AbsentProjectServices() {
    static const ProjectServices absent = MakeAbsent();
    return absent;
}

const ProjectServices& ProjectServicesOf(const CSeq* project) {
    return project ? project->GetServices() : AbsentProjectServices();
}

bool IsAbsentPortLists(const ISeqTrackServices* services) { return services == &g_absentSeqTracks; }

bool IsAbsentFileParts(const ISeqFileParts* parts) { return !parts || parts == &g_absentFileParts; }
