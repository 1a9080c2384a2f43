// Small text helpers of the application's commands and dialogs.
#pragma once

#include "platform/mfc/String.h"

// The resource string, or empty when the resource library has none of that id.
inline CString LoadAppText(UINT id) {
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The folder with one separator at its end (an empty folder stays empty).
inline CString WithSeparator(const CString& folder) {
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] == u'\\' || folder[folder.GetLength() - 1] == u'/') return folder;
    return folder + u"\\";
}
