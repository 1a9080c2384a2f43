/*
 * Creates documents together with their frames and views, and keeps a list of the open documents
 * that path matching, saving and closing all work through. OpenDocumentFile is the main path: it
 * gets a document and frame, fills the document through OnNewDocument or OnOpenDocument, and only
 * then runs the frame's initial update. The list and each document's m_pDocTemplate point at each
 * other, so AddDocument and RemoveDocument change both sides. The multi-document template creates
 * a new pair for each call, while the single-document one creates a pair only when its list is
 * empty.
 */
#include "platform/mfc/DocTemplate.h"

#include <string>

#include "platform/mfc/Document.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Path.h"
#include "platform/win/Text.h"

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                           CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass) {
    m_strDocStrings.LoadString(nIDResource);
}

CDocTemplate::~CDocTemplate() {
    // Documents can outlive the template, so their back pointers are cleared rather than left
    // dangling.
    for (CDocument* d : m_docList) d->m_pDocTemplate = nullptr;
}

// Skips one newline per index, then takes the text up to the next newline or the end. With
// "App\nNote\nNew", index 1 starts at 4 and gives "Note". FALSE means the string has too few
// parts; a part that is present but empty gives TRUE, so callers test IsEmpty as well.
BOOL CDocTemplate::GetDocString(CString& out, DocStringIndex index) const {
    out.Empty();
    int start = 0;
    for (int i = 0; i < index; ++i) {
        int nl = m_strDocStrings.Find(u'\n', start);
        if (nl < 0) return FALSE;
        start = nl + 1;
    }
    if (start > m_strDocStrings.GetLength()) return FALSE;
    int nl = m_strDocStrings.Find(u'\n', start);
    out = nl < 0 ? m_strDocStrings.Mid(start) : m_strDocStrings.Mid(start, nl - start);
    return TRUE;
}

void CDocTemplate::AddDocument(CDocument* pDoc) {
    m_docList.push_back(pDoc);
    pDoc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* pDoc) {
    for (auto it = m_docList.begin(); it != m_docList.end(); ++it)
        if (*it == pDoc) {
            m_docList.erase(it);
            pDoc->m_pDocTemplate = nullptr;
            return;
        }
}

// A POSITION here is the list index plus one, which leaves null free to mean the end.
POSITION CDocTemplate::FirstPos() const {
    return m_docList.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<INT_PTR>(1));
}

CDocument* CDocTemplate::NextDoc(POSITION& pos) const {
    size_t i = static_cast<size_t>(reinterpret_cast<INT_PTR>(pos));
    // A position past the end, as after documents were removed during a walk, ends the walk
    // instead of reading outside the list.
    if (i == 0 || i > m_docList.size()) {
        pos = nullptr;
        return nullptr;
    }
    pos = i < m_docList.size() ? reinterpret_cast<POSITION>(static_cast<INT_PTR>(i + 1)) : nullptr;
    return m_docList[i - 1];
}

CDocument* CDocTemplate::CreateNewDocument() {
    if (!m_pDocClass) return nullptr;
    CObject* obj = m_pDocClass->CreateObject();
    if (!obj) return nullptr;
    if (!obj->IsKindOf(RUNTIME_CLASS(CDocument))) {
        delete obj;
        return nullptr;
    }
    auto* doc = static_cast<CDocument*>(obj);
    // AddDocument is virtual, so a derived template's own limits apply here too.
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) {
    if (!m_pFrameClass) return nullptr;
    // The context carries the document and view class through LoadFrame, so that the view can be
    // made while the frame is being created.
    CCreateContext context;
    context.m_pCurrentFrame = pOther;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    CObject* obj = m_pFrameClass->CreateObject();
    if (!obj) return nullptr;
    if (!obj->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
        delete obj;
        return nullptr;
    }
    auto* frame = static_cast<CFrameWnd*>(obj);
    // A frame that fails to be made deletes itself.
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) return nullptr;
    return frame;
}

