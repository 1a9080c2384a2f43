// Tracks > Freeze Track, Thaw Track and Quick Unfreeze Track on the current track. A freeze
// renders the track alone through the mixdown's offline render (every other track's clips muted
// for the render) into wave files of the project's audio folder, which become clips on the track.
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/BounceCommands.h"
#include "app/documents/BounceSelectionToClips.h"
#include "app/documents/CreateTonfixRegion.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/RenderedFiles.h"
#include "app/documents/SynthFreeze.h"
#include "app/documents/ApplyTrackEffects.h"
#include "app/documents/TrackFreeze.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "audio/fx/EffectsBin.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Interfaces.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"
#include "app/documents/FreezeOptionsDlg.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"

namespace {

// The menu commands here, and the document methods behind them, check that work may start, then
// hand the selection and a CDocFreezeRenderer to a command's Create. That command reaches the
// audio through the renderer, which leads back to RenderFreezeClip: it exports one range of one
// track to a wave file and imports the file as a clip on the same track. The freeze and thaw paths
// first replace the selection with their own tracks, and every path that reaches Create clears it
// afterwards, whether or not the work succeeded. A strip's freeze mode steers the choices: 0 was
// never frozen, 1 is frozen, and 2 is unfrozen but offered as a refreeze. Full freezes and thaws
// are filed for undo, while quick unfreeze and refreeze are not.
constexpr UINT kFreezeMenuText = 34600, kRefreezeMenuText = 34601, kThawNotFrozen = 34602;
constexpr UINT kFreezeSynthMenuText = 34603, kRefreezeSynthMenuText = 34604, kThawSynthNotFrozen = 34605;

// Lets the commands ask for a rendered clip through an interface instead of calling the document.
// It holds a plain pointer, so the document must outlive it.
class CDocFreezeRenderer final : public IFreezeRenderer {
public:
    explicit CDocFreezeRenderer(CFenwirthMFCDoc* doc) : m_doc(doc) {}
    HRESULT RenderTrackRange(CTrack* track, LONGLONG from, LONGLONG thru, LONG channels, BOOL fast,
                             BOOL trackEffects, CUndoComposite* group, CStream** made) override {
        return m_doc->RenderFreezeClip(track, from, thru, channels, fast, trackEffects, group, made);
    }

private:
    CFenwirthMFCDoc* m_doc;
};

// Every clip of the project but the track's and those of the MIDI tracks that play its soft
// synths, for a render of the track alone.
std::vector<CStream*> ClipsBesides(CSeq* project, CTrack* track) {
    // Tracks in this set keep sounding during the render. The track itself goes in first, so it
    // stays even when it has no synths.
    std::set<CTrack*> keep{track};
    std::set<GUID> synths;
    // The test is for S_OK itself: another success code, such as S_FALSE, leaves the set at the
    // one track.
    if (track->CollectSynthTargets(&synths, TRUE) == S_OK) {
        std::set<CTrack*> driving;
        project->CollectTracksDriving(&driving, synths, -1, TRUE);
        // Audio tracks that drive a synth are not kept. With a synth track 3 driven by MIDI track
        // 1 and audio track 4, the set becomes 3 and 1, and the clips of track 4 are returned for
        // muting.
        for (CTrack* t : driving)
            if (!t->IsAudioTrack()) keep.insert(t);
    }
    std::vector<CStream*> clips;
    for (LONG i = 0; i < project->GetTrackCount(TRUE); ++i) {
        CTrack* t = nullptr;
        if (FAILED(project->GetTrack(i, &t)) || !t || keep.count(t)) continue;
        for (LONG c = 0; c < t->GetClipCount(); ++c) clips.push_back(t->GetClipAt(c));
    }
    return clips;
}

}  // namespace

