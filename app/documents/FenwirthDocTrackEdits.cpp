// The project document's Process menu commands that write to whole tracks and the tempo map:
// Insert Series of Controllers, Insert Bank/Patch Change and Fit Improvisation.
#include <memory>
#include <new>

#include "app/BankPatchPrompt.h"
#include "app/views/clips/ClipsView.h"
#include "app/TransportCommands.h"
#include "app/documents/ControllerSeriesDlg.h"
#include "app/documents/EditRules.h"
#include "app/documents/GrooveDlgs.h"
#include "app/documents/ProcessDlgs.h"
#include "app/AppOptions.h"
#include "app/FenwirthApp.h"
#include "app/TransportCommands.h"
#include "commands/undo/TonfixActions.h"
#include "commands/edit/TrackWipe.h"
#include "commands/groove/GrooveQuantize.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/midi/FitImprovisation.h"
#include "commands/midi/FitToTime.h"
#include "commands/midi/InsertControllers.h"
#include "commands/midi/LengthRetrograde.h"
#include "commands/midi/SlideNudge.h"
#include "app/AppRegKey.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

// Handles menu commands that edit the selection or the current track. A handler with options shows
// its dialog first, keeps the chosen values for the next run, then builds a command object and
// hands it to RunCommand, which owns it from then on, runs it and files it as one undo step.
// RunCommand accepts null, so a failed nothrow allocation simply ends the command. Several
// handlers call RemoveTonfixFromSelection before the command is built. The bank/patch insert goes
// through its own helper instead, and groove quantize can also audition its command while the
// dialog is open.
void CFenwirthMFCDoc::OnEditInsertControllers() {
    if (!m_seq || !m_selection || m_auditioning) return;
    // A reference to the shared options, not a copy: the dialog edits them in place, so they carry
    // over to the next run.
    InsertControllersOptions& options = GetInsertControllersOptions();
    // The range is refreshed from the selection each time, before the dialog reads it, so only the
    // other options carry over from the last run.
    FollowSelectionRange(&options, m_selection->GetFrom(), m_selection->GetThru());
    CSeriesOfControllersDlg dialog(m_seq->GetMeterMap(), &options);
    if (dialog.DoModal() != IDOK) return;
    auto* command = new (std::nothrow) CCmdInsertControllers(options);
    if (!command) return;
    // The command gets the current track before it runs, since RunCommand passes it only the
    // selection.
    command->SetCurrentTrack(GetCurrentTrack());
    RunCommand(command);
}

// Refused while the program plays as well as during an audition. The update handler below tests
// the same two states and also wants at least one track.
void CFenwirthMFCDoc::OnInsertBankPatch() {
    if (m_auditioning || IsProgramPlaying()) return;
    InsertBankPatchAtNow(this);
}

void CFenwirthMFCDoc::OnUpdateInsertBankPatch(CCmdUI* ui) {
    ui->Enable(!m_auditioning && !IsProgramPlaying() && GetTrackCount(FALSE) > 0);
}

// No checks are needed here for the run itself: RunCommand refuses during an audition and without
// a selection.
void CFenwirthMFCDoc::OnEditFitImprovisation() {
    RemoveTonfixFromSelection(m_selection.get());
    RunCommand(new (std::nothrow) CCmdFitImprovisation);
}

void CFenwirthMFCDoc::OnEditFitToTime() {
    if (!m_seq || !m_selection || m_auditioning) return;
    RemoveTonfixFromSelection(m_selection.get());
    static int fit = 1;  // the dialog's choice stays for the next run
    // Set when at least one selected stream has a nonzero pattern value. The dialog is told of it,
    // and the choice made then is not remembered.
    BOOL pattern = FALSE;
    for (CStream* s : m_selection->GetSelectedStreams())
        if (s && s->GetPatternValue() != 0) pattern = TRUE;
    CFitToTimeDlg dialog(m_seq->GetMeterMap(), m_selection->GetFrom(), m_selection->GetThru(), pattern);
    dialog.m_fit = fit;
    if (dialog.DoModal() != IDOK) return;
    // With a pattern in the selection the static keeps its earlier value, so a run on patterns
    // does not change what the dialog offers for ordinary streams.
    if (!pattern) fit = dialog.m_fit;
    RunCommand(new (std::nothrow) CCmdFitToTime(dialog.m_newEnd, dialog.m_fit == 1));
}

void CFenwirthMFCDoc::OnTrackWipe() {
    RemoveTonfixFromSelection(m_selection.get());
    RunCommand(new (std::nothrow) CCmdTrackWipe(GetCurrentTrack()));
}