CFrameWnd* CDocTemplate::CreateDocumentAndFrame(CDocument*& doc) {
    doc = CreateNewDocument();
    if (!doc) return nullptr;
    BOOL autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = FALSE;  // a failed frame must not take the document with it
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    // The flag is put back on both paths; after a failure the document is still alive here and is
    // deleted explicitly below.
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        delete doc;
        doc = nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
    pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

// An open document wins over any extension test, and both comparisons ignore case. With the filter
// "*.txt;.doc", the path "a.DOC" fails against ".txt", matches ".doc" and gives yesAttemptNative.
// A path that matches nothing is still accepted, as yesAttemptForeign; only a null path gives
// noAttempt.
CDocTemplate::Confidence CDocTemplate::MatchDocType(LPCWSTR path, CDocument*& match) {
    match = nullptr;
    if (!path) return noAttempt;
    for (CDocument* d : m_docList)
        if (lstrcmpiW(d->GetPathName().GetString(), path) == 0) {
            match = d;
            return yesAlreadyOpen;
        }
    CString ext;
    if (GetDocString(ext, filterExt) && !ext.IsEmpty()) {
        // The filter may list several extensions separated by ';'.
        LPCWSTR dot = PathFindExtensionW(path);
        std::u16string all(ext.GetString());
        size_t start = 0;
        while (start <= all.size()) {
            size_t end = all.find(u';', start);
            std::u16string one = all.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
            if (!one.empty() && one[0] == u'*') one.erase(0, 1);
            // For a path without an extension, dot points at the terminating null, which no
            // non-empty entry can equal.
            if (!one.empty() && lstrcmpiW(one.c_str(), dot) == 0) return yesAttemptNative;
            if (end == std::u16string::npos) break;
            start = end + 1;
        }
    }
    return yesAttemptForeign;
}

BOOL CDocTemplate::SaveAllModified() {
    // Works on a copy because SaveModified is a call into the document and could change m_docList
    // during the loop.
    std::vector<CDocument*> docs = m_docList;
    for (CDocument* d : docs)
        if (!d->SaveModified()) return FALSE;
    return TRUE;
}

void CDocTemplate::CloseAllDocuments(BOOL) {
    while (!m_docList.empty()) {
        CDocument* d = m_docList.front();
        // Read before the call, since OnCloseDocument may delete the document. Afterwards d is
        // only compared as a pointer, unless the document is one that does not delete itself.
        BOOL autoDelete = d->m_bAutoDelete;
        d->OnCloseDocument();
        // A document that does not delete itself still leaves the list.
        if (!autoDelete && !m_docList.empty() && m_docList.front() == d) RemoveDocument(d);
    }
}

// ---- Many documents ----

CMultiDocTemplate::CMultiDocTemplate(UINT id, CRuntimeClass* doc, CRuntimeClass* frame, CRuntimeClass* view)
    : CDocTemplate(id, doc, frame, view) {}

void CMultiDocTemplate::RemoveDocument(CDocument* pDoc) { CDocTemplate::RemoveDocument(pDoc); }

void CMultiDocTemplate::SetDefaultTitle(CDocument* pDocument) {
    CString name;
    if (!GetDocString(name, docName) || name.IsEmpty()) name = u"Untitled";
    // Counted before use, so the first title for a doc name of "Note" is "Note1". The number is
    // spent even if OnNewDocument then fails.
    ++m_nUntitledCount;
    for (char c : std::to_string(m_nUntitledCount)) name += static_cast<WCHAR>(c);
    pDocument->SetTitle(name.GetString());
}

CDocument* CMultiDocTemplate::OpenDocumentFile(LPCWSTR path, BOOL bMakeVisible) {
    CDocument* doc = nullptr;
    CFrameWnd* frame = CreateDocumentAndFrame(doc);
    if (!frame) return nullptr;
    if (!path) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            frame->DestroyWindow();
            return nullptr;
        }
    } else {
        if (!doc->OnOpenDocument(path)) {
            frame->DestroyWindow();  // the document goes with its last view
            return nullptr;
        }
        // The path is set only after a successful load, so a document that failed to open never
        // takes the name.
        doc->SetPathName(path);
    }
    InitialUpdateFrame(frame, doc, bMakeVisible);
    return doc;
}

// ---- One document ----

CSingleDocTemplate::CSingleDocTemplate(UINT id, CRuntimeClass* doc, CRuntimeClass* frame, CRuntimeClass* view)
    : CDocTemplate(id, doc, frame, view) {}

void CSingleDocTemplate::AddDocument(CDocument* pDoc) {
    // A further document is ignored: it neither joins the list nor gets its m_pDocTemplate set
    // here.
    if (!m_docList.empty()) return;  // only one
    CDocTemplate::AddDocument(pDoc);
}

void CSingleDocTemplate::SetDefaultTitle(CDocument* pDocument) { pDocument->SetTitle(u"Untitled"); }

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCWSTR path, BOOL bMakeVisible) {
    CDocument* doc = m_docList.empty() ? nullptr : m_docList.front();
    CFrameWnd* frame = nullptr;
    BOOL created = FALSE;
    if (doc) {
        // Comes before anything is changed, so a refusal leaves the current document and its frame
        // as they were.
        if (!doc->SaveModified()) return nullptr;
        POSITION pos = doc->GetFirstViewPosition();
        CView* v = doc->GetNextView(pos);
        // The frame is reached through the first view; a document without views leaves it null,
        // and the initial update is then skipped.
        if (v) frame = static_cast<CFrameWnd*>(v->GetParentFrame());
    } else {
        frame = CreateDocumentAndFrame(doc);
        if (!frame) return nullptr;
        created = TRUE;
    }
    if (!path) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            if (created && frame) frame->DestroyWindow();
            return nullptr;
        }
    } else {
        // Kept from before the load, because a failed load may change the flag. Afterwards an
        // unmodified document is taken to have its old contents, and this value is restored; a
        // modified one is taken to have lost them and is started afresh.
        BOOL wasModified = doc->IsModified();
        if (!doc->OnOpenDocument(path)) {
            if (created && frame) {
                frame->DestroyWindow();
            } else if (!doc->IsModified()) {
                doc->SetModifiedFlag(wasModified);  // the old contents are untouched
            } else {
                // The old contents were emptied: what is left is a new document.
                SetDefaultTitle(doc);
                doc->OnNewDocument();
            }
            return nullptr;
        }
        doc->SetPathName(path);
    }
    CWinApp* app = AfxGetApp();
    // Only a newly made frame becomes the main window, and only when there is none yet. This is
    // done before the initial update so that code run by the update already finds it.
    if (app && created && frame && !app->m_pMainWnd) app->m_pMainWnd = frame;
    if (frame) InitialUpdateFrame(frame, doc, bMakeVisible);
    return doc;
}
