/*
 * Lets the browser edit a copy of the path and writes it back on success; the property version
 * wraps the string version, so a FALSE result leaves the property's text untouched.
 */
#include "ui/framework/shell/PickFolder.h"

#include "foundation/PathUtil.h"
#include "foundation/props/PropText.h"

BOOL PickFolderById(HWND owner, UINT titleId, CString& path, LPCWSTR initialFolder, BOOL newStyle) {
    CString title;
    title.LoadString(titleId);
    CString chosen = path;
    if (!BrowseForFolder(owner, title, &chosen, initialFolder, newStyle)) return FALSE;
    path = chosen;
    return TRUE;
}

BOOL PickFolderIntoTextProperty(HWND owner, UINT titleId, CPropText& text, LPCWSTR initialFolder, BOOL newStyle) {
    CString path = text.GetText();
    if (!PickFolderById(owner, titleId, path, initialFolder, newStyle)) return FALSE;
    text.SetText(path);
    return TRUE;
}
