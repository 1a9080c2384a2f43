// The project document's buses: insert (undoable), delete, and the menu commands that add one;
// the document's command table.
#include "app/FenwirthApp.h"
#include "app/EditGuards.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/project/ProjectGraph.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

constexpr UINT kInsertBusCommand = 33829, kInsertSurroundBusCommand = 33908, kCopyAudioCommand = 33799;
constexpr UINT kInsertBusUndoName = 18228;
constexpr UINT kBusLimitText = 17957;

}  // namespace

BOOL CFenwirthDoc::CanInsertBus() {
    CProjectGraph* graph = GetProjectGraph();
    LONG count = 0;
    return graph && SUCCEEDED(graph->Manager().GetBusCount(&count, kPlainBusKind)) && count < kMaxProjectBuses;
}

HRESULT CFenwirthDoc::InsertBus(LONG* busId, LONG kind, LONG position, DWORD flags) {
    if (!busId) return E_POINTER;
    CProjectGraph* graph = GetProjectGraph();
    if (!graph) return E_FAIL;
    if (!CanInsertBus()) return E_ACCESSDENIED;
    auto group = std::make_unique<CUndoGroup>(kInsertBusUndoName);
    HRESULT hr = S_OK;
    {
        CGraphEditHold edit(graph, 1);
        if (!group->Add(CreateCmdInsertBus(&graph->Manager(), kind, position, flags, busId, &hr)))
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
    m_undo.Append(std::move(group));
    NotifyViews(nullptr, kHintBusesChanged, -1);
    SetModifiedFlag(TRUE);
    return S_OK;
}

HRESULT CFenwirthDoc::DeleteBus(LONG busId) {
    CProjectGraph* graph = GetProjectGraph();
    if (!graph) return E_FAIL;
    IAudioBus* bus = nullptr;
    if (FAILED(graph->Manager().GetBus(busId, &bus))) return E_INVALIDARG;
    NotifyViews(nullptr, kHintBusDeleting, busId);
    HRESULT hr = S_OK;
    {
        // The edit pause holds the graph from rebuilding until the bus and its routes are gone.
        CDocEditPause pause(m_seq, CDocEditPause::kNotify);
        hr = RemoveProjectBus(&graph->Manager(), busId);
    }
    NotifyViews(nullptr, kHintBusesChanged, -1);
    SetModifiedFlag(TRUE);
    return hr;
}

CProjectGraph* CFenwirthMFCDoc::GetProjectGraph() {
    CAudDocument* engine = m_seq && m_engineDocument ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    return engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
}

BEGIN_MESSAGE_MAP(CFenwirthMFCDoc, CFenwirthDoc)
    ON_COMMAND(kInsertBusCommand, &CFenwirthMFCDoc::OnInsertBus)
    ON_UPDATE_COMMAND_UI(kInsertBusCommand, &CFenwirthMFCDoc::OnUpdateInsertBus)
    ON_COMMAND(kInsertSurroundBusCommand, &CFenwirthMFCDoc::OnInsertSurroundBus)
    ON_UPDATE_COMMAND_UI(kInsertSurroundBusCommand, &CFenwirthMFCDoc::OnUpdateInsertBus)
    ON_COMMAND(kCopyAudioCommand, &CFenwirthMFCDoc::OnCopyAudioToProjectFolder)
    ON_UPDATE_COMMAND_UI(kCopyAudioCommand, &CFenwirthMFCDoc::OnUpdateCopyAudioToProjectFolder)
END_MESSAGE_MAP()

void CFenwirthMFCDoc::OnInsertBus() {
    if (!CanInsertBus()) {
        CString format, text;
        format.LoadString(kBusLimitText);
        text.Format(format.GetString(), static_cast<int>(kMaxProjectBuses));
        if (CFenwirthApp* app = GetFenwirthApp()) app->WarningBox(text, 0);
        else AfxMessageBox(text, MB_ICONEXCLAMATION);
        return;
    }
    LONG id = -1;
    if (SUCCEEDED(InsertBus(&id, kPlainBusKind, -1, 1)) && id >= 0) NotifyViews(nullptr, kHintBusInserted, id);
}

void CFenwirthMFCDoc::OnInsertSurroundBus() {
    LONG id = -1;
    if (SUCCEEDED(InsertBus(&id, kPlainBusKind, -1, 3)) && id >= 0) NotifyViews(nullptr, kHintBusInserted, id);
}

// Buses change the graph the engine plays: not while it records (the engine objects tell only
// that it runs, so not while it runs).
void CFenwirthMFCDoc::OnUpdateInsertBus(CCmdUI* ui) {
    ui->Enable(!m_services.engineObjects->IsSequencerBusy() && GetProjectGraph() != nullptr);
}
