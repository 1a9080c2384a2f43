/*
 * Puts the frames recorded during a restore back into their stacking order, and lets one document
 * template create frames and views of changing classes.
 */
#include "ui/framework/views/BaseDocument.h"

#include "platform/mfc/MdiFrame.h"
#include "platform/user/Window.h"

IMPLEMENT_DYNAMIC(CBaseDocTemplate, CMultiDocTemplate)

void CBaseDocument::RestackRestoredFrames(CMDIFrameWnd* main) {
    if (m_restoredFrames.empty()) return;
    // Each call puts its frame above the one before, so the last in the list ends on top. Null
    // entries and frames without a window are passed over.
    for (CMDIChildWnd* f : m_restoredFrames)
        if (f && f->m_hWnd) ::SetWindowPos(f->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CMDIChildWnd* last = m_restoredFrames.back();
    if (main && last && last->m_hWnd && main->MDIGetActive() != last) main->MDIActivate(last);
    m_restoredFrames.clear();
}

CBaseDocTemplate::CBaseDocTemplate(UINT resourceId, CRuntimeClass* docClass, CRuntimeClass* frameClass,
                                   CRuntimeClass* viewClass)
    : CMultiDocTemplate(resourceId, docClass, frameClass, viewClass) {}

void CBaseDocTemplate::SwapFrameAndViewClass(CRuntimeClass* frameClass, CRuntimeClass* viewClass,
                                             CRuntimeClass** oldFrame, CRuntimeClass** oldView) {
    // The old classes are handed out before the fields change, so a second call can put them back.
    if (oldFrame) *oldFrame = m_pFrameClass;
    if (oldView) *oldView = m_pViewClass;
    m_pFrameClass = frameClass;
    m_pViewClass = viewClass;
}
