// A connection group: one automatable parameter, joining every connection that shows or drives it.
// Members, the owner and the gang are called after the group lock is left; a separate, re-entrant
// notify lock keeps the fan-outs of one group in order without holding the group lock. The gang
// is called with the notify lock left too: it calls the other members, whose fan-outs take theirs.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "automation/ConnectionAttributes.h"
#include "automation/ServerSupport.h"
#include "foundation/AutomationTypeLib.h"
#include "platform/com/Stream.h"

namespace fwauto {

class CConnectionGroups;

inline bool IsSentinel(IParamConnection* p) {
    const auto v = reinterpret_cast<uintptr_t>(p);
    return v == kFromNoMemberTimeout || v == kFromTimePosition || v == kFromGang;
}

// The connection's id, or GUID_NULL for no connection and the sentinels.
inline HRESULT SourceId(IParamConnection* pConn, GUID* id) {
    *id = GUID_NULL;
    if (!pConn || IsSentinel(pConn)) return S_OK;
    return SUCCEEDED(pConn->GetID(id)) ? S_OK : E_FAIL;
}

class CConnectionGroup final : public IParamConnectionGroup, public IParamGroupValueState {
public:
    // A new group with one reference; null when memory runs out.
    static CConnectionGroup* CreateInstance();

    // A reference unless the group is already being destroyed (its count reached 0).
    bool TryAddRef();

    // Internal operations of the collection and the document.
    HRESULT GetDefaultName(LPWSTR* ppwsz);
    HRESULT GetNeutralValue(double* pdValue);
    HRESULT SetAutomationDoc(CConnectionGroups* owner);
    HRESULT HasMatchingAttributes(const CConnectionAttributes& pattern);
    HRESULT CollectMatchingConnections(const CConnectionAttributes& pattern, std::vector<ComPtr<IParamConnection>>& list);
    HRESULT SetID(const GUID* id);
    // The clocked send of the renderer. E_PENDING, with nothing sent, while another thread holds
    // the group: the render thread never waits for it.
    HRESULT SendEnvelopeEx(LONGLONG start, LONGLONG end, LONGLONG clock, DWORD* pcPoints,
                           _MP_ENVELOPE_SEGMENT** ppEnvelope, SEND_TYPE eSendType);
    LONGLONG RefTimeToSamples(LONGLONG rt) const;
    LONGLONG SamplesToRefTime(LONGLONG samples) const;
    static double EvaluateSegment(const _MP_ENVELOPE_SEGMENT& segment, LONGLONG rt);
    HRESULT ClipAndShiftSegments(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG offset, bool clip);
    // Bring in what a coming clocked send touches first while the renderer works on other groups:
    // the group's own fields some sends ahead, then what they point to.
    void PrefetchGroup() const {
        __builtin_prefetch(&notifyLock_);
        __builtin_prefetch(&renderState_);
        __builtin_prefetch(&renderTargets_);
    }
    void PrefetchMembers() const {
        __builtin_prefetch(envelope_.Get());
        if (!renderTargets_.empty()) __builtin_prefetch(renderTargets_.front());
    }
    int ArmedCount() const { return armed_.load(); }
    bool IsDirty() const { return dirty_.load(std::memory_order_relaxed); }
    bool IsOffsetMode() const;

    // Persistence (GroupPersist.cpp): the group's object chunk, nothing at all for a group with
    // neither members nor kept attribute entries.
    HRESULT SaveGroup(IStream* stream, BOOL clearDirty);
    HRESULT LoadGroup(IStream* stream);
    HRESULT GroupSizeMax(ULONGLONG* size);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Identity, membership and attributes.
    STDMETHODIMP GetID(GUID* pID) override;
    STDMETHODIMP GetName(LPWSTR* ppwsz) override;
    STDMETHODIMP SetName(LPWSTR pwsz) override;
    STDMETHODIMP Advise(IParamConnection* pConn) override;
    STDMETHODIMP Unadvise(IParamConnection* pConn) override;
    STDMETHODIMP UnadviseEx(IParamConnection* pConn, UNADVISE_OPTIONS eOptions) override;
    STDMETHODIMP MergeFrom(IParamConnectionGroup* pGroup) override;
    STDMETHODIMP GetConnectionCount(ULONG* pulCount) override;
    STDMETHODIMP EnumParamConnections(IEnumParamConnections** ppEnum) override;
    STDMETHODIMP DeleteAttributes() override;
    STDMETHODIMP FindAttributes(GUID* pConnectionType, GUID* pContainerID, int nContainerNum, GUID* pContainerGUID,
                                GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, DWORD dwParameterNum,
                                CONNECTION_ATTRIBUTES** ppAttributes, ULONG* pulCount) override;
    STDMETHODIMP GetGang(IParamGang** ppGang) override;
    STDMETHODIMP SetGang(IParamGang* pGang) override;
    STDMETHODIMP OnGangAdvise(IParamConnectionGroup* pGroup, IParamGang* pGang) override;
    STDMETHODIMP OnGangUnadvise(IParamConnectionGroup* pGroup, IParamGang* pGang) override;

