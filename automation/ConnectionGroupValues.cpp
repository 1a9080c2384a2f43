// The group's value, offset, mapped range and the notification of its members.
#include <cmath>

#include "automation/ConnectionGroup.h"
#include "automation/ConnectionGroups.h"

namespace fwauto {

namespace {
// The "no such time" mark: EnvelopeValueAt hands it out together with the value 0.0 and S_FALSE.
constexpr LONGLONG kNever = 0x7FFFFFFFFFFFFFFFll;
constexpr HRESULT kNoEnvelope = 2;  // success code of GetAutomationValueAt: the group has no envelope
}  // namespace

// The first audio parameter member that answers S_OK decides at once. Answers from the other types
// are only remembered, and are used when no audio parameter answered. S_FALSE means nobody
// answered, and *pdValue is then left unwritten.
STDMETHODIMP CConnectionGroup::GetNeutralValue(double* pdValue) {
    if (!pdValue) return E_POINTER;
    Guard g(lock_);
    // Remembered answers by class: remote, widget or no-record, secondary.
    bool have[3] = {false, false, false};
    double value[3] = {0, 0, 0};
    for (const auto& [key, entry] : entries_) {
        const auto it = members_.find(key);
        if (it == members_.end()) break;
        const GUID type = IndexToGuid(entry.connectionType);
        int cls;
        if (type == CONNTYPE_AUDIO_PARAM) {
            double v;
            if (it->second->GetNeutralValue(&v) == S_OK) {
                *pdValue = v;
                return S_OK;
            }
            continue;
        } else if (type == CONNTYPE_MIDI_REMOTE) {
            cls = 0;
        } else if (type == CONNTYPE_WIDGET || type == CONNTYPE_NO_RECORD) {
            cls = 1;
        } else if (type == CONNTYPE_SECONDARY) {
            cls = 2;
        } else {
            continue;
        }
        double v;
        // The first answer of a class is kept. A member that fails to answer leaves the class open
        // for a later member of the same class.
        if (!have[cls] && it->second->GetNeutralValue(&v) == S_OK) {
            have[cls] = true;
            value[cls] = v;
        }
    }
    // The class index is the rank: with a secondary member at 0.2 and a remote at 0.7, the result
    // is 0.7 whichever came first in the map.
    for (int cls = 0; cls < 3; ++cls)
        if (have[cls]) {
            *pdValue = value[cls];
            return S_OK;
        }
    return S_FALSE;
}

// State 2 means a notified value is in force and wins; in any other state the members' neutral
// value is asked for. An S_FALSE from there is passed on with *pdValue unwritten.
HRESULT CConnectionGroup::LiveValue(double* pdValue) {
    Guard g(lock_);
    if (valueState_ == 2) {
        *pdValue = lastValue_;
        return S_OK;
    }
    return GetNeutralValue(pdValue);
}

STDMETHODIMP CConnectionGroup::GetValue(double* pdValue) {
    if (!pdValue) return E_POINTER;
    Guard g(lock_);
    // Without an envelope the stored value is the answer in every state, so neither the clock nor
    // the document is needed.
    if (!envelope_) {
        *pdValue = lastValue_;
        return S_OK;
    }
    LONGLONG now = 0;
    const HRESULT hr = Now(&now);
    if (FAILED(hr)) return hr;
    return GetValueAt(now, pdValue);
}

STDMETHODIMP CConnectionGroup::GetOffsetValue(double* pdValue) {
    if (!pdValue) return E_POINTER;
    std::lock_guard<std::mutex> o(offsetLock_);
    // A negative initial offset marks "no offset yet": it starts at -1, while accepted offsets
    // begin at 0.
    if (initialOffset_ < 0) return S_FALSE;
    *pdValue = offsetValue_;
    return S_OK;
}

STDMETHODIMP CConnectionGroup::GetCurrentValue(double* pdValue) {
    if (!pdValue) return E_POINTER;
    bool offset;
    {
        Guard g(lock_);
        offset = offsetMode_;
    }
    return offset ? GetOffsetValue(pdValue) : GetValue(pdValue);
}

STDMETHODIMP CConnectionGroup::GetAutomationValueAt(LONGLONG* prt, double* pdValue) {
    if (!prt || !pdValue) return E_POINTER;
    Guard g(lock_);
    return EnvelopeValueAt(envelope_.Get(), prt, pdValue);
}

// In: *prt is the time asked for. Out: the time the envelope answered with. On a failure or
// kNoEnvelope both outputs stay untouched, which is why the call works on copies. kNoEnvelope is a
// success code, so SUCCEEDED alone does not tell a caller that there is a value.
HRESULT CConnectionGroup::EnvelopeValueAt(IParamConnectionEnvelope* envelope, LONGLONG* prt, double* pdValue) {
    if (!envelope) return kNoEnvelope;
    LONGLONG t = *prt;
    double v = 0.0;
    const HRESULT hr = envelope->GetValueAt(&t, &v);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) {
        // A negative time with S_OK is not a usable point: an answer of t = -1 becomes kNever, 0.0
        // and S_FALSE.
        if (t >= 0) {
            *prt = t;
            *pdValue = v;
            return S_OK;
        }
        *prt = kNever;
        *pdValue = 0.0;
        return S_FALSE;
    }
    if (hr == S_FALSE) {
        if (t < kNever) {
            *prt = t;
            *pdValue = v;
        } else {
            *prt = kNever;
            *pdValue = 0.0;
        }
        return S_FALSE;
    }
    return kNoEnvelope;
}

