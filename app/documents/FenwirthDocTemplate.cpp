/*
 * Opens project documents and keeps the switch that limits the program to one project at a time.
 * The switch is read from the registry when the template is constructed, and OpenDocumentFile
 * consults it twice: before the load, to close what is open, and after it, to drop an unused
 * untitled project. The mode and its suspended state are shared by the whole program, not held per
 * template.
 */
#include "app/documents/FenwirthDocTemplate.h"

#include "app/AppRegKey.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "platform/mfc/WinApp.h"
#include "platform/com/Guid.h"
#include "platform/mfc/File.h"
#include "model/Seq.h"
#include "platform/mfc/Dc.h"
#include "platform/gdi/Gdi.h"

IMPLEMENT_DYNAMIC(CFenwirthDocTemplate, CBaseDocTemplate)

namespace {
BOOL g_singleDocMode = FALSE;
BOOL g_singleDocSuspended = FALSE;
// Holds the user's mode while suspended and has no meaning at other times.
BOOL g_singleDocSaved = FALSE;
CFenwirthDocTemplate* g_projectTemplate = nullptr;
}  // namespace

CFenwirthDocTemplate* GetProjectDocTemplate() { return g_projectTemplate; }

CFenwirthDocTemplate::CFenwirthDocTemplate()
    : CBaseDocTemplate(kResourceId, RUNTIME_CLASS(CFenwirthMFCDoc), RUNTIME_CLASS(CTrackViewFrame),
                       RUNTIME_CLASS(CTrackView)) {
    CAppRegKey key(nullptr, FALSE);
    // The present value is the fallback, so a missing entry changes nothing.
    g_singleDocMode = key.ReadDWord(u"SingleDocMode", static_cast<DWORD>(g_singleDocMode)) ? TRUE : FALSE;
    if (!g_projectTemplate) g_projectTemplate = this;
}

CFenwirthDocTemplate::~CFenwirthDocTemplate() {
    // A later template never replaced the first, so its end must not clear the pointer.
    if (g_projectTemplate == this) g_projectTemplate = nullptr;
}

BOOL CFenwirthDocTemplate::GetSingleDocMode() { return g_singleDocMode; }

void CFenwirthDocTemplate::SetSingleDocMode(BOOL mode) {
    g_singleDocMode = mode ? TRUE : FALSE;
    CAppRegKey key(nullptr, TRUE);
    key.WriteDWord(u"SingleDocMode", static_cast<DWORD>(g_singleDocMode));
}

void CFenwirthDocTemplate::SuspendSingleDocMode(BOOL suspend) {
    // The flag makes repeated calls harmless: a second suspend would otherwise save the FALSE set
    // by the first and lose the user's mode.
    if (suspend && !g_singleDocSuspended) {
        g_singleDocSaved = g_singleDocMode;
        g_singleDocSuspended = TRUE;
        g_singleDocMode = FALSE;
    } else if (!suspend && g_singleDocSuspended) {
        g_singleDocSuspended = FALSE;
        g_singleDocMode = g_singleDocSaved;
    }
}

// pos moves on even when null is returned for another kind of document, so loops should test pos,
// not the result.
CFenwirthMFCDoc* CFenwirthDocTemplate::GetNextProjectDoc(POSITION& pos) const {
    CDocument* d = GetNextDoc(pos);
    return d && d->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc)) ? static_cast<CFenwirthMFCDoc*>(d) : nullptr;
}

CDocument* CFenwirthDocTemplate::OpenDocumentFile(LPCWSTR path, BOOL makeVisible) {
    if (g_singleDocMode) {
        // Recording is not part of this program yet, so nothing records while this runs.
        for (;;) {
            // Starts from the front each time, since closing a document takes it off the list.
            POSITION pos = GetFirstDocPosition();
            CDocument* first = pos ? GetNextDoc(pos) : nullptr;
            if (!first) break;
            // A refusal cancels the opening, but projects closed earlier in the loop stay closed.
            if (!first->SaveModified()) return nullptr;
            first->OnCloseDocument();
        }
    }
    // The document and its windows make identifiers around its load too (its first empty project,
    // the strips' connections): from the file's bytes, as the load's own.
    CFile file;
    const BOOL readable = path && *path && file.Open(path, CFile::modeRead | CFile::shareDenyNone);
    const unsigned long long seed = ProjectIdSeed("document", readable ? &file : nullptr, 0);
    // Closed before the base class opens the same path for the real load.
    if (readable) file.Close();
    CGuidSeedScope ids(seed);
    CDocument* doc = CBaseDocTemplate::OpenDocumentFile(path, makeVisible);
    if (!doc) return nullptr;
    if (doc->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc))) {
        CWnd* main = AfxGetMainWnd();
        static_cast<CFenwirthMFCDoc*>(doc)->RestackRestoredFrames(
            main && main->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd)) ? static_cast<CMDIFrameWnd*>(main) : nullptr);
    }
    if (!g_singleDocMode) {
        POSITION pos = GetFirstDocPosition();
        CDocument* first = pos ? GetNextDoc(pos) : nullptr;
        // Only the first document is looked at, and it goes only if it is unchanged and has no
        // path. The comparison with doc protects a new project that is the only one.
        if (first && first != doc && !first->IsModified() && first->GetPathName().IsEmpty()) first->OnCloseDocument();
    }
    return doc;
}