// Renders the range and adds the import, and the step that looks after the file, to the caller's
// group, which must exist. An empty or reversed range is refused: from 1000 to 1000 gives
// E_INVALIDARG. A failed export or import deletes the files it left behind.
HRESULT CFenwirthMFCDoc::RenderFreezeClip(CTrack* track, LONGLONG from, LONGLONG thru, LONG channels, BOOL fast,
                                          BOOL trackEffects, CUndoComposite* group, CStream** made) {
    // Cleared before the first check, so a caller never reads a stale pointer after a failure.
    if (made) *made = nullptr;
    if (!m_seq || !track || !group || thru <= from) return E_INVALIDARG;
    CAudDocument* engine = m_seq->GetAudioDocument() ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    if (!engine) return E_ABORT;
    std::u16string unique;
    if (!MakeBounceFileName(*engine, u"Freeze", &unique)) return E_ABORT;
    // A freeze renders with its own mix options; a bounce into clips that play on through the
    // track's effects, trim and phase keeps Bounce to Clip's, which leave those out.
    BounceSettings settings = trackEffects ? FreezeRenderDefaults() : BounceToClipDefaults();
    settings.m_eFileType = 1;
    settings.m_setSources = {track->GetId()};
    settings.m_iDestTrack = track->GetIndex();
    // A request for one channel gives format 0; two or more give 3, so a request for 6 is rendered
    // the same way as one for 2.
    settings.m_eChannelFormat = channels < 2 ? 0 : 3;
    settings.m_abMixOptions[13] = fast ? 1 : 0;
    settings.m_abMixOptions[6] = trackEffects ? 1 : 0;
    settings.m_strFileName = unique.c_str();
    std::vector<CString> files;
    LONGLONG start = 0;
    const LONGLONG range[2] = {from, thru};
    BOOL rendered;
    {
        // The guard lives for this block alone, so the other clips are muted during the export and
        // no longer when the import begins.
        CRenderMutedClips solo(ClipsBesides(m_seq, track));
        rendered = ExportAudio(settings, &files, &start, range);
    }
    // One track must give exactly one file, since a single clip is made from it. With none or
    // several the result cannot be used, and whatever was written is deleted.
    if (!rendered || files.size() != 1) {
        for (const CString& file : files) DeleteFileW(file.GetString());
        return E_ABORT;
    }
    // The import does not hand back its clip, so the clips present now are noted and the new one
    // is later recognised by not being among them. This has to happen before the import.
    std::set<CStream*> before;
    for (LONG c = 0; c < track->GetClipCount(); ++c) before.insert(track->GetClipAt(c));
    LONG index = track->GetIndex();
    // The clip goes where the export says its audio begins, not simply at the requested start.
    // That position is in samples, so it needs the engine's sample rate to become a project time.
    CXTime at(m_seq->GetTimeServer(), 0);
    at.SetSamples(start, LONG(engine->GetSampleRate()));
    CString error;
    // The file is the project's already: the clip refers to it where it is. It stays whole on
    // the track, whatever split the user chose for the files he imports.
    CImportCopySetting inPlace(m_audio, FALSE);
    CFenwirthApp* app = GetFenwirthApp();
    // The import's steps go into the caller's group, so undoing the whole command takes the clip
    // away too. A message appears only when the import supplied a text.
    if (!ImportAudioFile(group, m_seq, this, &index, &at, FALSE, 0, files[0].GetString(), TRUE, &error, nullptr, nullptr,
                         app ? &app->AudioImport() : nullptr)) {
        DeleteFileW(files[0].GetString());
        if (!error.IsEmpty()) AfxMessageBox(error.GetString(), MB_ICONEXCLAMATION);
        return E_ABORT;
    }
    // The file stays while its step may be redone and goes with the step after that. A group that
    // cannot hold the step has taken it back already: the render fails and the clip goes too.
    if (auto step = m_renderedFiles.MakeStep(files[0].GetString()); step && !group->Add(std::move(step))) return E_ABORT;
    // Stops at the first new clip of stream kind 1, the kind this code treats as audio. If none is
    // found the method still returns S_OK with a null clip, so callers must look at both.
    for (LONG c = 0; made && c < track->GetClipCount(); ++c) {
        CStream* clip = track->GetClipAt(c);
        if (clip && !before.count(clip) && clip->GetStreamKind() == 1) {
            *made = clip;
            break;
        }
    }
    return S_OK;
}

