// The group's recording: record enabling, the recording pass, punch-in and punch-out as a nested
// count, the timeout punch and the snapshot. The members record; the group tells them when.
#include <vector>

#include "automation/ConnectionGroup.h"
#include "automation/ConnectionGroups.h"

namespace fwauto {

namespace {
// A connection pointer can be a marker value instead of an object, so it is compared as an integer
// and not dereferenced.
bool FromGang(IParamConnection* p) { return reinterpret_cast<uintptr_t>(p) == kFromGang; }
}  // namespace

STDMETHODIMP CConnectionGroup::EnableRecord(int32_t bEnabled) {
    const bool enable = bEnabled != 0;
    // Held to the end, so members_ is walked under it, while lock_ is taken only in short scopes
    // and is left before a member is called. Where both are held, notifyLock_ comes first.
    Guard n(notifyLock_);
    bool disabled;
    {
        Guard g(lock_);
        // A single entry of this type refuses the call in both directions, on and off.
        for (const auto& [key, entry] : entries_)
            if (IndexToGuid(entry.connectionType) == CONNTYPE_NO_RECORD) return S_FALSE;
        // Leaving here when nothing changes keeps the document's count right: it moves once per
        // real switch, not once per call.
        if (recordEnabled_ == enable) return S_OK;
        disabled = !enabled_;
    }
    if (disabled) {
        const HRESULT hr = EnableGroup(TRUE);
        if (FAILED(hr)) return hr;
    }
    {
        Guard g(lock_);
        recordEnabled_ = enable;
        dirty_ = true;
    }
    if (owner_) owner_->ChangeRecordEnabledCount(enable ? 1 : -1);
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (FAILED(it->second->OnEnableRecord(bEnabled))) {
            // Only the members before the failing one are told to switch off. If the third of
            // three fails, the first two get the call and the third does not.
            for (auto back = members_.begin(); back != it; ++back) back->second->OnEnableRecord(FALSE);
            {
                Guard g(lock_);
                recordEnabled_ = false;
            }
            // Only a failed enable has a +1 to take back. A failed disable has already counted its
            // -1, and the group ends up disabled either way.
            if (enable && owner_) owner_->ChangeRecordEnabledCount(-1);
            return E_FAIL;
        }
    }
    if (enable) {
        {
            Guard g(lock_);
            // Remembered before SetNotifyMode(FALSE), so that switching recording off can hand the
            // earlier mode back.
            pendingOffsetMode_ = offsetMode_;
        }
        SetNotifyMode(FALSE);
    } else {
        SetNotifyMode(pendingOffsetMode_);
    }
    return S_OK;
}

STDMETHODIMP CConnectionGroup::IsRecordEnabled() {
    Guard g(lock_);
    return recordEnabled_ ? S_OK : S_FALSE;
}

STDMETHODIMP CConnectionGroup::InitRecord() {
    Guard n(notifyLock_);
    // EnableRecord takes the same notify lock, so it cannot switch recording while the members are
    // being told.
    if (IsRecordEnabled() != S_OK) return E_UNEXPECTED;
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (FAILED(it->second->OnInitRecord())) {
            // The members that had already started are ended again, so a failed start leaves none
            // of them in the pass; the one that failed is not called.
            for (auto back = members_.begin(); back != it; ++back) back->second->OnEndRecord();
            return E_FAIL;
        }
    }
    return S_OK;
}

STDMETHODIMP CConnectionGroup::EndRecord() {
    Guard n(notifyLock_);
    if (IsRecordEnabled() != S_OK) return E_UNEXPECTED;
    bool recorded = false;
    for (const auto& [id, conn] : members_) {
        const HRESULT hr = conn->OnEndRecord();
        ComPtr<IParamConnectionEnvelope> envelope;
        // Compared with S_OK exactly: a member that returns S_FALSE, or one without an envelope,
        // does not count as recorded. The walk goes on after a member fails, so each one is ended.
        if (hr == S_OK &&
            SUCCEEDED(conn->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&envelope))))
            recorded = true;
    }
    return recorded ? S_OK : S_FALSE;
}

// No punching while trimming (offset mode): S_FALSE.
HRESULT CConnectionGroup::PunchSource(IParamConnection* pConn, GUID* source) {
    {
        // The lock is left before SourceId is called. PunchIn and PunchOut return anything but
        // S_OK to their caller, so S_FALSE ends the punch before the count changes.
        Guard g(lock_);
        if (offsetMode_) return S_FALSE;
    }
    return FAILED(SourceId(pConn, source)) ? E_FAIL : S_OK;
}

