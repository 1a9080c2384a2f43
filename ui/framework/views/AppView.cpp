/*
 * Keeps the lists of live windows and views: constructors add the object and destructors remove
 * it, so the lists hold pointers they do not own.
 */
#include "ui/framework/views/AppView.h"

#include <algorithm>

#include "platform/mfc/Document.h"

CManagedWindowList g_managedWindows;
std::vector<CBaseAppView*> g_appViews;

CString DocumentFrameTitle(CDocument* doc) {
    if (!doc) return CString();
    CString title = doc->GetTitle();
    if (doc->IsModified()) title += u"*";
    return title;
}

CManagedWindow::CManagedWindow() { g_managedWindows.windows.push_back(this); }

CManagedWindow::~CManagedWindow() {
    auto& list = g_managedWindows.windows;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

CBaseAppView::CBaseAppView(int key) : m_key(key) {
    // Inserting at the lower bound keeps the list sorted by address, which the destructor's binary
    // search relies on.
    g_appViews.insert(std::lower_bound(g_appViews.begin(), g_appViews.end(), this), this);
}

CBaseAppView::~CBaseAppView() {
    auto at = std::lower_bound(g_appViews.begin(), g_appViews.end(), this);
    if (at != g_appViews.end() && *at == this) g_appViews.erase(at);
}

BOOL CBaseAppView::LoadState(CFile*, const GUID*, DWORD, int) { return TRUE; }
BOOL CBaseAppView::SaveState(CFile*, int) { return TRUE; }
