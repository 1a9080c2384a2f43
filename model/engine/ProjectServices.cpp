#include "model/engine/ProjectServices.h"

#include "foundation/DebugLog.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/SeqHosts.h"
#include "model/Track.h"
#include "model/engine/ConnectionGroupUpgrade.h"
#include "platform/win/Errors.h"

namespace {

// One line in the log the first time an absent service is asked.
class CAbsentService {
protected:
    explicit CAbsentService(const char* line) : m_line(line) {}
    void Absent() {
        if (!__atomic_exchange_n(&m_logged, 1, __ATOMIC_ACQ_REL))
            LogClientPrintf(g_sequencerEngineLog.GetClient(), 1, "%hs", m_line);
    }

private:
    const char* m_line;
    int m_logged = 0;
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
    CMidiFxContext* CreateMidiFxContext(CSeq*) override { return Null<CMidiFxContext>(); }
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
    CMidiFxInsert* CreateMidiFxInsert(CSeq*) override { return Null<CMidiFxInsert>(); }
    IFxChain* GetMidiFxInsertChain(CMidiFxInsert*) override { return nullptr; }
    void BindRackSynth(CSeq*, LONG) override {}
    HRESULT AttachSynthHost(ISynthHostContext*, IUnknown*) override { return Refused(); }
    HRESULT GetOwnSynthHost(IUnknown*, ISynthHostContext** host) override {
        if (host) *host = nullptr;
        return Refused();
    }
    HRESULT ConnectMidiFxHost(CMidiFxContext*, IUnknown*) override { return Refused(); }
    HRESULT DisconnectMidiFxHost(CMidiFxContext*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT SendToMidiFxHosts(CMidiFxContext*, const void*, LONG, LONG) override { return E_NOTIMPL; }

private:
    template <class T>
    T* Null() {
        Absent();
        return nullptr;
    }
    HRESULT Refused() {
        Absent();
        return E_NOTIMPL;
    }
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
    BOOL IsProjectBeingLoaded(CSeq*) override { return FALSE; }
    HRESULT CreateMidiOutConnection(CSeq*, CTrackMidiOutConnection** out) override {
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
        Absent();
        return E_NOTIMPL;
    }
};

template <class T>
void Fill(T*& slot, T* absent) {
    if (!slot) slot = absent;
}

ProjectServices MakeAbsent() { return CompleteProjectServices(ProjectServices{}); }

}  // namespace

ProjectServices CompleteProjectServices(const ProjectServices& given) {
    ProjectServices s = given;
    static CAbsentEngineObjects engineObjects;
    Fill<IProjectEngineObjects>(s.engineObjects, &engineObjects);
    static CAbsentTransport transport;
    Fill<ISeqTransportServices>(s.transport, &transport);
    static CAbsentPlugInQuestion plugInQuestion;
    Fill<ISeqPlugInQuestion>(s.plugInQuestion, &plugInQuestion);
    static CAbsentTrackAutomation trackAutomation;
    Fill<ITrackAutomationLink>(s.trackAutomation, &trackAutomation);
    static CAbsentGroupUpgrade groupUpgrade;
    Fill<IConnectionGroupUpgrade>(s.connectionGroupUpgrade, &groupUpgrade);
    return s;
}

const ProjectServices& AbsentProjectServices() {
    static const ProjectServices absent = MakeAbsent();
    return absent;
}

const ProjectServices& ProjectServicesOf(const CSeq* project) {
    return project ? project->GetServices() : AbsentProjectServices();
}
