// The value state of a parameter's group (its last value and whether it holds one), kept before an
// envelope drives the group, so that undoing that step gives the group back as it found it.
#pragma once

#include "foundation/AutomationTypeLib.h"
#include "model/engine/AutomationFwd.h"

class CStream;

class CEnvelopeGroupValue {
public:
    // The state of the group the stream's envelope is in now; nothing is kept when it is in none.
    // beforeJoining: with the enabling the group had before the envelope joined it, which the
    // joining switched on.
    void Keep(CStream* stream, bool beforeJoining);
    // The kept state into group, which the caller took while the envelope was still in it.
    void Restore(IParamConnectionGroup* group) const;

private:
    bool m_kept = false;
    fwauto::ParamGroupValueState m_state{};
};
