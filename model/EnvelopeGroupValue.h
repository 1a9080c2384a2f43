// The value state of a parameter's group (its last value and whether it holds one), kept before an
// envelope drives the group, so that undoing that step gives the group back as it found it; and
// the return of a connection put back by a redo to the group it left, so that the group keeps
// the identity the project saves.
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
    // The kept state into group, which the caller took while the envelope was still in it; a kept
    // value is sent to the group's members too.
    void Restore(IParamConnectionGroup* group) const;

private:
    // The group's value state when it holds a value set by an edit or an envelope.
    static constexpr int32_t kHeldValue = 2;
    bool m_kept = false;
    fwauto::ParamGroupValueState m_state{};
};

// The connection, which has just joined a group made for it alone, goes back to left, the group it
// was in before, when that one waits empty (held by the caller since it left); the new group goes
// with its only member. Nothing changes otherwise, and a failed return leaves it in a group.
void ReturnToGroupLeft(IParamConnection* connection, IParamConnectionGroup* left);