// Chooses between the envelope and the last notified value, the earlier tests taking precedence.
// This is not a pure read: the loop case may move valueState_ from 2 to 3. The group lock is held
// throughout and taken again by the methods called here, so it has to be re-entrant.
STDMETHODIMP CConnectionGroup::GetValueAt(LONGLONG rt, double* pdValue) {
    if (!pdValue) return E_POINTER;
    Guard g(lock_);
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = OwnerDoc(doc);
    if (FAILED(hr)) return hr;
    AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
    hr = doc->GetAutomationMode(&mode);
    if (FAILED(hr)) return hr;
    if (mode == AUTOMATION_MODE_LIVE || !envelopeActive_) return LiveValue(pdValue);
    // While recording, the envelope is not consulted: the punch value holds until a notification
    // sets state 2, then the notified value does.
    if (recordingCount_ > 0) {
        *pdValue = valueState_ == 2 ? lastValue_ : punchValue_;
        return S_OK;
    }
    double v = 0.0;
    // Time has jumped back behind the last notification. With a notification at 900 and rt = 100,
    // an envelope answer at t = 500 lies after rt, so the envelope's value at 100 is used. An
    // answer at t = 50 lies before rt, and the notified value stays.
    if (loopFlag_ && rt < lastValueTime_ && valueState_ == 2) {
        LONGLONG t = lastValueTime_;
        hr = GetAutomationValueAt(&t, &v);
        if (FAILED(hr)) return hr;
        if (hr == S_OK && t >= rt) {
            LONGLONG at = rt;
            hr = GetAutomationValueAt(&at, &v);
            if (FAILED(hr)) return hr;
            *pdValue = v;
            // Leaving state 2 retires the notified value, so later calls follow the envelope until
            // the next notification.
            valueState_ = 3;
            return S_OK;
        }
        *pdValue = lastValue_;
        return S_OK;
    }
    if (rt == lastValueTime_ && valueState_ == 2) {
        *pdValue = lastValue_;
        return S_OK;
    }
    LONGLONG t = rt;
    hr = GetAutomationValueAt(&t, &v);
    if (FAILED(hr)) return hr;
    // The answer lies at t, and a notification made at or after it is newer. For t = 400, one made
    // at 600 wins, while one made at 300 yields to the envelope.
    if (hr == S_OK) {
        *pdValue = (valueState_ == 2 && lastValueTime_ >= t) ? lastValue_ : v;
        return S_OK;
    }
    // Here the test is reversed: for t = 400 a notification made at 300 wins. With t = kNever any
    // notified value in state 2 wins.
    if (hr == S_FALSE) {
        *pdValue = (valueState_ == 2 && lastValueTime_ <= t) ? lastValue_ : v;
        return S_OK;
    }
    return LiveValue(pdValue);
}

