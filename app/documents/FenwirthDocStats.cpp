// What the project document shows or asks of its file: the statistics record and the automatic
// sending of its system-exclusive banks.
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FileProblems.h"
#include "audio/engine/AudDocument.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "seqengine/SysxBank.h"

namespace {
constexpr UINT kAskSysxAutoSendText = 18236;
}  // namespace

LONG CFenwirthMFCDoc::GetAudioBitDepth() {
    CAudDocument* engine = m_seq && m_engineDocument ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    return engine ? engine->GetBitDepth() : 0;
}

void CFenwirthMFCDoc::ShowFileStats() {
    CSeqBagSet* bags = m_seq ? m_seq->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    if (!bags || !bags->Find(u"FILESTATS", &bag) || !bag) return;
    FileStats stats;
    if (!ReadFileStats(m_seq, &stats)) {
        MessageBeep(MB_OK);
        return;
    }
    // The statistics dialog of the main frame is not part of this program: a box of its own
    // shows the same text.
    AfxMessageBox(FormatFileStats(stats, m_seq, GetAudioBitDepth()), MB_OK | MB_ICONINFORMATION);
}

BOOL CFenwirthMFCDoc::DecideSysxAutoSend(BOOL ask) {
    if (m_sysxDecision != 0) return m_sysxDecision == 2;
    constexpr SHORT kBanks = 8192;
    bool any = false;
    for (SHORT n = 0; m_seq && n < kBanks && !any; ++n)
        if (CSysxBank* bank = m_seq->FindSysxBank(n)) any = bank->GetAutoSend() != FALSE;
    if (!any) {
        m_sysxDecision = 1;
        return FALSE;
    }
    if (ask) {
        // The question's own dialog (with its "ask again" switch) is not part of this program:
        // a box asks the same.
        CString text;
        text.LoadString(kAskSysxAutoSendText);
        if (AfxMessageBox(text, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
            m_sysxDecision = 1;
            return FALSE;
        }
    }
    m_sysxDecision = 2;
    return TRUE;
}