// Soft-synth tracks are turned away here because FreezeCurrentSynth handles them together with the
// tracks that play them. The early returns leave the user's selection as it was.
void CFenwirthMFCDoc::OnTrackFreeze() {
    CTrack* track = GetTrack(GetCurrentTrack());
    if (!m_seq || !m_selection || !track || m_auditioning || !track->IsAudioTrack() || track->HasSynthSource()) return;
    const LONG mode = track->GetStrip().GetFreezeMode();
    if (mode == 1) return;
    SelectFreezeMaterial(m_selection.get(), {track->GetId()});
    CDocFreezeRenderer renderer(this);
    // In mode 2 Create does all the work: a non-null command means success and is dropped at once,
    // leaving nothing to undo. From mode 0 the command is filed, and the document counts as
    // modified only if the history accepts it.
    if (mode == 2) {
        if (CCmdFreezeTracks::Create(m_selection.get(), &renderer, FALSE)) SetModifiedFlag(TRUE);
    } else if (auto command = CCmdFreezeTracks::Create(m_selection.get(), &renderer, TRUE)) {
        if (FileUndo(std::move(command))) SetModifiedFlag(TRUE);
    }
    m_selection->Clear();
    NotifySelectionChanged(nullptr);
}

void CFenwirthMFCDoc::OnProcessBounceToClips() { BounceSelectionToClips(); }

// Works on the user's own selection, unlike the freeze commands, which build theirs. The result is
// TRUE only when a command was made and the undo history kept it.
BOOL CFenwirthMFCDoc::ApplyTrackEffects(BOOL removeEffects) {
    if (!m_seq || !m_selection || m_auditioning || GetEditState().recording) return FALSE;
    CDocFreezeRenderer renderer(this);
    BOOL ok = FALSE;
    if (auto command = CreateCmdApplyTrackEffects(this, m_selection.get(), &renderer, removeEffects))
        ok = FileUndo(std::move(command));
    if (ok) SetModifiedFlag(TRUE);
    m_selection->Clear();
    NotifySelectionChanged(nullptr);
    return ok;
}