// Works out the value to show after time moves from prev to now and notifies the members of it.
// The notify lock is held from start to end, so no other thread's fan-out comes between leaving
// offset mode and returning to it.
STDMETHODIMP CConnectionGroup::SetNow(LONGLONG prev, LONGLONG now) {
    Guard n(notifyLock_);
    bool wasOffset;
    {
        Guard g(lock_);
        wasOffset = offsetMode_;
    }
    // In offset mode Notify would store the value as the offset, so the mode is left for the
    // duration and requested again at the end, even after a failure.
    if (wasOffset) SetNotifyMode(FALSE);
    double value = 0.0;
    HRESULT hr = S_OK;
    {
        Guard g(lock_);
        double v = 0.0, w = 0.0;
        // Moving forward, the envelope's value counts only if its answer lies within the move. For
        // prev = 100 and now = 300, t = 200 gives w, while t = 50 keeps v, the value already valid
        // at prev.
        if (prev <= now) {
            hr = GetValueAt(prev, &v);
            if (hr == S_OK) {
                LONGLONG t = now;
                hr = GetAutomationValueAt(&t, &w);
                if (SUCCEEDED(hr)) {
                    if (hr == kNoEnvelope || !envelopeActive_)
                        value = v;
                    else if (hr == S_FALSE)
                        value = w;
                    else
                        value = (prev != now && t >= prev && t <= now) ? w : v;
                    // hr may still be S_FALSE or kNoEnvelope here, and the notification below is
                    // sent only on S_OK.
                    hr = S_OK;
                }
            }
        } else {
            // GetValueAt may change the state to 3 in its loop case. This query is only about the
            // old position, so the state is put back.
            const int saved = valueState_;
            hr = GetValueAt(prev, &v);
            valueState_ = saved;
            if (hr == S_OK) {
                LONGLONG t = now;
                hr = GetAutomationValueAt(&t, &w);
                if (SUCCEEDED(hr)) {
                    if (hr == kNoEnvelope || !envelopeActive_) {
                        value = v;
                        hr = S_OK;
                    } else if (hr == S_FALSE) {
                        value = w;
                        hr = S_OK;
                    } else {
                        // Moving back, the envelope is asked at the old position. For prev = 900
                        // and now = 200, an answer at t2 = 500 means a point was crossed and w is
                        // taken; t2 = 100 means none was, and v stays.
                        LONGLONG t2 = prev;
                        double x = 0.0;
                        hr = GetAutomationValueAt(&t2, &x);
                        if (SUCCEEDED(hr)) {
                            value = t2 >= now ? w : v;
                            hr = S_OK;
                        }
                    }
                }
            }
        }
    }
    // The time position sentinel names no member, so all are told, and it keeps the gang out. That
    // matters because the notify lock is still held here: the unlock inside Notify gives back only
    // its own level.
    if (hr == S_OK) hr = Notify(reinterpret_cast<IParamConnection*>(kFromTimePosition), value, FALSE);
    if (wasOffset) SetNotifyMode(TRUE);
    return hr;
}

STDMETHODIMP CConnectionGroup::IsGroupEnabled() {
    Guard g(lock_);
    return enabled_ ? S_OK : S_FALSE;
}

// The flag is changed first, then the gang is left, then the members are told. If a member fails,
// those told before it are told FALSE and the group ends up disabled.
STDMETHODIMP CConnectionGroup::EnableGroup(int32_t bEnabled) {
    const bool enable = bEnabled != 0;
    std::unique_lock<Lock> n(notifyLock_);
    ComPtr<IParamGang> gang;
    {
        Guard g(lock_);
        if (enabled_ == enable) return S_OK;
        enabled_ = enable;
        dirty_ = true;
        gang = gang_;
    }
    // Leaving the gang tells its other members, under their own notify locks.
    if (!enable && gang) {
        n.unlock();
        gang->Unadvise(this);
        n.lock();
    }
    const auto members = SnapshotMembers();
    for (size_t i = 0; i < members.size(); ++i) {
        if (FAILED(members[i].conn->OnEnableGroup(bEnabled))) {
            for (size_t j = 0; j < i; ++j) members[j].conn->OnEnableGroup(FALSE);
            Guard g(lock_);
            enabled_ = false;
            return E_FAIL;
        }
    }
    // Notify may call the gang, so this level of the lock must be given up first.
    n.unlock();
    if (enable) {
        double value = 0.0;
        if (FAILED(GetCurrentValue(&value))) return S_OK;
        // Forced, because the value just read is usually the stored one and would otherwise be
        // dropped as unchanged.
        Notify(nullptr, value, TRUE);
    }
    return S_OK;
}

// The caller holds the group lock. In offset mode the state and the last value stay as they are,
// and the first offset also becomes the initial one.
void CConnectionGroup::StoreNotified(double dValue) {
    if (offsetMode_) {
        std::lock_guard<std::mutex> o(offsetLock_);
        offsetValue_ = dValue;
        if (initialOffset_ < 0) initialOffset_ = dValue;
    } else {
        valueState_ = 2;
        lastValue_ = dValue;
    }
}