// Called with the notify lock left: the gang's other members take theirs.
void CConnectionGroup::TellGang(IParamGang* gang, bool punchIn, LONGLONG rt, PUNCH_TYPE ePunch) {
    ComPtr<IParamGangInternal> internal;
    // A missing gang, or one without the internal interface, is passed over silently; the member's
    // own punch still succeeds.
    if (!gang || FAILED(gang->QueryInterface(IID_IParamGangInternal, reinterpret_cast<void**>(&internal)))) return;
    if (punchIn)
        internal->OnMemberPunchIn(this, rt, ePunch);
    else
        internal->OnMemberPunchOut(this, rt, ePunch);
}

STDMETHODIMP CConnectionGroup::PunchIn(IParamConnection* pConn, LONGLONG refTimeStart, PUNCH_TYPE ePunch) {
    GUID source = GUID_NULL;
    HRESULT hr = PunchSource(pConn, &source);
    if (hr != S_OK) return hr;
    ComPtr<ITimeConvert> ts;
    if (FAILED(hr = TimeServer(ts))) return hr;
    // A unique_lock because it has to be released before TellGang, ahead of the end of the
    // function.
    std::unique_lock<Lock> n(notifyLock_);
    LONGLONG now = 0;
    bool first;
    ComPtr<IParamGang> gang;
    {
        Guard g(lock_);
        // Punches nest: with two sources punching in, the count goes 1, then 2, and only the first
        // reaches the members. PunchOut mirrors this, so they hear again when the count returns to
        // 0.
        first = ++recordingCount_ == 1;
        if (FAILED(hr = ts->GetMidiRefTime(&now))) {
            // The increment is taken back under the same hold of lock_, so no other thread sees a
            // punch that did not happen.
            --recordingCount_;
            return hr;
        }
        if (first) {
            // Unless valueState_ is already 2, the envelope's value at this moment becomes the
            // starting value. If it cannot be evaluated, both values stay as they were.
            if (valueState_ != 2) {
                LONGLONG t = now;
                double v = 0.0;
                if (SUCCEEDED(EnvelopeValueAt(envelope_.Get(), &t, &v))) {
                    punchValue_ = v;
                    lastValue_ = v;
                }
            }
            lastValueTime_ = now;
            valueState_ = 2;
        }
        // The copy holds a reference, so the gang stays alive for the call made after both locks
        // are left.
        gang = gang_;
    }
    // The source is left out because it is the one that began the punch. Members receive the time
    // server's current time; refTimeStart goes only to the gang.
    if (first)
        for (const auto& [id, conn] : members_)
            if (IsNullGuid(source) || id != source) conn->OnPunchIn(now, ePunch);
    n.unlock();
    // A punch that came from the gang is not reported back to it; otherwise it would be sent round
    // again.
    if (!FromGang(pConn)) TellGang(gang.Get(), true, refTimeStart, ePunch);
    return S_OK;
}

STDMETHODIMP CConnectionGroup::PunchOut(IParamConnection* pConn, LONGLONG refTimeEnd, PUNCH_TYPE ePunch) {
    GUID source = GUID_NULL;
    HRESULT hr = PunchSource(pConn, &source);
    if (hr != S_OK) return hr;
    ComPtr<IAutomationDoc> doc;
    if (FAILED(hr = OwnerDoc(doc))) return hr;
    ComPtr<ITimeConvert> ts;
    if (FAILED(hr = TimeServer(ts))) return hr;
    // Asked before any lock is taken, so the document is not called under one; a failed query
    // counts as read-write.
    AUTOMATION_MODE mode = AUTOMATION_MODE_READWRITE;
    if (FAILED(doc->GetAutomationMode(&mode))) mode = AUTOMATION_MODE_READWRITE;
    std::unique_lock<Lock> n(notifyLock_);
    LONGLONG now = 0;
    bool last;
    ComPtr<IParamGang> gang;
    {
        Guard g(lock_);
        // Never falls below 0, so a punch-out without a matching punch-in also counts as the last
        // one.
        if (recordingCount_ > 0) --recordingCount_;
        if (FAILED(hr = ts->GetMidiRefTime(&now))) return hr;
        last = recordingCount_ == 0;
        gang = gang_;
    }
    if (last) {
        // lock_ is free here and only the notify lock is held while members are called; lock_ is
        // taken again below for the state fields.
        for (const auto& [id, conn] : members_)
            if (IsNullGuid(source) || id != source) conn->OnPunchOut(now, ePunch);
        Guard g(lock_);
        lastValueTime_ = now;
        if (mode != AUTOMATION_MODE_LIVE) {
            LONGLONG t = now;
            double v = 0.0;
            // Both tests matter: the call can succeed and still move t, and valueState_ becomes 3
            // only when t is still exactly now.
            if (EnvelopeValueAt(envelope_.Get(), &t, &v) == S_OK && t == now) valueState_ = 3;
        }
    }
    n.unlock();
    if (!FromGang(pConn)) TellGang(gang.Get(), false, refTimeEnd, ePunch);
    return S_OK;
}

