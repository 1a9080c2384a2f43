// The face through which an envelope parameter connection reports to the stream that owns it.
#pragma once

#include "platform/com/Unknown.h"

#include "model/engine/AutomationFwd.h"

// What an envelope connection reports to its owning stream.
struct CPCEDescendent {
    STDMETHOD(OnAdvise)(IParamConnection* member) PURE;
    STDMETHOD(OnUnadvise)(IParamConnection* member) PURE;
    STDMETHOD(OnNotify)(double value) PURE;
    STDMETHOD(OnReset)() PURE;
    STDMETHOD(OnAddEnvelope)(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) PURE;
    STDMETHOD(OnFlushEnvelope)(LONGLONG start, LONGLONG end) PURE;
    STDMETHOD(GetValueAt)(LONGLONG* refTime, double* value) PURE;
    STDMETHOD(Reserved)() PURE;
    STDMETHOD(GetEnvelope)(LONGLONG start, LONGLONG end, DWORD* count, _MP_ENVELOPE_SEGMENT** segments, DWORD kept) PURE;
    STDMETHOD(OnEnableGroup)(BOOL enabled) PURE;
    STDMETHOD(OnEnableRecord)(BOOL enabled) PURE;
    STDMETHOD(OnInitRecord)() PURE;
    STDMETHOD(OnPunchIn)(LONGLONG start, PUNCH_TYPE punchType) PURE;
    STDMETHOD(OnPunchOut)(LONGLONG end, PUNCH_TYPE punchType) PURE;
    STDMETHOD(OnEndRecord)() PURE;
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup* group, IParamGang* gang) PURE;
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup* group, IParamGang* gang) PURE;
    // The connection's parameter or container changed (it was unlocked after an edit).
    virtual void OnAttributesChanged() {}

protected:
    ~CPCEDescendent() = default;
};
