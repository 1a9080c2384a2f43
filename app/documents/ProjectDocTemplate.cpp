/*
 * Draws one line of text, the document's title with a track count for project documents, and
 * repaints the whole view on every update. The template's constructor ties document, frame and
 * view classes together for MFC to create at run time.
 */
#include "app/documents/ProjectDocTemplate.h"

#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "platform/mfc/Dc.h"
#include "platform/gdi/Gdi.h"

IMPLEMENT_DYNCREATE(CProjectView, CView)
IMPLEMENT_DYNAMIC(CProjectDocTemplate, CBaseDocTemplate)

void CProjectView::OnDraw(CDC* pDC) {
    CDocument* doc = GetDocument();
    if (!doc || !pDC) return;
    CString line = doc->GetTitle();
    // The cast below is valid only for this class; other documents show their title alone.
    if (doc->IsKindOf(RUNTIME_CLASS(CFenwirthDoc))) {
        CSeq* seq = static_cast<CFenwirthDoc*>(doc)->GetSeq();
        CString tracks;
        tracks.Format(u" (%d tracks)", seq ? static_cast<int>(seq->GetTrackCount(FALSE)) : 0);
        line += tracks;
    }
    pDC->TextOut(4, 4, line);
}

void CProjectView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(); }

CProjectDocTemplate::CProjectDocTemplate()
    : CBaseDocTemplate(kResourceId, RUNTIME_CLASS(CFenwirthMFCDoc), RUNTIME_CLASS(CMDIChildWnd),
                       RUNTIME_CLASS(CProjectView)) {}
