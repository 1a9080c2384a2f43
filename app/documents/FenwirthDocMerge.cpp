// Merging a project file into the document's project.
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FileProblems.h"
#include "app/documents/MergeCommand.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "platform/mfc/File.h"

namespace {
constexpr UINT kMergeUndoName = 34102;
// The track view rebuilds its tracks; the panes' rows follow the new tracks.
constexpr LONG kHintTracksChanged = 13, kHintRows = 20;
}  // namespace

LONG CFenwirthMFCDoc::MergeFile(LONG position, LPCWSTR path) {
    if (!m_seq || !path || !*path) return 1;
    // A playing or recording transport stops for the merge and starts again where it stopped,
    // with the merged tracks, on every way out.
    CTransportStopForEdit stop(m_seq);
    CSeq* fresh = CSeq::CreateProject(m_services, nullptr, FALSE, 0);
    if (!fresh) return 1;
    fresh->SetReady(TRUE);
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) {
        CSeq::Close(fresh);
        return 1;
    }
    const LONG result = fresh->LoadFile(&file, path, FALSE);
    file.Close();
    ReportFileProblems(fresh);
    if (result != 22) {
        CSeq::Close(fresh);
        return 1;
    }
    auto group = std::make_unique<CUndoComposite>(kMergeUndoName);
    // The command owns the loaded project from here on.
    if (!group->Add(CreateCmdMergeSeq(fresh, m_seq, position))) return 1;
    if (!FileUndo(std::move(group))) return 1;
    NotifyViews(nullptr, kHintTracksChanged, -1);
    NotifyViews(nullptr, kHintRows, -1);
    SetModifiedFlag(TRUE);
    return 0;
}