void CFenwirthMFCDoc::OnProcessApplyTrackEffects() {
    CApplyAudioFxDlg dialog(AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return;
    ApplyTrackEffects(dialog.RemoveEffects());
}

// Same pattern as ApplyTrackEffects: a command that could not be created or filed gives FALSE, and
// the selection is cleared in either case. The early return comes before that and leaves the
// selection alone.
BOOL CFenwirthMFCDoc::BounceSelectionToClips() {
    if (!m_seq || !m_selection || m_auditioning || GetEditState().recording) return FALSE;
    CDocFreezeRenderer renderer(this);
    BOOL ok = FALSE;
    if (auto command = CCmdBounceSelectionToClips::Create(m_selection.get(), &renderer, 2)) ok = FileUndo(std::move(command));
    if (ok) SetModifiedFlag(TRUE);
    m_selection->Clear();
    NotifySelectionChanged(nullptr);
    return ok;
}

HRESULT CFenwirthMFCDoc::CreatePitchRegions() {
    if (!m_seq || !m_selection || m_auditioning || GetEditState().recording) return E_FAIL;
    CDocFreezeRenderer renderer(this);
    // Starts as a failure, so a Create that returns no command and sets no result still reads as
    // one. A command that the history refuses turns even a successful result back into E_FAIL.
    HRESULT hr = E_FAIL;
    if (auto command = CCmdCreateTonfixRegion::Create(m_selection.get(), &renderer, &hr))
        if (!FileUndo(std::move(command))) hr = E_FAIL;
    if (SUCCEEDED(hr)) SetModifiedFlag(TRUE);
    m_selection->Clear();
    NotifySelectionChanged(nullptr);
    return hr;
}

// Runs whenever the menu state is refreshed, so it only reads. The item needs a stopped transport
// and an unfrozen audio track without a synth.
void CFenwirthMFCDoc::OnUpdateTrackFreeze(CCmdUI* ui) {
    CTrack* track = m_seq ? GetTrack(GetCurrentTrack()) : nullptr;
    const EditState state = GetEditState();
    // A soft-synth track is frozen with its synths (Freeze Synth).
    BOOL enable = track && track->IsAudioTrack() && !track->HasSynthSource() && !m_auditioning && !state.playing &&
                  !state.recording && track->GetStrip().GetFreezeMode() != 1;
    BOOL audio = FALSE;
    // Looks for one clip of kind 1 that holds at least one event and stops there. A track with
    // only empty clips has nothing to render, so the item stays disabled.
    for (LONG c = 0; enable && !audio && c < track->GetClipCount(); ++c)
        if (CStream* clip = track->GetClipAt(c); clip && clip->GetStreamKind() == 1 && clip->GetEventCount() > 0) audio = TRUE;
    ui->Enable(enable && audio ? TRUE : FALSE);
    // The wording follows the mode even while the item is disabled. For a frozen track the text is
    // left as it stands.
    if (track && track->IsAudioTrack() && track->GetStrip().GetFreezeMode() != 1) {
        CString text;
        text.LoadString(track->GetStrip().GetFreezeMode() == 2 ? kRefreezeMenuText : kFreezeMenuText);
        ui->SetText(text.GetString());
    }
}

// Serves both thaw commands. A full thaw accepts modes 1 and 2, while a quick one needs mode 1: in
// mode 2, full goes on and quick shows the message.
BOOL CFenwirthMFCDoc::ThawCurrentTrack(BOOL full) {
    CTrack* track = GetTrack(GetCurrentTrack());
    // A soft-synth track thaws with its synths (Thaw Synth).
    if (!m_seq || !m_selection || !track || m_auditioning || track->HasSynthSource()) return FALSE;
    // A track that was never frozen has no rendered clips to take away.
    if (!track->IsAudioTrack() || track->GetStrip().GetFreezeMode() == 0 ||
        (!full && track->GetStrip().GetFreezeMode() != 1)) {
        AfxMessageBox(kThawNotFrozen, MB_ICONEXCLAMATION);
        return FALSE;
    }
    SelectFreezeMaterial(m_selection.get(), {track->GetId()});
    CDocFreezeRenderer renderer(this);
    BOOL ok = FALSE;
    if (auto command = CCmdThawTracks::Create(m_selection.get(), &renderer, full)) {
        // Only a full thaw enters the undo history. For a quick one the created command is itself
        // the sign of success and is released when this block ends.
        ok = full ? FileUndo(std::move(command)) : TRUE;
    }
    if (ok) SetModifiedFlag(TRUE);
    m_selection->Clear();
    NotifySelectionChanged(nullptr);
    return ok;
}

void CFenwirthMFCDoc::OnTrackThaw() { ThawCurrentTrack(TRUE); }

void CFenwirthMFCDoc::OnTrackQuickUnfreeze() { ThawCurrentTrack(FALSE); }

// The freeze mode is not tested, so the item is also enabled on a track that was never frozen;
// ThawCurrentTrack then explains with a message.
void CFenwirthMFCDoc::OnUpdateTrackThaw(CCmdUI* ui) {
    CTrack* track = m_seq ? GetTrack(GetCurrentTrack()) : nullptr;
    const EditState state = GetEditState();
    ui->Enable(track && track->IsAudioTrack() && !track->HasSynthSource() && !m_auditioning && !state.playing &&
                       !state.recording
                   ? TRUE
                   : FALSE);
}

// ---- Soft synths ----------------------------------------------------------------------------------

HRESULT CFenwirthMFCDoc::GetTrackChainBypass(LONG trackId, BOOL* bypassed) {
    if (!bypassed) return E_POINTER;
    CProjectGraph* graph = GetProjectGraph();
    CAudioBus* bus = graph ? graph->Manager().BusObject(trackId) : nullptr;
    auto* bin = bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr;
    if (!bin) return E_FAIL;
    *bypassed = bin->GetChainBypass();
    return S_OK;
}

HRESULT CFenwirthMFCDoc::SetTrackChainBypass(LONG trackId, BOOL bypass) {
    CProjectGraph* graph = GetProjectGraph();
    CAudioBus* bus = graph ? graph->Manager().BusObject(trackId) : nullptr;
    auto* bin = bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr;
    if (!bin) return E_FAIL;
    // Both sides are brought to TRUE or FALSE before comparing, because a BOOL may hold any
    // nonzero value. A request of 2 on a chain already bypassed compares equal, and the bin is not
    // called needlessly.
    if (bin->GetChainBypass() != (bypass ? TRUE : FALSE)) bin->SetChainBypass(bypass ? TRUE : FALSE);
    return S_OK;
}

// The answer follows the audio setting that keeps all devices open. No configuration, or a failed
// query, counts as FALSE.
BOOL CFenwirthMFCDoc::ReleasesFrozenSynths() {
    IAudConfig* config = AudConfigOf(m_audio);
    if (!config) return FALSE;
    LONG openAll = 0;
    const BOOL release = SUCCEEDED(config->GetAlwaysOpenAllDevices(&openAll)) && openAll ? TRUE : FALSE;
    // The interface pointer was obtained for this call and is given back on the one path that has
    // it, after the last use.
    config->Release();
    return release;
}

void CFenwirthMFCDoc::ShowTrackStrips(const std::set<LONG>& trackIds, BOOL show) {
    // Several views can share one parent frame. The set reduces them to one entry, so two views in
    // one frame cause one update and one refresh. Frames without a state manager are passed over.
    std::set<CTrackViewFrame*> frames;
    for (POSITION at = GetFirstViewPosition(); at;) {
        CView* view = GetNextView(at);
        auto* frame = view ? dynamic_cast<CTrackViewFrame*>(view->GetParentFrame()) : nullptr;
        if (frame && frame->GetStateManager()) frames.insert(frame);
    }
    for (CTrackViewFrame* frame : frames) {
        {
            // The inner block ends the batch before the panes are refreshed, so the refresh comes
            // after all strip changes are in.
            CTVStateManager::StripStateBatch batch(frame->GetStateManager());
            for (const LONG id : trackIds) frame->GetStateManager()->SetStripVisible(int(id), show);
        }
        frame->RefreshAllPanes();
    }
}

namespace {

// The selection of the soft-synth track and the tracks that play its synths.
void SelectSynthTrackGroup(CTrkEvtSelection* selection, CTrack* synthTrack) {
    // The commands work from the selection, so whatever the user had selected must go first or it
    // would be taken along with the synth's tracks.
    selection->Clear();
    for (const LONG id : SynthTrackGroup(synthTrack)) selection->SelectTrack(id, TRUE);
}

}  // namespace

// The synth track is looked up from the current track, and its strip alone decides the mode for
// the whole group. A group already frozen is left alone without a message.
BOOL CFenwirthMFCDoc::FreezeCurrentSynth() {
    CTrack* synth = m_seq ? FindSynthTrackOfTrack(GetTrack(GetCurrentTrack())) : nullptr;
    if (!synth || !m_selection || m_auditioning || GetEditState().recording) return FALSE;
    const LONG mode = synth->GetStrip().GetFreezeMode();
    if (mode == 1) return FALSE;
    SelectSynthTrackGroup(m_selection.get(), synth);
    CDocFreezeRenderer renderer(this);
    BOOL ok = FALSE;
    if (mode == 2) {
        // A refreeze is complete once Create returns a command, which is then dropped. A first
        // freeze, below, succeeds only if filing does.
        ok = CCmdFreezeSynths::Create(m_selection.get(), &renderer, this, FALSE) ? TRUE : FALSE;
    } else if (auto command = CCmdFreezeSynths::Create(m_selection.get(), &renderer, this, TRUE)) {
        ok = FileUndo(std::move(command));
    }
    if (ok) SetModifiedFlag(TRUE);
    m_selection->Clear();
    NotifySelectionChanged(nullptr);
    return ok;
}

BOOL CFenwirthMFCDoc::ThawCurrentSynth(BOOL full) {
    CTrack* synth = m_seq ? FindSynthTrackOfTrack(GetTrack(GetCurrentTrack())) : nullptr;
    if (!synth || !m_selection || m_auditioning) return FALSE;
    const LONG mode = synth->GetStrip().GetFreezeMode();
    // The check comes before the selection is touched, so a refused thaw costs the user nothing
    // but the message.
    if (mode == 0 || (!full && mode != 1)) {
        AfxMessageBox(kThawSynthNotFrozen, MB_ICONEXCLAMATION);
        return FALSE;
    }
    SelectSynthTrackGroup(m_selection.get(), synth);
    CDocFreezeRenderer renderer(this);
    BOOL ok = FALSE;
    if (auto command = CCmdThawSynths::Create(m_selection.get(), &renderer, this, full))
        ok = full ? FileUndo(std::move(command)) : TRUE;
    if (ok) SetModifiedFlag(TRUE);
    m_selection->Clear();
    NotifySelectionChanged(nullptr);
    return ok;
}

void CFenwirthMFCDoc::OnTrackFreezeSynth() { FreezeCurrentSynth(); }

void CFenwirthMFCDoc::OnTrackThawSynth() { ThawCurrentSynth(TRUE); }

void CFenwirthMFCDoc::OnTrackQuickUnfreezeSynth() { ThawCurrentSynth(FALSE); }

void CFenwirthMFCDoc::OnUpdateTrackFreezeSynth(CCmdUI* ui) {
    CTrack* synth = m_seq ? FindSynthTrackOfTrack(GetTrack(GetCurrentTrack())) : nullptr;
    const EditState state = GetEditState();
    // Without a synth track the mode reads as 0, so the disabled item shows the plain freeze
    // wording instead of keeping an old refreeze text.
    const LONG mode = synth ? synth->GetStrip().GetFreezeMode() : 0;
    ui->Enable(synth && mode != 1 && !m_auditioning && !state.playing && !state.recording ? TRUE : FALSE);
    if (mode != 1) {
        CString text;
        text.LoadString(mode == 2 ? kRefreezeSynthMenuText : kFreezeSynthMenuText);
        ui->SetText(text.GetString());
    }
}

// As with ordinary tracks, the mode is left to ThawCurrentSynth, which reports a synth that is not
// frozen.
void CFenwirthMFCDoc::OnUpdateTrackThawSynth(CCmdUI* ui) {
    CTrack* synth = m_seq ? FindSynthTrackOfTrack(GetTrack(GetCurrentTrack())) : nullptr;
    const EditState state = GetEditState();
    ui->Enable(synth && !m_auditioning && !state.playing && !state.recording ? TRUE : FALSE);
}

void CFenwirthMFCDoc::OnTrackFreezeOptions() {
    HWND focus = ::GetFocus();
    CFreezeOptionsDlg page;
    CPropertySheet sheet(u"Freeze Options");
    sheet.AddPage(&page);
    sheet.DoModal();
    // The page is a local object lent to the sheet, so it is taken out again before either is
    // destroyed.
    sheet.RemovePage(&page);
    // The window that had the focus may have been destroyed while the sheet was open, so the
    // handle is checked before the focus returns to it.
    if (focus && ::IsWindow(focus)) ::SetFocus(focus);
}
