// What the project document shows, asks or adds around its file: the statistics record, the
// automatic sending of its system-exclusive banks and the default drum map.
#include "app/documents/FenwirthDoc.h"
#include "app/FileStatsDlg.h"
#include "app/views/sysx/SysxDialogs.h"
#include "app/documents/DrumMapFilePart.h"
#include "app/documents/FileProblems.h"
#include "audio/engine/AudDocument.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "seqengine/SysxBank.h"
#include "app/AppText.h"
#include "foundation/persist/FileStream.h"
#include "model/ProjectRouter.h"
#include "model/SeqPerProjectHost.h"
#include "model/engine/DrumMap.h"
#include "platform/mfc/File.h"

namespace {
constexpr UINT kDefaultDrumMapName = 18046, kDrumMapExtension = 18388;
}  // namespace

LONG CFenwirthMFCDoc::GetAudioBitDepth() {
    // Without a project or the function that finds the engine's document, the depth is reported as
    // 0.
    CAudDocument* engine = m_seq && m_engineDocument ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    return engine ? engine->GetBitDepth() : 0;
}

void CFenwirthMFCDoc::BringFileStatsUpToDate() { UpdateFileStats(m_seq, &m_statsStamp, FALSE, FALSE); }

void CFenwirthMFCDoc::ShowFileStats() {
    CSeqBagSet* bags = m_seq ? m_seq->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    // A project without the record shows nothing, with no message; a record that is there but
    // can't be read beeps instead.
    if (!bags || !bags->Find(u"FILESTATS", &bag) || !bag) return;
    FileStats stats;
    if (!ReadFileStats(m_seq, &stats)) {
        MessageBeep(MB_OK);
        return;
    }
    CFileStatsDlg dialog(AfxGetMainWnd());
    dialog.m_text = FormatFileStats(stats, m_seq, GetAudioBitDepth());
    dialog.DoModal();
}

// m_sysxDecision is 0 while undecided, 1 for not sending and 2 for sending. Once it is set, later
// calls return the stored answer whatever ask says, so the user is not asked twice for one
// decision.
BOOL CFenwirthMFCDoc::DecideSysxAutoSend(BOOL ask) {
    if (m_sysxDecision != 0) return m_sysxDecision == 2;
    constexpr SHORT kBanks = 8192;
    bool any = false;
    // Looks at bank numbers 0 to 8191, skips those with no bank and stops at the first that sends
    // automatically.
    for (SHORT n = 0; m_seq && n < kBanks && !any; ++n)
        if (CSysxBank* bank = m_seq->FindSysxBank(n)) any = bank->GetAutoSend() != FALSE;
    if (!any) {
        m_sysxDecision = 1;
        return FALSE;
    }
    // Without asking, one such bank is enough to decide for sending.
    if (ask) {
        CAskAutoSendDlg question(AfxGetMainWnd());
        if (question.DoModal() != IDOK) {
            m_sysxDecision = 1;
            return FALSE;
        }
    }
    m_sysxDecision = 2;
    return TRUE;
}

// The result tells only whether the drum map was added. If its object, the folder or the file is
// not to be had, the map stays as CreateDrumMap made it and the call still succeeds.
HRESULT CFenwirthMFCDoc::ApplyDefaultDrumMap(const CString& drumMapFolder) {
    if (!m_seq) return E_FAIL;
    const HRESULT added = m_seq->CreateDrumMap();
    if (FAILED(added)) return added;
    // The drum map just added: the last of the project's list.
    CSeqPerProjectHost* host = m_seq->GetPerProjectHost();
    IProjectRouter* router = host ? host->GetRouterAt(host->GetRouterCount() - 1) : nullptr;
    IUnknown* map = router ? router->GetObject() : nullptr;
    if (!map) return added;
    const CString name = LoadAppText(kDefaultDrumMapName);
    if (drumMapFolder.IsEmpty()) return added;
    const CString path = WithSeparator(drumMapFolder) + name + LoadAppText(kDrumMapExtension);
    // The map takes the file's name, at most 81 characters of it, only when the load returned
    // exactly S_OK.
    if (LoadDrumMapFile(map, path) == S_OK) router->SetName(name.Left(81).GetString());
    return added;
}
