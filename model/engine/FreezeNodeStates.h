// The two state objects of an engine track's graph node that a track freeze sets aside and
// gives back, as the model's freeze record reaches them. The audio graph implements it; without
// it the absent object answers E_NOTIMPL and the record leaves its node states as they are.
#pragma once

#include "foundation/DebugLog.h"
#include "platform/win/Types.h"

struct IAudioProcessor;

struct IFreezeNodeStates {
    // The reading of state object which (0 or 1) of node; S_FALSE when the node has none.
    virtual HRESULT ReadNodeState(IAudioProcessor* node, LONG which, double* reading) = 0;
    // Sets the object so that it reads 0 or less exactly when atOrBelowZero.
    virtual HRESULT WriteNodeState(IAudioProcessor* node, LONG which, BOOL atOrBelowZero) = 0;

protected:
    ~IFreezeNodeStates() = default;
};

class CAbsentFreezeNodeStates final : public IFreezeNodeStates {
public:
    HRESULT ReadNodeState(IAudioProcessor*, LONG, double*) override { return Absent(); }
    HRESULT WriteNodeState(IAudioProcessor*, LONG, BOOL) override { return Absent(); }

private:
    HRESULT Absent() {
        if (!__atomic_exchange_n(&m_logged, 1, __ATOMIC_ACQ_REL))
            LogClientPrintf(g_audioEngineLog.GetClient(), 1, "%hs", "freeze node states absent: no audio graph");
        return E_NOTIMPL;
    }
    int m_logged = 0;
};