STDMETHODIMP CConnectionGroup::Snapshot() {
    ComPtr<IEnumParamConnections> all;
    HRESULT hr = EnumParamConnections(&all);
    if (FAILED(hr)) return hr;
    std::vector<ComPtr<IParamConnectionEnvelope>> targets;
    for (;;) {
        IParamConnection* conn = nullptr;
        ULONG got = 0;
        if (all->Next(1, &conn, &got) != S_OK || got != 1) break;
        ComPtr<IParamConnection> held;
        // Takes over the reference that Next returned, so each continue below releases the
        // connection.
        held.Attach(conn);
        GUID type = GUID_NULL, container = GUID_NULL, guid = GUID_NULL;
        int number = kAnyContainer;
        if (FAILED(conn->GetConnectionType(&type)) || type != CONNTYPE_ENVELOPE) continue;
        if (FAILED(conn->GetContainerAttributes(&container, &number, &guid))) continue;
        if (container != CONTAINER_TRACK && container != CONTAINER_BUS) continue;
        ComPtr<IParamConnectionEnvelope> envelope;
        if (SUCCEEDED(conn->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&envelope))))
            targets.push_back(envelope);
    }
    if (targets.empty()) return S_OK;
    // Each step takes the notify lock itself: the punches reach the gang, which must not be called
    // under it.
    const bool wasEnabled = IsRecordEnabled() == S_OK;
    // S_FALSE also ends the snapshot here, which is what a group with a CONNTYPE_NO_RECORD entry
    // returns.
    if ((hr = EnableRecord(TRUE)) != S_OK) return hr;
    HRESULT failure = InitRecord();
    if (SUCCEEDED(failure)) failure = PunchIn(nullptr, 0, PUNCH_NOW);
    if (SUCCEEDED(failure)) {
        double value;
        {
            Guard g(lock_);
            // Read after PunchIn, which may just have refreshed lastValue_ from the envelope. All
            // targets then receive this one value between punch-in and punch-out.
            value = lastValue_;
        }
        for (const auto& envelope : targets) envelope->OnNotify(value);
        PunchOut(nullptr, 0, PUNCH_NOW);
        failure = EndRecord();
    }
    // The earlier record state is put back even when the pass failed, and the pass's own failure
    // takes precedence in the result. If recording was on before, this call changes nothing.
    const HRESULT restored = EnableRecord(wasEnabled);
    if (FAILED(failure)) return failure;
    return restored;
}

STDMETHODIMP CConnectionGroup::SetTimeoutPunch(IParamConnection* pConn, int32_t bState, int nTimeoutMilisecs) {
    ComPtr<IParamConnection> dropped;  // released after the lock is left
    Guard g(lock_);
    if (!bState) {
        // Only the connection that is registered can switch the timeout off; a call for another
        // one leaves it in place.
        if (!pConn || timeoutConn_.Get() != pConn) return S_FALSE;
        dropped = std::move(timeoutConn_);
        return S_OK;
    }
    timeout_ = nTimeoutMilisecs;
    // Worked out before timeoutConn_ is moved away. Setting A and then B returns S_FALSE for B;
    // setting B again returns S_OK.
    const bool replaced = timeoutConn_ && timeoutConn_.Get() != pConn;
    dropped = std::move(timeoutConn_);
    timeoutConn_ = ComPtr<IParamConnection>(pConn);
    return replaced ? S_FALSE : S_OK;
}

STDMETHODIMP CConnectionGroup::GetTimeoutPunch(IParamConnection* pConn, int32_t* pbState, int* pnTimeoutMilisecs) {
    if (!pbState || !pnTimeoutMilisecs) return E_POINTER;
    Guard g(lock_);
    // The timeout is written only for the registered connection; for others just the state is set,
    // to 0.
    if (pConn && timeoutConn_.Get() == pConn) {
        *pbState = 1;
        *pnTimeoutMilisecs = timeout_;
    } else {
        *pbState = 0;
    }
    return S_OK;
}