// Stores the value, then tells the members other than the source, then the gang. S_FALSE from a
// disabled group means the value was kept but sent to nobody.
STDMETHODIMP CConnectionGroup::Notify(IParamConnection* pConn, double dValue, int32_t bForceNotify) {
    ComPtr<ITimeConvert> ts;
    HRESULT hr = TimeServer(ts);
    if (FAILED(hr)) return hr;

    // pConn may be a sentinel, so it is compared as a number and not called through.
    const auto raw = reinterpret_cast<uintptr_t>(pConn);
    const bool fromGangOrTime = raw == kFromGang || raw == kFromTimePosition;
    GUID source = GUID_NULL;
    if (FAILED(SourceId(pConn, &source))) return E_FAIL;

    std::unique_lock<Lock> n(notifyLock_);
    ArmTimeoutPunch(pConn);
    if ((hr = RefuseWhileRendering()) != S_OK) return hr;
    std::vector<Member> targets;
    ComPtr<IParamGang> gang;
    bool punch;
    LONGLONG time;
    {
        Guard g(lock_);
        LONGLONG now = 0;
        if (!enabled_) {
            if (FAILED(hr = ts->GetMidiRefTime(&now))) return hr;
            valueState_ = 2;
            lastValueTime_ = now;
            if (offsetMode_) {
                std::lock_guard<std::mutex> o(offsetLock_);
                offsetValue_ = dValue;
            } else {
                lastValue_ = dValue;
            }
            dirty_ = true;
            return S_FALSE;
        }
        double previous;
        if (offsetMode_) {
            std::lock_guard<std::mutex> o(offsetLock_);
            previous = offsetValue_;
        } else {
            if (FAILED(hr = ts->GetMidiRefTime(&now))) return hr;
            lastValueTime_ = now;
            previous = lastValue_;
        }
        // Must be decided before StoreNotified, which sets state 2 and overwrites the value
        // compared with. A repeated 0.5 in state 2 is not sent, though its time is updated; after
        // Reset (state 1) the same 0.5 goes out.
        const bool send = !(valueState_ == 2 && dValue == previous && !bForceNotify);
        StoreNotified(dValue);
        dirty_ = true;
        if (!send) return S_OK;
        // A null source, from no connection or a sentinel, excludes nobody.
        for (const auto& [id, conn] : members_)
            if (id != source || IsNullGuid(source)) targets.push_back({id, conn});
        // Outside a recording each member gets the value inside its own punch in and out at one
        // and the same time.
        punch = recordingCount_ == 0 && !offsetMode_;
        time = lastValueTime_;
        // A value that came from the gang must not go back to it, or the members would keep
        // passing it round.
        if (!fromGangOrTime) gang = gang_;
    }
    for (const auto& m : targets) {
        if (punch) m.conn->OnPunchIn(time, PUNCH_NOW);
        m.conn->OnNotify(dValue);
        if (punch) m.conn->OnPunchOut(time, PUNCH_NOW);
    }
    // The gang calls its other members, which take their own notify locks: never under ours.
    n.unlock();
    if (gang) {
        ComPtr<IParamGangInternal> internal;
        if (SUCCEEDED(gang->QueryInterface(IID_IParamGangInternal, reinterpret_cast<void**>(&internal))))
            internal->OnMemberNotify(this, dValue);
    }
    return S_OK;
}

STDMETHODIMP CConnectionGroup::NotifyEx(IParamConnection* pConn, double dEnvelopeValue, double dValueOffset) {
    bool offset;
    {
        Guard g(lock_);
        lastValue_ = dEnvelopeValue;
        {
            std::lock_guard<std::mutex> o(offsetLock_);
            offsetValue_ = dValueOffset;
        }
        offset = offsetMode_;
    }
    // Both values are already stored, so an unforced notification could find no difference and
    // stop.
    return Notify(pConn, offset ? dValueOffset : dEnvelopeValue, TRUE);
}

// Leaves the last value in place but ends its precedence: in state 1 LiveValue falls back to the
// neutral value. The connection that asked is not called.
STDMETHODIMP CConnectionGroup::Reset(IParamConnection* pConn) {
    GUID source = GUID_NULL;
    if (FAILED(SourceId(pConn, &source))) return E_FAIL;
    Guard n(notifyLock_);
    {
        Guard g(lock_);
        if (!enabled_) return S_FALSE;
        if (valueState_ != 1) {
            valueState_ = 1;
            dirty_ = true;
        }
    }
    for (const auto& m : SnapshotMembers(IsNullGuid(source) ? nullptr : &source)) m.conn->OnReset();
    return S_OK;
}

