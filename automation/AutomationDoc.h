// The automation document: the one automation object of a project. It aggregates the connection
// registry, the group collection and the gang collection, keeps the project-wide automation
// settings, the time server and the quick gang, persists all of it as one object, and answers the
// renderer and recorder faces with its renderer.
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "automation/ChunkPersist.h"
#include "automation/DocClose.h"
#include "automation/PersistFaces.h"
#include "automation/ServerSupport.h"
#include "foundation/AutomationTypeLib.h"

namespace fwauto {

class CAutomationRenderer;
class CConnectionGroups;
class CConnections;
class CGangs;

// Final, with a private destructor: other code can neither derive from the document nor delete it,
// so its life ends through the reference count.
class CAutomationDoc final : public IAutomationDoc, public IAutomationDocClose, private IVersionedPayload {
public:
    static constexpr ChunkForm kForm{1, 1, 1};

    // The class object's creation: aggregated when outer is given (then riid must be IUnknown).
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);

    CConnectionGroups* Groups() const { return groups_; }

    // These three forward to outer_, so under aggregation a caller who takes an interface here
    // holds the whole aggregate. outer_ starts as null and must be set before the first of these
    // calls.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

    STDMETHODIMP SetAutomationMode(AUTOMATION_MODE eMode) override;
    STDMETHODIMP GetAutomationMode(AUTOMATION_MODE* peMode) override;
    STDMETHODIMP SetRenderMode(AUTOMATION_RENDERMODE eMode) override;
    STDMETHODIMP GetRenderMode(AUTOMATION_RENDERMODE* peMode) override;
    STDMETHODIMP SetLoopProperties(int32_t bLoop, LONGLONG rtLoopStart, LONGLONG rtLoopEnd) override;
    STDMETHODIMP GetLoopProperties(int32_t* pbLoop, LONGLONG* prtLoopStart, LONGLONG* prtLoopEnd) override;
    STDMETHODIMP SetRecordMode(AUTOMATION_RECORDMODE eMode) override;
    STDMETHODIMP GetRecordMode(AUTOMATION_RECORDMODE* peMode) override;
    STDMETHODIMP SetPunchIn(LONGLONG rt) override;
    STDMETHODIMP SetPunchOut(LONGLONG rt) override;
    STDMETHODIMP GetPunchIn(LONGLONG* prt) override;
    STDMETHODIMP GetPunchOut(LONGLONG* prt) override;
    STDMETHODIMP SetTimeServer(ITimeConvert* pTimeServer) override;
    STDMETHODIMP GetTimeServer(ITimeConvert** ppTimeServer) override;
    STDMETHODIMP CreateContainerHandle(GUID* catidContainer, int nContainer, int* pnHandle) override;
    STDMETHODIMP CreateContainerHandleAs(GUID* catidContainer, int nContainer, int nHandle) override;
    STDMETHODIMP GetContainerHandle(GUID* catidContainer, int nContainer, int* phContainer) override;
    STDMETHODIMP GetContainerNumber(GUID* catidContainer, int nHandle, int* pnContainer) override;
    STDMETHODIMP HandleExists(GUID* catidContainer, int nHandle) override;
    STDMETHODIMP ContainerExists(GUID* catidContainer, int nContainer) override;
    STDMETHODIMP OnQuickGangCreated(IParamGang* pQuickGang) override;
    STDMETHODIMP OnQuickGangDeleted() override;
    STDMETHODIMP QuickGangEngage(GUID* guidArray, int nCount) override;
    STDMETHODIMP QuickGangDisengage() override;
    STDMETHODIMP IsQuickGanged() override;
    STDMETHODIMP GetHandleMapSize(GUID* catidContainer, int* pnSize) override;
    STDMETHODIMP GetHandleMapPair(GUID* catidContainer, int ix, int* pnContainer, int* phHandle) override;

    STDMETHODIMP Close() override;

    // Persistence faces.
    HRESULT PersistClassID(CLSID* pClassID);
    HRESULT PersistIsDirty();
    HRESULT PersistLoad(IStream* stream);
    HRESULT PersistSave(IStream* stream, BOOL clearDirty);
    HRESULT PersistSizeMax(ULARGE_INTEGER* size);
    HRESULT PersistInitNew();

private:
    using GangRecord = std::map<GUID, GUID, GuidBytesLess>;
    class Inner;

