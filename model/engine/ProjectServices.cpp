#include "model/engine/ProjectServices.h"

#include "foundation/DebugLog.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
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
    return s;
}

const ProjectServices& AbsentProjectServices() {
    static const ProjectServices absent = MakeAbsent();
    return absent;
}

const ProjectServices& ProjectServicesOf(const CSeq* project) {
    return project ? project->GetServices() : AbsentProjectServices();
}
