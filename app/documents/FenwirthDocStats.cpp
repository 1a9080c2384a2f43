// What the project document shows of its file: the statistics record.
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FileProblems.h"
#include "audio/engine/AudDocument.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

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
