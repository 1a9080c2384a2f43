// The application's wait cursor for as long as a scope runs, also when it throws.
#pragma once

#include "platform/mfc/CmdTarget.h"

class CWaitCursorScope {
public:
    CWaitCursorScope() { m_target.BeginWaitCursor(); }
    ~CWaitCursorScope() { m_target.EndWaitCursor(); }
    CWaitCursorScope(const CWaitCursorScope&) = delete;
    CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

private:
    CCmdTarget m_target;
};