// True for at most one caller per arming. TimeExpired and DisarmLeaving both punch out only after
// winning it, so one punch-in does not get two punch-outs.
bool CConnectionGroup::Disarm() {
    int one = 1;
    return armed_.compare_exchange_strong(one, 0);
}

void CConnectionGroup::ArmTimeoutPunch(IParamConnection* pConn) {
    IParamConnection* cookie;
    int timeout;
    {
        Guard g(lock_);
        if (!enabled_) return;
        const bool fromTimeoutConn = pConn && timeoutConn_ && timeoutConn_.Get() == pConn;
        // The marker is honoured only while no timeout connection is registered. The cookie is
        // then null, so the marker value itself never travels on as a connection.
        const bool fromNoMember = reinterpret_cast<uintptr_t>(pConn) == kFromNoMemberTimeout && !timeoutConn_;
        if (!fromTimeoutConn && !fromNoMember) return;
        cookie = fromTimeoutConn ? pConn : nullptr;
        timeout = timeout_;
    }
    if (!owner_ || owner_->GetTimeoutPunchEnable(nullptr) != S_OK) return;
    ComPtr<ITimeConvert> ts;
    if (FAILED(TimeServer(ts))) return;
    ts->SetTimer(&timer_, cookie, timeout);
    int zero = 0;
    // The timer is set on each call, but the punch-in happens only when armed_ goes from 0 to 1. A
    // run of ten calls before expiry gives ten SetTimer calls and one PunchIn.
    if (armed_.compare_exchange_strong(zero, 1)) PunchIn(cookie, 0, PUNCH_NOW);
}

void CConnectionGroup::DisarmLeaving(IParamConnection* leaving) {
    {
        Guard g(lock_);
        if (!timeoutConn_ || timeoutConn_.Get() != leaving) return;
    }
    // When the timer has already fired, its punch-out is done or under way and nothing is left to
    // do.
    if (!Disarm()) return;
    PunchOut(leaving, 0, PUNCH_NOW);
    ComPtr<ITimeConvert> ts;
    if (SUCCEEDED(TimeServer(ts))) ts->SetTimer(&timer_, leaving, -1);
}

void CConnectionGroup::CancelTimeoutPunch() {
    ComPtr<IParamConnection> conn;
    {
        Guard g(lock_);
        conn = timeoutConn_;
    }
    // Cleared first, so a timer that still fires during the calls below fails in Disarm and does
    // not punch out.
    armed_.store(0);
    ComPtr<ITimeConvert> ts;
    if (FAILED(TimeServer(ts))) return;
    ts->SetTimer(&timer_, nullptr, -1);
    // ArmTimeoutPunch uses either a null cookie or the timeout connection, so both are dealt with.
    if (conn) ts->SetTimer(&timer_, conn.Get(), -1);
}

HRESULT CConnectionGroup::RefuseWhileRendering() {
    {
        Guard g(lock_);
        // The document's record mode matters only for an enabled, record-enabled group that nobody
        // has punched in while renderState_ is 1; otherwise the answer is S_OK at once. lock_ is
        // left before the document is asked.
        if (!enabled_ || !recordEnabled_ || recordingCount_ > 0 || renderState_ != 1) return S_OK;
    }
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = OwnerDoc(doc);
    if (FAILED(hr)) return hr;
    AUTOMATION_RECORDMODE mode = AUTOMATION_RECORDMODE_DISABLED;
    if (FAILED(hr = doc->GetRecordMode(&mode))) return hr;
    return mode == AUTOMATION_RECORDMODE_DISABLED ? S_OK : S_FALSE;
}

STDMETHODIMP CConnectionGroup::TimerFace::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_ITimerCallback) return E_NOINTERFACE;
    *ppv = static_cast<ITimerCallback*>(this);
    AddRef();
    return S_OK;
}

// Whoever takes the armed count from 1 to 0 punches out; a timer that fires while the member
// leaves finds it 0 and does nothing, so the count never goes below 0.
// The cookie is only compared: a connection replaced since the timer was armed may be gone.
STDMETHODIMP CConnectionGroup::TimerFace::TimeExpired(void* vpCookie) {
    if (!group_->Disarm()) return S_OK;
    ComPtr<IParamConnection> source;
    {
        Guard g(group_->lock_);
        // On a match a reference is taken under the lock, so the source lives through PunchOut;
        // otherwise the punch-out goes ahead without a source.
        if (vpCookie && group_->timeoutConn_.Get() == vpCookie) source = group_->timeoutConn_;
    }
    group_->PunchOut(source.Get(), 0, PUNCH_NOW);
    return S_OK;
}

}  // namespace fwauto
