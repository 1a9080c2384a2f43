/*
 * Saves a project's window layout into a bag of the project and restores it from that bag or from
 * a layout file. Both ways of loading keep one order: freeze drawing, keep the document alive,
 * close old views, read, lift the freeze, then post PostLoadFileMessage. LoadLayoutFile and
 * RunWindowLayoutsDialog share LayoutReadFile, while LoadProjectLayout goes through
 * ReadProjectLayout. The options come from the registry and decide which views close and what a
 * project layout may restore.
 */
#include "app/WindowLayouts.h"

#include <algorithm>

#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/View.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/BaseAppFrame.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ChildFrame.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ViewHosting.h"
#include "ui/framework/views/ViewOpening.h"
#include "ui/framework/views/WindowLayout.h"

namespace {

const WCHAR kLayoutsKey[] = u"Window Layouts";
const WCHAR kLayoutBag[] = u"WindowInstanceData";

BOOL LayoutOptionValue(HKEY key, LPCWSTR name) {
    // The size goes in as the buffer's capacity and comes back as the bytes stored. A DWORD 0
    // gives FALSE and a DWORD 5 gives TRUE; a string "0" also fits in four bytes, but its type
    // makes it count as missing, so it gives TRUE.
    DWORD value = 1, type = 0, size = sizeof value;
    if (!key || RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return TRUE;
    return value != 0;
}

// The document must not be null here; both callers have tested it by then.
LONG LayoutTrackCount(CBaseDocument* doc) {
    CSeq* seq = doc->GetSeq();
    return seq ? seq->GetTrackCount(FALSE) : 0;
}

// Freezes drawing of a window for a scope (a window another freeze holds stays as it is).
class LayoutDrawFreeze {
public:
    // Windows locks one window at a time and refuses a second. Remembering the result keeps the
    // destructor from lifting a lock that someone else holds.
    explicit LayoutDrawFreeze(HWND wnd) : m_locked(wnd && LockWindowUpdate(wnd)) {}
    ~LayoutDrawFreeze() {
        if (m_locked) LockWindowUpdate(nullptr);
    }
    // A copy would release the same lock a second time.
    LayoutDrawFreeze(const LayoutDrawFreeze&) = delete;
    LayoutDrawFreeze& operator=(const LayoutDrawFreeze&) = delete;

private:
    bool m_locked;
};

// Closing every view of a project must not close the project under the caller: the document is
// kept while a layout replaces its views.
class LayoutKeepDocument {
public:
    explicit LayoutKeepDocument(CBaseDocument* doc) : m_doc(doc ? doc->GetDocument() : nullptr) {
        if (m_doc) {
            // An MFC document with this flag set closes itself when its last view goes. The
            // previous value is remembered rather than assumed TRUE, so nested scopes restore
            // correctly.
            m_autoDelete = m_doc->m_bAutoDelete;
            m_doc->m_bAutoDelete = FALSE;
        }
    }
    ~LayoutKeepDocument() {
        // This only puts the flag back: a project left with no views after a failed read stays
        // open.
        if (m_doc) m_doc->m_bAutoDelete = m_autoDelete;
    }
    LayoutKeepDocument(const LayoutKeepDocument&) = delete;
    LayoutKeepDocument& operator=(const LayoutKeepDocument&) = delete;

private:
    CDocument* m_doc;
    BOOL m_autoDelete = TRUE;
};

void LayoutPostLoaded(HWND mainWnd) {
    // Posting lets the load return to its caller before the main window reacts.
    if (mainWnd && IsWindow(mainWnd)) PostMessageW(mainWnd, PostLoadFileMessage(), 0, 0);
}

}  // namespace

CWindowLayoutOptions LoadWindowLayoutOptions(HKEY appKey) {
    CWindowLayoutOptions options;
    HKEY key = nullptr;
    // Opened for reading, so a missing key is not created and the defaults of the structure stand.
    if (appKey && RegOpenKeyExW(appKey, kLayoutsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        options.loadFromProjects = LayoutOptionValue(key, u"LoadFromWrkFiles");
        options.closeOldOnLoad = LayoutOptionValue(key, u"OnLoadCloseOld");
        RegCloseKey(key);
    }
    return options;
}

BOOL SaveWindowLayoutOptions(HKEY appKey, const CWindowLayoutOptions& options) {
    HKEY key = nullptr;
    if (!appKey || RegCreateKeyExW(appKey, kLayoutsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
                       ERROR_SUCCESS)
        return FALSE;
    // Any nonzero BOOL is stored as exactly 1.
    const DWORD load = options.loadFromProjects ? 1 : 0, close = options.closeOldOnLoad ? 1 : 0;
    // If the first value fails, the second is not written; the key is closed either way.
    const BOOL ok =
        RegSetValueExW(key, u"LoadFromWrkFiles", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&load), sizeof load) ==
            ERROR_SUCCESS &&
        RegSetValueExW(key, u"OnLoadCloseOld", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&close), sizeof close) ==
            ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

UINT PostLoadFileMessage() {
    // Windows returns the same number for the same string throughout a session, so the string must
    // match wherever the message is handled. The static registers it once.
    static const UINT message = RegisterWindowMessageW(u"UWM_POSTLOADFILE_-{4EE99451-5053-41CB-A30F-28AE0D57BBFA}");
    return message;
}

LONG LayoutCurrentTrackIndex(CBaseDocument* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // The current track may not belong to the sequence, so membership is tested before the id is
    // turned into an index.
    if (!seq || !seq->HasTrackId(doc->GetCurrentTrack())) return -1;
    return doc->TrackIdToIndex(doc->GetCurrentTrack());
}

std::vector<CBaseAppView*> CollectLayoutViews(CBaseDocument* doc, HWND mdiClient) {
    std::vector<CBaseAppView*> listed;
    CDocument* document = doc ? doc->GetDocument() : nullptr;
    if (!document) return listed;
    for (POSITION pos = document->GetFirstViewPosition(); pos;) {
        CBaseAppView* view = AppViewFromWnd(document->GetNextView(pos));
        // Several document views can lead to the same app view, which is listed once.
        if (view && std::find(listed.begin(), listed.end(), view) == listed.end()) listed.push_back(view);
    }
    std::vector<CBaseAppFrame*> frames;  // top-most first
    if (mdiClient)
        for (HWND w = GetWindow(mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (auto* frame = dynamic_cast<CBaseAppFrame*>(CWnd::FromHandlePermanent(w))) frames.push_back(frame);
    std::vector<CBaseAppView*> ordered;
    // Frames were gathered top-most first, so walking backwards starts at the bottom. Take frame
    // F1 above F2, views a and b in F1, c in F2 and d floating: the result is c, a, b, d.
    for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
        auto it = std::find_if(listed.begin(), listed.end(),
                               [&](CBaseAppView* v) { return v->GetHostFrame() == *f; });
        if (it == listed.end()) continue;
        ordered.push_back(*it);
        // Removing the view leaves in the list just those that still have to be appended at the
        // end.
        listed.erase(it);
    }
    ordered.insert(ordered.end(), listed.begin(), listed.end());
    return ordered;
}

BOOL SaveProjectLayout(CBaseDocument* doc, HWND mdiClient) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CSeqBagSet* bags = seq ? seq->GetBagSet() : nullptr;
    if (!bags) return FALSE;
    // A view may leave the set while it prepares: walk a copy.
    const std::vector<CBaseAppView*> live = g_appViews;
    // The pointer is looked up in the live set before it is used, since an earlier view's
    // preparation may have removed it. Views of other projects prepare too.
    for (CBaseAppView* view : live)
        if (std::find(g_appViews.begin(), g_appViews.end(), view) != g_appViews.end()) view->OnBeforeDocumentSave();
    std::vector<BYTE> bytes;
    // The stream is built in memory first, so a failure returns before the bag is touched.
    if (!WriteLayoutBytes(LayoutCurrentTrackIndex(doc), CollectLayoutViews(doc, mdiClient), 0, &bytes)) return FALSE;
    return bags->Replace(kLayoutBag, bytes.data(), DWORD(bytes.size()));
}

BOOL ReadProjectLayout(CBaseDocument* doc, const CViewRegistry& registry, BOOL loadFromProjects,
                       CLayoutReadReport* report) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CSeqBagSet* bags = seq ? seq->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    if (!bags || !bags->Find(kLayoutBag, &bag) || !bag) return FALSE;
    // The views restored may touch the bag set: read a copy of the bytes.
    std::vector<BYTE> bytes(bag->GetData(), bag->GetData() + bag->GetSize());
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CFrameworkLayoutHost host(doc, LayoutTrackCount(doc), loadFromProjects);
    const BOOL ok = ReadWindowLayout(&file, 0, registry, &host, report);
    // The vector owns the buffer; the file lets go of it before either is destroyed.
    file.Detach();
    return ok;
}

BOOL LoadProjectLayout(CBaseDocument* doc, const CViewRegistry& registry, const CWindowLayoutOptions& options,
                       HWND mdiClient, HWND mainWnd, CLayoutReadReport* report) {
    if (!doc) return FALSE;
    BOOL ok;
    {
        // The inner block ends the freeze before the redraw below, which would otherwise fall on a
        // locked window.
        LayoutDrawFreeze freeze(mdiClient);
        LayoutKeepDocument keep(doc);
        // The flag is off while views close and reopen, and gets its old value back whether or not
        // the read succeeded.
        const BOOL flag = doc->GetLayoutFlag();
        doc->SetLayoutFlag(FALSE);
        // Closing does not depend on closeOldOnLoad here; that option governs layout files.
        CloseViewsForLayout(doc);
        ok = ReadProjectLayout(doc, registry, options.loadFromProjects, report);
        doc->SetLayoutFlag(flag);
    }
    // The redraw and the message follow a failed read as well, because the old views have already
    // been closed.
    if (mdiClient && IsWindow(mdiClient)) RedrawWindow(mdiClient, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    LayoutPostLoaded(mainWnd);
    return ok;
}

namespace {

BOOL LayoutReadFile(CBaseDocument* doc, LPCTSTR path, BOOL closeOld, const CViewRegistry& registry, HWND mainWnd,
                    CLayoutReadReport* report) {
    if (!doc || !path) return FALSE;
    // The open views stay when there is no file to replace them.
    {
        CFile probe;
        // The probe closes at the end of its block, before ReadLayoutFile opens the path itself.
        // On failure nothing is closed and no message is posted.
        if (!probe.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return FALSE;
    }
    BOOL ok;
    {
        LayoutDrawFreeze freeze(mainWnd);
        LayoutKeepDocument keep(doc);
        if (closeOld) CloseViewsForLayout(doc);
        // TRUE stands where a project layout passes loadFromProjects, so that option has no effect
        // on layout files.
        CFrameworkLayoutHost host(doc, LayoutTrackCount(doc), TRUE);
        ok = ReadLayoutFile(path, registry, &host, report);
    }
    LayoutPostLoaded(mainWnd);
    return ok;
}

}  // namespace

BOOL LoadLayoutFile(CBaseDocument* doc, LPCTSTR path, BOOL keepOldViews, const CWindowLayoutOptions& options,
                    const CViewRegistry& registry, HWND mainWnd, CLayoutReadReport* report) {
    // Old views close only when the option is on and the caller does not ask to keep them.
    return LayoutReadFile(doc, path, options.closeOldOnLoad && !keepOldViews, registry, mainWnd, report);
}

BOOL MakeLayoutPath(const CString& folder, const CString& name, const CString& extension, CString* out) {
    CString path = folder;
    // The length is tested first, so an empty folder gets no backslash and the path starts with
    // the name.
    if (path.GetLength() > 0 && path[path.GetLength() - 1] != u'\\') path += u"\\";
    path += name;
    // An empty extension still gets the dot: "Mix" becomes "Mix.".
    if (extension.GetLength() == 0 || extension[0] != u'.') path += u".";
    path += extension;
    // With its terminating null, a path of 259 characters just fills the 260 of MAX_PATH.
    if (path.GetLength() > 259) return FALSE;
    *out = path;
    return TRUE;
}

BOOL RunWindowLayoutsDialog(CBaseDocument* doc, IWindowLayoutsDialog* dialog, CWindowLayoutState* state,
                            const CViewRegistry& registry, HWND mainWnd, CLayoutReadReport* report) {
    if (!dialog || !state) return FALSE;
    // The dialog edits a copy, so Cancel leaves the stored options alone.
    CWindowLayoutOptions options = state->options;
    CString name;
    int kind = 0;
    if (!dialog->Run(&options, &name, &kind)) return FALSE;
    // Once the dialog is accepted its options are kept, even if no name was chosen.
    state->options = options;
    if (name.IsEmpty()) return FALSE;
    CString extension;
    extension.LoadString(kind == 1 ? 16993 : 17039);
    CString path;
    const BOOL built = MakeLayoutPath(dialog->GetLayoutFolder(kind), name, extension, &path);
    // Set before the path is checked or read, so a kind-2 name stays recorded after a failed load,
    // and any other kind clears it.
    state->currentLayoutName = kind == 2 ? name : CString();
    // No layout is read from a cut path.
    if (!built) return FALSE;
    // Kind 2 leaves the open views in place whatever the option says.
    return LayoutReadFile(doc, path, state->options.closeOldOnLoad && kind != 2, registry, mainWnd, report);
}

BOOL ShowNotesAtOpen(CBaseDocument* doc, BOOL asked, const CViewRegistry& registry, IViewOpeningHost* host, HKEY appKey) {
    CBaseAppViewFactory* factory = nullptr;
    // The order matters: Find supplies the factory that HasInstance is then called on.
    if (!doc || !asked || !host || !registry.Find(kFileInfoViewKey, &factory) || factory->HasInstance(doc)) return FALSE;
    return OpenView(doc, kFileInfoViewKey, TRUE, registry, host, appKey) != nullptr;
}