    // Values and notification.
    STDMETHODIMP GetValue(double* pdValue) override;
    STDMETHODIMP GetOffsetValue(double* pdValue) override;
    STDMETHODIMP GetCurrentValue(double* pdValue) override;
    STDMETHODIMP GetValueAt(LONGLONG rt, double* pdValue) override;
    STDMETHODIMP GetAutomationValueAt(LONGLONG* prt, double* pdValue) override;
    STDMETHODIMP SetNow(LONGLONG refTimePrev, LONGLONG refTimeNow) override;
    STDMETHODIMP EnableGroup(int32_t bEnabled) override;
    STDMETHODIMP IsGroupEnabled() override;
    STDMETHODIMP Notify(IParamConnection* pConn, double dValue, int32_t bForceNotify) override;
    STDMETHODIMP NotifyEx(IParamConnection* pConn, double dEnvelopeValue, double dValueOffset) override;
    STDMETHODIMP Reset(IParamConnection* pConn) override;
    STDMETHODIMP SetNotifyMode(int32_t bIsOffsetMode) override;
    STDMETHODIMP GetNotifyMode(int32_t* pbIsOffsetMode) override;
    STDMETHODIMP SetInitialOffset(double dValue) override;
    STDMETHODIMP GetMappedMin(double* pdValue) override;
    STDMETHODIMP GetMappedMax(double* pdValue) override;
    STDMETHODIMP SetMappedMin(double dValue) override;
    STDMETHODIMP SetMappedMax(double dValue) override;
    STDMETHODIMP HasEnvelope() override;

    // IParamGroupValueState
    STDMETHODIMP GetValueState(ParamGroupValueState* pState) override;
    STDMETHODIMP SetValueState(const ParamGroupValueState* pState) override;

    // Envelope sending and rendering (EnvelopeSending.cpp).
    STDMETHODIMP InitRender() override;
    STDMETHODIMP EndRender() override;
    STDMETHODIMP SendEnvelope(LONGLONG, LONGLONG, DWORD*, _MP_ENVELOPE_SEGMENT**, SEND_TYPE) override;
    STDMETHODIMP ResendEnvelope(IParamConnection*, LONGLONG) override;
    STDMETHODIMP AddEnvelope(IParamConnection*, DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override;
    STDMETHODIMP FlushEnvelope(IParamConnection*, LONGLONG, LONGLONG) override;
    // Recording, punch and the timeout punch (EnvelopeRecording.cpp).
    STDMETHODIMP EnableRecord(int32_t) override;
    STDMETHODIMP IsRecordEnabled() override;
    STDMETHODIMP InitRecord() override;
    STDMETHODIMP EndRecord() override;
    STDMETHODIMP PunchIn(IParamConnection*, LONGLONG, PUNCH_TYPE) override;
    STDMETHODIMP PunchOut(IParamConnection*, LONGLONG, PUNCH_TYPE) override;
    STDMETHODIMP Snapshot() override;
    STDMETHODIMP SetTimeoutPunch(IParamConnection*, int32_t, int) override;
    STDMETHODIMP GetTimeoutPunch(IParamConnection*, int32_t*, int*) override;
    // The document closes: a pending timeout punch is dropped unfired (the time server it would
    // ask goes with the project).
    void CancelTimeoutPunch();

private:
    friend class GroupVersions;
    using MemberMap = std::map<GUID, ComPtr<IParamConnection>, GuidBytesLess>;
    using EntryMap = std::multimap<GUID, CConnectionAttributes, GuidBytesLess>;
    struct Member {
        GUID id;
        ComPtr<IParamConnection> conn;
    };

    // The face the time server calls back on for the timeout punch.
    class TimerFace final : public ITimerCallback {
    public:
        explicit TimerFace(CConnectionGroup* group) : group_(group) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return group_->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return group_->Release(); }
        STDMETHODIMP TimeExpired(void* vpCookie) override;

    private:
        CConnectionGroup* group_;
    };

    CConnectionGroup() = default;
    ~CConnectionGroup();

