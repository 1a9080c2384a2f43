#include "seqengine/ProjectLoop.h"

#include "model/Seq.h"

BOOL GetProjectLoopInForce(CSeq* project, LONGLONG* startFixed, LONGLONG* endFixed) {
    // Read on the play thread while the editing thread may change the loop: the published one, whole.
    LONGLONG from = 0, to = 0;
    if (!project || !project->m_loop.ReadPublishedLoop(&from, &to) || to <= from) return FALSE;
    if (startFixed) *startFixed = from;
    if (endFixed) *endFixed = to;
    return TRUE;
}
