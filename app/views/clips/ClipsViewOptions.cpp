// The clips pane's track view options command: the dialog gets the frame's, the pane's and the
// splitter's current values; OK gives each back to its owner and keeps the pane's own five under
// "Track View".
#include "app/AppRegKey.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/track/dialogs/TrackViewOptionsDlg.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/user/Dialog.h"

// Stays enabled even without a frame, in which case OnTrackViewOptions returns before showing a
// dialog.
void CClipsView::OnUpdateTrackViewOptions(CCmdUI* ui) { ui->Enable(TRUE); }

// The dialog works on copies: values are loaded into its controls, and owners are written only
// after OK.
void CClipsView::OnTrackViewOptions() {
    if (!m_frame) return;
    CTrackFrameSplitterWnd& splitter = m_frame->GetPaneSplitter();
    CTrackViewOptionsDlg dlg(nullptr);
    dlg.m_trackSeparators.SetValue(m_frame->GetTrackSeparators());
    dlg.m_verticalRules.SetValue(m_frame->GetVerticalRules());
    dlg.m_setNowOnLeftClick.SetValue(m_frame->GetSetNowOnLeftClick());
    dlg.m_setNowOnRightClick.SetValue(m_frame->GetSetNowOnRightClick());
    dlg.m_drawClipNames.SetValue(m_settings.drawClipNames);
    dlg.m_drawClipContents.SetValue(m_settings.drawClipContents);
    dlg.m_audioInDecibels.SetValue(m_settings.audioAsDb);
    dlg.m_nAudioViewer = int(m_settings.audioViewer);
    dlg.m_nMidiViewer = int(m_settings.midiViewer);
    dlg.m_showScales.SetValue(splitter.GetScalesShown());
    // Nothing has been written up to here, so leaving the dialog in another way changes neither
    // the settings nor the registry.
    if (dlg.DoModal() != IDOK) return;

    m_settings.drawClipNames = dlg.m_drawClipNames.GetValue();
    m_settings.drawClipContents = dlg.m_drawClipContents.GetValue();
    m_frame->SetSetNowOnLeftClick(dlg.m_setNowOnLeftClick.GetValue());
    m_frame->SetSetNowOnRightClick(dlg.m_setNowOnRightClick.GetValue());
    m_frame->SetVerticalRules(dlg.m_verticalRules.GetValue());
    m_frame->SetTrackSeparators(dlg.m_trackSeparators.GetValue());
    // The track pane is repainted, at once, only when the decibel choice really changed; the
    // comparison must come before the setting is overwritten.
    if (dlg.m_audioInDecibels.GetValue() != m_settings.audioAsDb) {
        m_settings.audioAsDb = dlg.m_audioInDecibels.GetValue();
        if (CTrackView* tracks = m_frame->GetTrackView()) {
            tracks->Invalidate(TRUE);
            tracks->UpdateWindow();
        }
    }
    m_settings.audioViewer = DWORD(dlg.m_nAudioViewer);
    m_settings.midiViewer = DWORD(dlg.m_nMidiViewer);
    splitter.SetScalesShown(dlg.m_showScales.GetValue());
    {
        // The flags are stored as 1 or 0 and the two viewer numbers as they are. The key lives
        // only inside these braces, so it is gone before the layout and repaint below.
        CAppRegKey key(u"Track View", TRUE);
        key.WriteDWord(u"DrawClipNames", m_settings.drawClipNames ? 1 : 0);
        key.WriteDWord(u"DrawClipContents", m_settings.drawClipContents ? 1 : 0);
        key.WriteDWord(u"AudioAsDb", m_settings.audioAsDb ? 1 : 0);
        key.WriteDWord(u"AudioViewer", m_settings.audioViewer);
        key.WriteDWord(u"MidiViewer", m_settings.midiViewer);
    }
    // Runs after SetScalesShown so that the panes are laid out for the new choice before they are
    // invalidated.
    splitter.RecalcLayout();
    Invalidate(TRUE);
    // The second pane of the bus row is repainted as well, if there is one.
    if (CWnd* busData = splitter.GetPane(CTrackViewFrame::kRowBuses, 1)) busData->Invalidate(TRUE);
}