void CFenwirthMFCDoc::OnUpdateTrackWipe(CCmdUI* ui) {
    // The selected tracks, or without any the current track.
    const BOOL tracks = m_selection && m_selection->HasSelectedTracks();
    ui->Enable(m_seq && !m_auditioning && (tracks || m_seq->HasTrackId(GetCurrentTrack())));
}

void CFenwirthMFCDoc::OnEditRetrograde() {
    RemoveTonfixFromSelection(m_selection.get());
    RunCommand(new (std::nothrow) CCmdRetrograde);
}

// Runs one nudge, named by its command id. Null tracks means the menu's nudge, which may take its
// step from the clips pane's snap grid; a given set limits the nudge to those tracks and leaves
// the snap grid out.
BOOL CFenwirthDoc::RunNudge(UINT id, const std::set<LONG>* tracks) {
    // A function static is initialized once, on the first call, so the settings are read from the
    // registry before the first nudge is built and are not read again here.
    static const BOOL loaded = [] {
        CAppRegKey key(u"Nudge", FALSE);
        LoadNudgeSettings(key);
        return TRUE;
    }();
    (void)loaded;
    auto* command = new (std::nothrow) CCmdNudge(id);
    // The track window's nudges step by its clips pane's snap grid.
    if (command && !tracks) {
        // The search ends at the first clips view, even when its snap is off; the command then
        // gets no snap step.
        for (POSITION pos = GetFirstViewPosition(); pos;)
            if (auto* clips = dynamic_cast<CClipsView*>(GetNextView(pos))) {
                // A copy of the grid as it stands: a redo long after still steps the same.
                if (clips->GetRuler().IsSnapOn())
                    command->SetSnapStep([grid = clips->GetRuler().GetSnapGrid()](LONGLONG t) mutable {
                        // The closure owns its grid, and mutable lets SnapStepOf work on that copy
                        // without touching the view's ruler.
                        return CClipsTimeRuler::SnapStepOf(grid, t);
                    });
                break;
            }
    }
    if (command && tracks) {
        try {
            command->LimitToTracks(*tracks);
        } catch (const std::bad_alloc&) {
            // RunCommand has not taken the command yet, so it is freed here. Running it without
            // the limit would nudge more than the caller asked for.
            delete command;
            return FALSE;
        }
    }
    return RunCommand(command);
}

void CFenwirthMFCDoc::OnEditNudge(UINT id) { RunNudge(id); }

void CFenwirthMFCDoc::OnUpdateEditTracks(CCmdUI* ui) { UpdateByRule(ui, EditRule::Tracks); }

// The statics are written only after OK, so Cancel leaves the last accepted values in place.
void CFenwirthMFCDoc::OnEditLength() {
    RemoveTonfixFromSelection(m_selection.get());
    // The dialog's values stay for the next run.
    static int percent = 100, startTimes = 1, durations = 1;
    CLengthDlg dialog;
    dialog.m_percent = percent;
    dialog.m_startTimes = startTimes;
    dialog.m_durations = durations;
    if (dialog.DoModal() != IDOK) return;
    percent = dialog.m_percent;
    startTimes = dialog.m_startTimes;
    durations = dialog.m_durations;
    // 100 percent leaves every length as it is, so no command runs and the history gets no empty
    // step. The values have been stored by then.
    if (percent == 100) return;
    RunCommand(new (std::nothrow) CCmdLength(percent, startTimes, durations));
}

constexpr UINT kLockedMarkersQuestion = 17006;