STDMETHODIMP CConnectionGroup::SetNotifyMode(int32_t bIsOffsetMode) {
    const bool want = bIsOffsetMode != 0;
    Guard n(notifyLock_);
    bool mode;
    {
        Guard g(lock_);
        if (recordEnabled_ && want) return S_FALSE;
        if (offsetMode_ != want) {
            // The owner's count moves only on a real change, so repeated calls do not upset it.
            // The members below are told of the mode either way.
            if (owner_) owner_->ChangeOffsetModeCount(want ? 1 : -1);
            offsetMode_ = want;
            dirty_ = true;
        }
        mode = offsetMode_;
    }
    for (const auto& m : SnapshotMembers()) m.conn->OnModeChange(mode);
    return S_OK;
}

STDMETHODIMP CConnectionGroup::GetNotifyMode(int32_t* pbIsOffsetMode) {
    if (!pbIsOffsetMode) return E_POINTER;
    Guard g(lock_);
    *pbIsOffsetMode = offsetMode_ ? 1 : 0;
    return S_OK;
}

// The initial offset can be set once; after that S_FALSE is returned and nothing changes.
STDMETHODIMP CConnectionGroup::SetInitialOffset(double dValue) {
    if (dValue < 0.0 || dValue > 1.0) return E_INVALIDARG;  // NaN passes, as both tests fail
    bool send = false;
    {
        Guard g(lock_);
        std::lock_guard<std::mutex> o(offsetLock_);
        if (initialOffset_ >= 0) return S_FALSE;
        if (dValue != initialOffset_) {
            initialOffset_ = dValue;
            // In offset mode offsetValue_ is left for Notify to write, so that it can still see
            // the difference from the old value.
            if (offsetMode_)
                send = true;
            else
                offsetValue_ = dValue;
            dirty_ = true;
        }
    }
    // Sent only after both locks are left: Notify takes offsetLock_ itself, and a std::mutex must
    // not be locked twice by one thread.
    if (send) Notify(nullptr, dValue, FALSE);
    return S_OK;
}

STDMETHODIMP CConnectionGroup::GetMappedMin(double* pdValue) { return ReadLocked(pdValue, mappedMin_); }
STDMETHODIMP CConnectionGroup::GetMappedMax(double* pdValue) { return ReadLocked(pdValue, mappedMax_); }

HRESULT CConnectionGroup::SetMapped(double& field, double value) {
    // Written as a negated range test so that NaN is refused too.
    if (!(value >= 0.0 && value <= 1.0)) return E_INVALIDARG;
    Guard g(lock_);
    field = value;
    dirty_ = true;
    return S_OK;
}

STDMETHODIMP CConnectionGroup::SetMappedMin(double dValue) { return SetMapped(mappedMin_, dValue); }
STDMETHODIMP CConnectionGroup::SetMappedMax(double dValue) { return SetMapped(mappedMax_, dValue); }

STDMETHODIMP CConnectionGroup::GetValueState(ParamGroupValueState* pState) {
    if (!pState) return E_POINTER;
    Guard g(lock_);
    // Without an envelope there is no earlier enabling to report, so the present one stands in for
    // it.
    const bool before = envelope_ ? enabledBeforeEnvelope_ : enabled_;
    *pState = {valueState_, lastValue_, lastValueTime_, enabled_ ? 1 : 0, before ? 1 : 0};
    return S_OK;
}

STDMETHODIMP CConnectionGroup::SetValueState(const ParamGroupValueState* pState) {
    if (!pState) return E_POINTER;
    // The members hear of the enabling first; the value then is the kept one, whatever it sent.
    if ((pState->enabled != 0) != (IsGroupEnabled() == S_OK)) EnableGroup(pState->enabled);
    // The state is put back without telling the members of the value.
    Guard g(lock_);
    valueState_ = pState->state;
    lastValue_ = pState->value;
    lastValueTime_ = pState->time;
    dirty_ = true;
    return S_OK;
}

STDMETHODIMP CConnectionGroup::HasEnvelope() {
    Guard g(lock_);
    return envelope_ ? S_OK : S_FALSE;
}

}  // namespace fwauto