    CAutomationDoc();
    ~CAutomationDoc();
    HRESULT FinalConstruct();
    HRESULT InnerQueryInterface(REFIID riid, void** ppv);

    HRESULT LoadVersion(WORD version, IStream* stream, ULONGLONG size) override;
    HRESULT SaveVersion(WORD version, IStream* stream, ULONGLONG* written, BOOL clearDirty) override;
    HRESULT GetVersionSize(WORD version, ULONGLONG* size) override;
    // After a load that failed: what it made goes again.
    void DropLoaded();

    HRESULT FindGroup(const GUID& id, ComPtr<IParamConnectionGroup>& group);
    HRESULT FindGang(const GUID& id, ComPtr<IParamGang>& gang);
    HRESULT QuickGang(ComPtr<IParamGang>& gang);
    // The passes of engagement, shared with saving.
    HRESULT UnadviseQuickMembers(IParamGang* quick);
    HRESULT AdviseQuickMembers(IParamGang* quick);
    HRESULT RestorePreviousGangs();
    HRESULT LeavePreviousGangs();
    HRESULT Disengage();
    HRESULT PreSave();
    HRESULT PostSave();
    template <class T>
    HRESULT SetStateField(T& field, T value);
    // Fits the modes kept as atomic integers, automationMode_ and recordMode_; renderMode_ is a
    // plain enum under renderLock_ and cannot go through here. The caller works out valid, since
    // the template does not know the range of each enum.
    template <class Mode>
    HRESULT SetMode(std::atomic<int32_t>& field, Mode value, bool valid);
    template <class Mode>
    static HRESULT GetMode(const std::atomic<int32_t>& field, Mode* out);

    // Declared first and so destroyed last: the module stays locked until the other members are
    // gone.
    ModuleLockHolder module_;
    std::unique_ptr<Inner> inner_;
    IUnknown* outer_ = nullptr;
    PersistFaces<CAutomationDoc> persist_{this};
    FreeThreadedMarshal marshal_;

    Lock stateLock_;
    Lock timeLock_;
    // The renderer holds this lock for a whole send. A setter that keeps it for long makes SendEx
    // put its window off to a later call, so hold it briefly.
    Lock renderLock_;  // render mode, loop and the renderer's pass
    Lock quickLock_;  // the quick gang's id and records
    bool loaded_ = false;
    bool initialised_ = false;
    bool closed_ = false;
    std::atomic<bool> dirty_{false};
    // The renderer starts a pass only in LIVE or READWRITE mode, so a new document can render with
    // this default once it has a time server.
    std::atomic<int32_t> automationMode_{AUTOMATION_MODE_READWRITE};
    AUTOMATION_RENDERMODE renderMode_ = AUTOMATION_RENDERMODE_ALL;
    // With this default BeginRecord only prepares the groups; it punches none in by itself, as it
    // does for OVERWRITE and AUTOPUNCH.
    std::atomic<int32_t> recordMode_{AUTOMATION_RECORDMODE_TOUCH};
    LONGLONG punchIn_ = 0;
    LONGLONG punchOut_ = 0;
    // The transport copies the three loop values during Preroll, so a change made while it runs
    // reaches its pump only with the next Preroll.
    int32_t loop_ = 0;
    LONGLONG loopStart_ = 0;
    LONGLONG loopEnd_ = 0;
    // Null until one is set. Without it the renderer refuses a READWRITE pass with E_UNEXPECTED
    // and the transport refuses the document with E_INVALIDARG.
    ComPtr<ITimeConvert> timeServer_;

    // The quick gang is remembered by id, with GUID_NULL standing for none at the start.
    GUID quickGangId_ = GUID_NULL;
    bool engaged_ = false;
    // Both records sort by GuidBytesLess because GUID has no less-than of its own; each key stands
    // once.
    GangRecord previous_;
    GangRecord quickMembers_;
    ComPtr<IParamGang> heldQuick_;

    IUnknown* connectionsInner_ = nullptr;
    IUnknown* groupsInner_ = nullptr;
    IUnknown* gangsInner_ = nullptr;
    CConnections* connections_ = nullptr;
    CConnectionGroups* groups_ = nullptr;
    CGangs* gangs_ = nullptr;
    // A plain pointer on purpose of counting: the renderer's AddRef and Release go to the
    // document's outer object, so a counted pointer here would be the document holding itself, and
    // its count could not reach zero.
    CAutomationRenderer* renderer_ = nullptr;
};

}  // namespace fwauto
