/*
 * Shows a message of the OMF import in a message box without an owner window, the path and a blank
 * line coming first unless the path is empty, with the error icon for a failed write.
 */
#include "app/documents/OmfImportNotices.h"

#include "foundation/ResString.h"
#include "platform/user/MessageBox.h"

namespace {

// The import's caption; its text is the resource library's.
CString Caption() {
    LPCWSTR s = LoadResString(26817);
    // A string that is missing or empty falls back to the fixed caption.
    return s && *s ? CString(s) : CString(u"OMF Import");
}

}  // namespace

void CProgramOmfNotices::Message(DWORD message, const CString& path, const CString& text) {
    CString body = path;
    if (!body.IsEmpty()) body += u"\r\n\r\n";
    body += text;
    const UINT kind = message == kOmfMessageWriteFailed ? MB_ICONERROR : MB_ICONEXCLAMATION;
    MessageBoxW(nullptr, body.GetString(), Caption().GetString(), MB_OK | kind);
}