void CFenwirthMFCDoc::OnEditSlide() {
    if (!m_selection || !m_seq) return;
    SlideOptions& options = GetSlideOptions();
    CEditSlideDlg dialog;
    dialog.m_amount = options.amount;
    dialog.m_units = options.units;
    dialog.m_events = options.events;
    dialog.m_markers = options.markers;
    // The dialog learns what the selection really holds; the same two flags mask its answers
    // below.
    dialog.m_hasEvents = !m_selection->IsEmpty();
    dialog.m_hasMarkers = m_selection->HasSelectedMarkers();
    if (dialog.DoModal() != IDOK) return;
    options.amount = dialog.m_amount;
    options.units = dialog.m_units;
    // A kind that is not in the selection is stored as off, even if its box came back checked from
    // an earlier run.
    options.events = dialog.m_events && dialog.m_hasEvents;
    options.markers = dialog.m_markers && dialog.m_hasMarkers;
    // Cleared on each run, so a Yes to the locked markers question never carries over to a later
    // slide.
    options.moveLockedMarkers = FALSE;
    if (options.markers) {
        // A marker locked to a time moves only when the user says so.
        const CMarkerMap* markers = m_seq->GetMarkerMap();
        BOOL locked = FALSE;
        // Stops at the first locked marker found, since one is enough to ask. A null marker map
        // gives no passes.
        for (LONG i = 0; markers && i < markers->GetCount() && !locked; ++i) {
            const MarkerEntry& m = markers->GetMarker(i);
            const LONGLONG t = markers->GetMarkerTicks(m);
            // Both ends of the selection count as inside: with a range of 960 to 1920, locked
            // markers at 960 and at 1920 each raise the question.
            locked = m.timeKind != MARKER_MUSICAL && t >= m_selection->GetFrom() && t <= m_selection->GetThru();
        }
        if (locked) {
            const int answer = AfxMessageBox(kLockedMarkersQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer == IDCANCEL) return;
            // Yes moves the locked markers too, No slides without moving them, and Cancel has
            // already left without running anything.
            options.moveLockedMarkers = answer == IDYES;
        }
    }
    RunCommand(new (std::nothrow) CCmdSlide(options));
}

void CFenwirthMFCDoc::OnUpdateEditSlide(CCmdUI* ui) { UpdateByRule(ui, EditRule::Slide); }

namespace {

// The groove the page chose: its file's pattern, else the clipboard's notes; null after a message.
GroovePtr LoadChosenGroove(const CString& folder, const GrooveQuantizeOptions& options) {
    GroovePtr groove;
    // Either a file or a pattern name is enough to choose the file route; the clipboard is tried
    // only when both are empty.
    if (!options.grooveFile.IsEmpty() || !options.pattern.IsEmpty()) {
        const CString path = BuildGroovePath(folder, options.grooveFile);
        GrooveError error = kGrooveOk;
        groove = LoadGrooveFromFile(path, options.pattern, 960, &error);
        // A file that cannot be read is named in its message; a pattern it lacks is no groove.
        if (!groove && error != kGrooveNotFound) {
            CString text;
            text.LoadString(GetGrooveErrorTextId(error));
            AfxMessageBox(path + u"\n\n" + text, MB_ICONEXCLAMATION);
            return nullptr;
        }
    } else if (ClipboardHasNoteStream()) {
        groove = BuildGrooveFromClipboard(options.resolution, nullptr);
    }
    if (!groove) AfxMessageBox(kWarnOutOfMemory, MB_ICONEXCLAMATION);
    return groove;
}

}  // namespace

void CFenwirthMFCDoc::OnEditGrooveQuantize() {
    CFenwirthApp* app = GetFenwirthApp();
    // Without an app object the current directory stands in for the groove folder.
    const CString folder = app ? app->GetUserPathCurrent(kGrooveFolder) : CString(u".");
    GrooveQuantizeOptions& options = GetGrooveQuantizeOptions();
    CEditGrooveQuantizeDlg dialog(&options, folder);
    // Called by the dialog when a folder is chosen: the registry keeps it for later sessions, the
    // app object for this one.
    dialog.m_setGrooveFolder = [app](const CString& chosen) {
        CAppRegKey key(u"UserPaths", TRUE);
        key.WriteString(u"GrooveFolder", chosen.GetString());
        if (app) app->SetUserPathCurrent(kGrooveFolder, chosen);
    };
    // Without a transport m_audition stays unset. The callback holds the dialog by reference,
    // which works because it is used only while the dialog lives in this function.
    if (CTransportCommands* transport = app ? app->TransportCommands() : nullptr) {
        dialog.m_audition = [this, transport, &dialog](const GrooveQuantizeOptions& values) {
            PressAudition(
                [&dialog, &values]() -> std::unique_ptr<CFenwCommand> {
                    // Reads the dialog's present folder, which may differ from the one it opened
                    // with. A null groove yields no command.
                    GroovePtr groove = LoadChosenGroove(dialog.m_folder, values);
                    if (!groove) return nullptr;
                    return std::make_unique<CCmdGrooveQuantize>(values, *groove);
                },
                transport);
        };
    }
    if (dialog.DoModal() != IDOK) return;
    if (app) app->SetUserPathCurrent(kGrooveFolder, dialog.m_folder);
    // Loaded afresh from the accepted options, because a groove loaded for an audition went into
    // that audition's own command.
    const GroovePtr groove = LoadChosenGroove(dialog.m_folder, options);
    if (!groove) return;
    RunCommand(new (std::nothrow) CCmdGrooveQuantize(options, *groove));
}
