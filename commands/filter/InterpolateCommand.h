// Interpolate: every selected event that passes event filter slot 1 has its values mapped from
// slot 1's ranges onto slot 2's (velocities 0..127 onto 64..127, say). The document's dialog sets
// the two slots before Do; undo and redo are swaps of the undo record.
#pragma once

#include "commands/FenwCommand.h"
#include "commands/selection/SelectionCallbacks.h"

class CMeterMap;

enum : UINT { kCmdInterpolate = 32867, kCmdSelectByFilter = 32846 };

class CCmdInterpolate final : public CFenwCommand, IForEachEvent {
public:
    UINT GetCommandId() override { return kCmdInterpolate; }
    CString GetMacroName() override { return u"EditInterpolate"; }

protected:
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    const CMeterMap* m_meters = nullptr;
};