    HRESULT OwnerDoc(ComPtr<IAutomationDoc>& doc);
    // The owner document's time server; E_UNEXPECTED while it has none.
    HRESULT TimeServer(ComPtr<ITimeConvert>& ts);
    HRESULT Now(LONGLONG* now);
    HRESULT GetContainerName(GUID* containerId, LPWSTR* ppwsz);
    // Members in map order, with references; taken under the group lock.
    std::vector<Member> SnapshotMembers(const GUID* except = nullptr) const;
    HRESULT LiveValue(double* pdValue);
    void StoreNotified(double dValue);
    void RemoveMemberLocked(const GUID& id, bool removeEntry);
    template <class T>
    HRESULT ReadLocked(T* out, const T& field) const {
        if (!out) return E_POINTER;
        Guard g(lock_);
        *out = field;
        return S_OK;
    }
    HRESULT SetMapped(double& field, double value);
    // The envelope member's value at *prt as GetAutomationValueAt gives it, without the lock.
    static HRESULT EnvelopeValueAt(IParamConnectionEnvelope* envelope, LONGLONG* prt, double* pdValue);
    // Loop jump needed, from the envelope's value at the loop start (and end).
    void UpdateLoopJump(IParamConnectionEnvelope* envelope);
    // Fans the segments out to every member but the one with id except; the notify lock is held.
    void FanOutEnvelope(const GUID& except, DWORD cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope, LONGLONG start,
                        LONGLONG end);
    // The render send's list of members to fan out to, kept in step with the member map; its room
    // is made when a member joins, so that the render thread only refills it.
    void MembersAdded();
    void RefreshRenderTargets();
    // Arms the timeout punch for a notification from pConn (step 3 of Notify).
    void ArmTimeoutPunch(IParamConnection* pConn);
    // Refuses a live notification of a record-enabled group being rendered while not punched in.
    HRESULT RefuseWhileRendering();
    // The source of a punch: its id, S_FALSE in offset mode, E_FAIL for a failing id.
    HRESULT PunchSource(IParamConnection* pConn, GUID* source);
    // The gang hears of a punch of this group.
    void TellGang(IParamGang* gang, bool punchIn, LONGLONG rt, PUNCH_TYPE ePunch);
    // The armed count goes 1 to 0 only here: the caller that wins punches out.
    bool Disarm();
    // Stops the timeout punch of a leaving timeout connection.
    void DisarmLeaving(IParamConnection* leaving);

    ModuleLockHolder module_;
    std::atomic<ULONG> refs_{1};
    FreeThreadedMarshal marshal_;
    std::atomic<bool> dirty_{false};
    CConnectionGroups* owner_ = nullptr;

    mutable Lock lock_;           // the group lock
    mutable std::mutex offsetLock_;  // innermost but for the collection's index lock
    Lock notifyLock_;             // orders fan-outs; taken before the group lock

    GUID id_ = GUID_NULL;
    std::u16string name_;
    bool enabled_ = true;
    // The enabling when the present envelope joined, so that undoing its joining can give it back.
    bool enabledBeforeEnvelope_ = true;
    bool recordEnabled_ = false;
    bool envelopeActive_ = true;
    double mappedMin_ = 0.0;
    double mappedMax_ = 1.0;
    MemberMap members_;
    EntryMap entries_;
    ComPtr<IParamConnectionEnvelope> envelope_;
    ComPtr<IParamGang> gang_;
    int valueState_ = 0;
    double lastValue_ = 0.0;
    LONGLONG lastValueTime_ = 0;
    double punchValue_ = 0.0;
    int recordingCount_ = 0;
    int renderState_ = 0;
    bool loopFlag_ = false;
    bool pendingOffsetMode_ = false;
    // Render fields; written under the notify lock and the group lock, read under either.
    LONGLONG loopStart_ = 0, loopEnd_ = 0;
    LONGLONG loopStartSamples_ = 0, loopEndSamples_ = 0;
    bool loopJumpNeeded_ = false;
    double loopStartValue_ = 0.0;
    LONGLONG lastSentEnd_ = 0, lastClock_ = 0;
    DWORD resendCount_ = 0;
    _MP_ENVELOPE_SEGMENT* resendBuffer_ = nullptr;
    LONGLONG sampleNum_ = 441, sampleDen_ = 100000;
    std::vector<IParamConnection*> renderTargets_;  // members but the envelope member
    bool renderTargetsStale_ = true;
    // Timeout punch.
    TimerFace timer_{this};
    ComPtr<IParamConnection> timeoutConn_;
    int timeout_ = 750;
    std::atomic<int> armed_{0};
    bool offsetMode_ = false;
    double offsetValue_ = -1.0;
    double initialOffset_ = -1.0;
};

}  // namespace fwauto
