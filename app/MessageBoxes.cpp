/*
 * Shows message boxes through AfxMessageBox by two ways: BoxById loads the text of a string id,
 * Box takes the caller's text, and the one-line functions add their button bits and help id.
 */
#include "app/MessageBoxes.h"

#include "app/AppText.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

int Box(LPCWSTR text, UINT style, UINT buttons, UINT helpId, UINT ownHelp) {
    // The style must bring no button bits of its own, since the bits are joined: MB_OKCANCEL (1)
    // with MB_YESNO (4) would make 5, MB_RETRYCANCEL.
    return AfxMessageBox(text ? text : u"", style | buttons, helpId ? helpId : ownHelp);
}

int BoxById(UINT stringId, UINT style, UINT buttons) {
    return AfxMessageBox(LoadAppText(stringId).GetString(), style | buttons, stringId);
}

}  // namespace

int YesNoBoxById(UINT stringId, UINT style) { return BoxById(stringId, style, MB_YESNO); }
int YesNoCancelBoxById(UINT stringId, UINT style) { return BoxById(stringId, style, MB_YESNOCANCEL); }
int OkCancelBoxById(UINT stringId, UINT style) { return BoxById(stringId, style, MB_OKCANCEL); }
// Button bits of 0 are MB_OK.
int PlainMessageBoxById(UINT stringId, UINT style) { return BoxById(stringId, style, 0); }
int YesNoBox(LPCWSTR text, UINT style, UINT helpId) { return Box(text, style, MB_YESNO, helpId, kYesNoBoxHelp); }
int YesNoCancelBox(LPCWSTR text, UINT style, UINT helpId) {
    return Box(text, style, MB_YESNOCANCEL, helpId, kYesNoCancelBoxHelp);
}
int OkCancelBox(LPCWSTR text, UINT style, UINT helpId) { return Box(text, style, MB_OKCANCEL, helpId, kOkCancelBoxHelp); }
int PlainMessageBox(LPCWSTR text, UINT style, UINT helpId) { return Box(text, style, 0, helpId, kPlainBoxHelp); }
