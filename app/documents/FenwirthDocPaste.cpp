// The project document's Paste: the clipboard holder, or what another program put on the system
// clipboard in one of the program's formats, pasted with the options of the Paste dialog.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/documents/BusCommands.h"
#include "app/documents/EditRules.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/PasteDlg.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/Paste.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Clipboard.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/win/Memory.h"

namespace {

constexpr UINT kTimeBaseMismatch = 16580, kNoDialog = 17146, kUnreadableClipboard = 17159;

// Another program's contents of the system clipboard, in the first of the program's formats it
// offers, read into the holder. 0 when it read, when the clipboard is the program's own and when
// nothing of ours is offered; else the string id of why nothing can be pasted (the holder is then
// empty): the shortage of memory when a block was too large to take or to read, else unreadable.
UINT TakeForeignClipboard(const ProjectServices& services) {
    // The program's own contents are the holder's already.
    if (GetClipboardOwner()) return 0;
    const UINT formats[] = {RegisterClipboardFormatW(u"CF_FENWIRTH_TALVO"),
                            RegisterClipboardFormatW(u"Standard MIDI File"), CF_RIFF};
    BOOL offered = FALSE, shortOfMemory = FALSE;
    for (UINT format : formats) {
        if (!format || !IsClipboardFormatAvailable(format)) continue;
        offered = TRUE;
        std::vector<BYTE> bytes;
        if (!OpenClipboard(nullptr)) continue;
        if (HANDLE block = GetClipboardData(format)) {
            const SIZE_T size = GlobalSize(block);
            if (const BYTE* p = static_cast<const BYTE*>(GlobalLock(block))) {
                try {
                    if (size <= 0x7FFFFFFF) bytes.assign(p, p + size);
                } catch (const std::bad_alloc&) {
                    bytes.clear();
                }
                if (bytes.empty() && size > 0) shortOfMemory = TRUE;
                GlobalUnlock(block);
            }
        } else if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) {
            // Too large to take, or no memory for it.
            shortOfMemory = TRUE;
        }
        CloseClipboard();
        if (bytes.empty()) continue;
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        SetLastError(ERROR_SUCCESS);
        if (GetClipboardHolder().Unpackage(&file, services)) return 0;
        if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) shortOfMemory = TRUE;
    }
    if (!offered) return 0;
    ResetClipboardHolder();
    return shortOfMemory ? kShortOfMemoryText : kUnreadableClipboard;
}

BOOL HasEventsOfKind(CSeq* project, LONG kind) {
    std::vector<LONG> ids;
    if (!project) return FALSE;
    project->GetTrackIds(&ids, FALSE);
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrackById(id, &track)) || !track) continue;
        for (LONG i = 0; i < track->GetClipCount(); ++i)
            if (CStream* s = track->GetClipAt(i); s && s->GetEventCount() > 0 && (s->GetStreamKind() == 1) == (kind == 1))
                return TRUE;
    }
    return FALSE;
}

}  // namespace

BOOL CFenwirthDoc::RunPaste(const PasteOptions& options) {
    if (m_auditioning || !m_selection || !m_seq) return FALSE;
    std::unique_ptr<CCmdPaste> command(new (std::nothrow) CCmdPaste(options));
    if (!command || !command->Run(m_selection.get()) || !command->CanUndo()) {
        if (!command) return FALSE;
        if (const UINT warning = command->GetWarning()) AfxMessageBox(warning, MB_ICONEXCLAMATION);
        return FALSE;
    }
    return FileUndo(std::move(command));
}

