#include "seqengine/ProjectLoop.h"

#include "model/Seq.h"

BOOL GetProjectLoopInForce(CSeq* project, LONGLONG* startFixed, LONGLONG* endFixed) {
    if (!project || !project->m_loop.IsLoopInForce()) return FALSE;
    const LONGLONG from = project->m_loop.m_loopStart, to = project->m_loop.m_loopEnd;
    if (to <= from) return FALSE;
    if (startFixed) *startFixed = from;
    if (endFixed) *endFixed = to;
    return TRUE;
}
