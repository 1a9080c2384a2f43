// What a command target's update handler answers for a menu command: TRUE or FALSE as it enabled
// the item, -1 when no handler answered.
#pragma once

#include "platform/mfc/CmdTarget.h"

namespace talvotest {

inline BOOL CommandEnabled(CCmdTarget& target, UINT id) {
    struct Probe : CCmdUI {
        BOOL enabled = -1;
        void Enable(BOOL on) override { enabled = on; }
    } probe;
    probe.m_nID = id;
    target.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &probe, nullptr);
    return probe.enabled;
}

}  // namespace talvotest