void CFenwirthMFCDoc::OnEditPaste() {
    if (!m_seq || !m_selection || m_auditioning) return;
    if (const UINT refused = TakeForeignClipboard(m_seq->GetServices())) {
        AfxMessageBox(refused, MB_ICONEXCLAMATION);
        return;
    }
    CClipboardHolder& holder = GetClipboardHolder();
    CSeq* clip = holder.GetProject();
    if (!clip) return;
    PasteClipboardFacts facts;
    facts.audio = holder.GetWord(kClipAudio) || HasEventsOfKind(clip, 1);
    facts.midi = holder.GetWord(kClipMidi) || HasEventsOfKind(clip, 0);
    facts.tempos = holder.GetWord(kClipTempos) ? TRUE : FALSE;
    facts.meters = holder.GetWord(kClipMeters) ? TRUE : FALSE;
    facts.clipAutomation = holder.GetWord(kClipClipAutomation) ? TRUE : FALSE;
    facts.trackAutomation = holder.GetWord(kClipTrackAutomation) ? TRUE : FALSE;
    facts.markers = clip->GetMarkerMap() && clip->GetMarkerMap()->GetCount() > 0;
    facts.trackCount = clip->GetTrackCount(FALSE);
    facts.fromThisProject = holder.GetSource() == m_seq;
    // The buses track automation can go to: the project's own, then the main outputs.
    if (CProjectGraph* graph = GetProjectGraph()) {
        CTopologyManager& topology = graph->Manager();
        for (LONG kind : {static_cast<LONG>(kPlainBusKind), static_cast<LONG>(kMainBusKind)}) {
            LONG n = 0;
            std::vector<LONG> ids;
            if (FAILED(topology.GetBusCount(&n, kind)) || FAILED(topology.GetBusIdList(kind, &ids, n))) continue;
            for (LONG id : ids) {
                CString name;
                if (SUCCEEDED(topology.GetBusName(id, &name))) facts.buses.emplace_back(id, name);
            }
        }
    }
    // Audio lands by sample positions only where both projects count ticks alike.
    if (facts.audio && clip->GetTimebase() != m_seq->GetTimebase()) {
        AfxMessageBox(kTimeBaseMismatch, MB_ICONEXCLAMATION);
        return;
    }
    CEditPasteDlg* dialog = GetPasteDialog();
    if (!dialog) {
        AfxMessageBox(kNoDialog, MB_ICONEXCLAMATION);
        return;
    }
    PasteDialogValues& values = dialog->Values();
    const LONG count = m_seq->GetTrackCount(FALSE);
    values.pasteTime = m_seq->GetNowTime();
    // The clipboard's first track where it is in this project; a new track after the last when
    // it is not.
    std::vector<LONG> ids;
    clip->GetTrackIds(&ids, FALSE);
    values.startingTrack = ids.empty() ? 0 : m_seq->HasTrackId(ids[0]) ? m_seq->TrackIdToIndex(ids[0]) : count;
    const LONGLONG length = holder.GetThru() - holder.GetFrom();
    values.repeatLength = values.alignToMeasures ? RoundLengthToMeasures(m_seq, values.pasteTime, length) : length;
    dialog->PrepareForDocument(m_seq, facts, length);
    if (dialog->DoModal() != IDOK) return;
    const PasteDialogValues& v = dialog->Values();
    PasteOptions options;
    options.pasteTime = v.pasteTime;
    options.startTrackId = v.startingTrack < count ? m_seq->TrackIndexToId(v.startingTrack) : -1;
    options.doWithExisting = v.doWithExisting;
    options.toOneTrack = v.toOneTrack;
    options.repetitions = v.repetitions;
    options.alignToMeasures = v.alignToMeasures;
    options.repeatLength = v.repeatLength;
    options.method = v.method;
    // What the clipboard holds, or what a slide moves of this project.
    const BOOL slide = v.doWithExisting == kPasteSlide;
    options.events = facts.trackCount > 0 && v.events;
    options.clipAutomation = facts.clipAutomation && v.clipAutomation;
    options.trackAutomation = facts.trackAutomation && v.trackAutomation;
    options.tempos = (facts.tempos || slide) && v.tempos;
    options.meters = (facts.meters || slide) && v.meters;
    options.markers = (facts.markers || slide) && v.markers;
    options.automationToBus = options.trackAutomation && v.automationToBus;
    options.destinationBus = v.destinationBus;
    if (options.automationToBus) {
        // The automation alone goes to the bus.
        options.events = options.clipAutomation = FALSE;
        options.tempos = options.meters = options.markers = FALSE;
    }
    if (!options.events && !options.trackAutomation && !options.tempos && !options.meters && !options.markers) return;
    options.linkRepetitions = v.linkRepetitions;
    options.linkToSource = facts.fromThisProject && v.linkToSource;
    options.otherProject = !facts.fromThisProject;
    if (CFenwirthApp* app = GetFenwirthApp()) {
        options.autoCrossfade = app->Options().autoCrossfade;
        options.crossOutCurve = app->DefaultFades().crossFirst;
        options.crossInCurve = app->DefaultFades().crossSecond;
    }
    options.hasTrackMap = TRUE;
    options.trackMap = BuildPasteTrackMap(m_seq, v.startingTrack);
    RunPaste(options);
}

void CFenwirthMFCDoc::OnUpdateEditPaste(CCmdUI* ui) {
    EditState state = GetEditState();
    // Without contents of its own on the clipboard another program's may be there.
    state.clipboard = GetClipboardHolder().HasData() || !GetClipboardOwner();
    ui->Enable(!m_auditioning && EditRuleAllows(EditRule::Paste, state));
}
