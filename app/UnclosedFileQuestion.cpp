/*
 * Builds the question from its resource text and takes an empty result as a missing text: it then
 * logs, shows no box, leaves the count alone and answers as for No.
 */
#include "app/UnclosedFileQuestion.h"

#include "foundation/DebugLog.h"
#include "platform/mfc/String.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

HRESULT CUnclosedFileQuestion::OfferRepair(LPCWSTR path, LONG frames) {
    CString text;
    text.Format(kUnclosedFileQuestionId, path ? path : u"", static_cast<int>(frames));
    if (text.IsEmpty()) {
        LogClientPrintf(g_audioEngineLog.GetClient(), 1, "%s", "an unclosed wave file opens empty: the question's text is missing");
        return S_FALSE;
    }
    ++m_asked;
    return AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES ? S_OK : S_FALSE;
}
