/*
 * Lets the user pick recording inputs for several tracks at once in a two-column list, then
 * applies them as one undo step. The page works on its own copies of each track's input and
 * filter, indexed by list row, which is also the track's index in the document. Selecting rows
 * updates the set of selected rows and the two controls below; a choice in either control is
 * written to the selected rows of the matching kind, audio or MIDI. The tracks themselves change
 * only after the dialog closes with OK, when the document command compares each track before and
 * after.
 */
#include "app/documents/TrackSourcesPage.h"

#include <algorithm>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/track/choices/TrackInputChoices.h"
#include "app/documents/TrackPropsState.h"
#include "model/MidiArith.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "seqengine/MidiDevices.h"

namespace {

enum : int { kAudioInputs = 1333, kTrackList = 1620, kMidiInputButton = 2196 };
constexpr UINT kNoInput = 16749, kTrackFormat = 16683, kTrackHeading = 17714, kSourceHeading = 16794,
               kMixed = 18449, kUndoName = 18453;

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// No transport counts as not recording.
BOOL RecordingRuns(CFenwirthDoc* doc) {
    CAppTransport* transport = GetEditGuardTransport(doc ? doc->GetSeq() : nullptr);
    return transport && transport->IsRecordingAnything();
}

}  // namespace

// An entry is added even for a null track, so that index, list row and track position stay in
// step. The filters are the copies made by the capture, so menu edits here don't touch the tracks
// and Cancel has nothing to restore.
CTrackSourcesPropPage::CTrackSourcesPropPage(CFenwirthDoc* doc, CWnd* parent)
    : CGenDialog(kTrackSourcesDialog, parent), m_document(doc) {
    const LONG count = doc ? doc->GetTrackCount(FALSE) : 0;
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = doc->GetTrackAt(i);
        const TrackPropsState state = track ? CaptureTrackProps(doc, track) : TrackPropsState();
        m_inputs.push_back(state.input);
        m_filters.push_back(state.filter);
    }
}

BOOL CTrackSourcesPropPage::OnInitDialog() {
    CGenDialog::OnInitDialog();
    HWND dlg = GetSafeHwnd();
    CSeq* project = m_document->GetSeq();
    HWND combo = ::GetDlgItem(dlg, kAudioInputs);
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(kNoInput).GetString()));
    CSeqPortList ports = CSeqPortList::OfProject(project);
    const LONG audio = AudioInputCountOfEngine(project);
    // The "no input" text is item 0, so port i sits at item i + 1. The selection code below adds 1
    // and the command handler subtracts it; all three must agree.
    for (int i = 0; i < ports.GetInputCount(); ++i)
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ports.GetInputName(EncodeInputPort(i, audio)).c_str()));
    m_list.SubclassDlgItem(kTrackList, this);
    m_list.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    RECT client{};
    m_list.GetClientRect(&client);
    // Room for a vertical scroll bar is left out so that the columns still fit when one appears.
    // The second column takes the remainder of the division: a width of 317 gives 190 and 127.
    const int w = static_cast<int>(client.right - client.left) - ::GetSystemMetrics(SM_CXVSCROLL);
    if (m_list.InsertColumn(0, Text(kTrackHeading).GetString(), LVCFMT_LEFT, w * 3 / 5) < 0 ||
        m_list.InsertColumn(1, Text(kSourceHeading).GetString(), LVCFMT_LEFT, w - w * 3 / 5) < 0)
        return FALSE;
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        CTrack* track = m_document->GetTrackAt(static_cast<LONG>(i));
        CString text;
        text.Format(Text(kTrackFormat).GetString(), static_cast<int>(i + 1));
        if (track) text += track->GetName(TRUE);
        m_list.InsertItem(static_cast<int>(i), text.GetString());
        ShowRow(static_cast<int>(i));
    }
    UpdateControls();
    return TRUE;
}

// Shows the page's pending value, not what the track has now. m_inputs counts for audio rows and
// m_filters for MIDI rows.
void CTrackSourcesPropPage::ShowRow(int row) {
    CTrack* track = m_document->GetTrackAt(row);
    if (!track) return;
    const CString text = track->IsAudioTrack() ? FormatAudioInputName(m_document->GetSeq(), m_inputs[size_t(row)])
                                               : FormatMidiInputName(m_filters[size_t(row)].get(), m_document ? m_document->GetSeq() : nullptr);
    m_list.SetItemText(row, 1, text.GetString());
}

// Must run after each change of the selection or of a MIDI filter. Either control is disabled when
// no selected row is of its kind or while recording runs.
void CTrackSourcesPropPage::UpdateControls() {
    HWND dlg = GetSafeHwnd();
    bool hasAudio = false, hasMidi = false;
    for (int row : m_selected) {
        CTrack* track = m_document->GetTrackAt(row);
        if (!track) break;
        (track->IsAudioTrack() ? hasAudio : hasMidi) = true;
        // Both kinds found, so further rows can't change the answer.
        if (hasAudio && hasMidi) break;
    }
    ::EnableWindow(::GetDlgItem(dlg, kAudioInputs), hasAudio && !RecordingRuns(m_document));
    ::EnableWindow(::GetDlgItem(dlg, kMidiInputButton), hasMidi && !RecordingRuns(m_document));
    // The selected audio rows' common input shows in the combo box, the MIDI rows' on the button.
    const LONG audio = AudioInputCountOfEngine(m_document->GetSeq());
    bool commonSet = false, mixed = false;
    LONG common = -1;
    CString caption;
    for (int row : m_selected) {
        CTrack* track = m_document->GetTrackAt(row);
        if (!track) break;
        if (track->IsAudioTrack()) {
            const LONG input = m_inputs[size_t(row)];
            if (!commonSet) common = input, commonSet = true;
            else if (input != common) mixed = true;
        } else {
            const CString text = FormatMidiInputName(m_filters[size_t(row)].get(), m_document ? m_document->GetSeq() : nullptr);
            // Once two texts differ the caption becomes the mixed text, and it stays so: for A, B,
            // B the last B differs from the mixed text and yields it again.
            caption = caption.IsEmpty() || caption == text ? text : Text(kMixed);
        }
    }
    // One shared input is selected in the combo box; differing ones clear it with -1. With no
    // audio row selected neither branch runs, and the disabled box keeps its last item.
    if (commonSet && !mixed)
        ::SendMessageW(::GetDlgItem(dlg, kAudioInputs), CB_SETCURSEL,
                       static_cast<WPARAM>(common == -1 ? 0 : DecodeInputPort(common, audio) + 1), 0);
    else if (mixed)
        ::SendMessageW(::GetDlgItem(dlg, kAudioInputs), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    if (hasMidi) ::SetDlgItemTextW(dlg, kMidiInputButton, caption.GetString());
}

void CTrackSourcesPropPage::RunMidiMenu() {
    // The menu edits one filter, that of the first selected MIDI row that has one, and the result
    // is then copied to the other selected MIDI rows.
    auto first = std::find_if(m_selected.begin(), m_selected.end(), [&](int row) {
        CTrack* track = m_document->GetTrackAt(row);
        return track && !track->IsAudioTrack() && m_filters[size_t(row)];
    });
    if (first == m_selected.end()) return;
    IStripInputFilter* filter = m_filters[size_t(*first)].get();
    RECT r{};
    ::GetWindowRect(::GetDlgItem(GetSafeHwnd(), kMidiInputButton), &r);
    HMENU menu = ::CreatePopupMenu();
    // Read once, so that building the menu and applying the choice work from the same answer even
    // if recording starts or stops while the menu is open.
    const BOOL recording = RecordingRuns(m_document);
    BuildMidiInputMenu(menu, filter, recording, m_document);
    // TPM_RETURNCMD hands the chosen id back here instead of sending a WM_COMMAND; it is 0 when
    // the menu is dismissed.
    const UINT id = static_cast<UINT>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, r.left, r.bottom, 0, GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    // Only a result of 0 goes on to spread the filter over the other rows.
    if (ApplyMidiInputMenuChoice(id, filter, recording, m_document) != 0) return;
    for (int row : m_selected) {
        CTrack* track = m_document->GetTrackAt(row);
        if (!track || track->IsAudioTrack() || !m_filters[size_t(row)]) continue;
        // The edited filter is its own source and needs no copy, but its row is still redrawn.
        if (m_filters[size_t(row)].get() != filter) m_filters[size_t(row)]->CopyFrom(filter);
        ShowRow(row);
    }
    UpdateControls();
}

BOOL CTrackSourcesPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kAudioInputs && code == CBN_SELCHANGE) {
        const LONG item = static_cast<LONG>(::SendMessageW(::GetDlgItem(GetSafeHwnd(), kAudioInputs), CB_GETCURSEL, 0, 0));
        // CB_GETCURSEL gives -1 when nothing is selected, as after mixed inputs; the rows then
        // keep their values.
        if (item >= 0) {
            const LONG stored = EncodeInputPort(item - 1, AudioInputCountOfEngine(m_document->GetSeq()));
            for (int row : m_selected) {
                CTrack* track = m_document->GetTrackAt(row);
                if (!track || !track->IsAudioTrack()) continue;
                m_inputs[size_t(row)] = stored;
                ShowRow(row);
            }
        }
        return TRUE;
    }
    if (id == kMidiInputButton && code == BN_CLICKED) {
        RunMidiMenu();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

BOOL CTrackSourcesPropPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Other notifications carry different structures, but all begin with the same header. The list
    // fields may be read only once the id and code have matched.
    const NMLISTVIEW* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
    if (nm && nm->hdr.idFrom == UINT_PTR(kTrackList) && nm->hdr.code == LVN_ITEMCHANGED) {
        // Reacts only when the selected bit flips. Old state 1 (focused) and new state 3 (focused
        // and selected) differ by 2, the selected bit; a move from 0 to 1 changes focus only and
        // is ignored.
        if ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED) {
            if (nm->uNewState & LVIS_SELECTED) m_selected.insert(nm->iItem);
            else m_selected.erase(nm->iItem);
            UpdateControls();
        }
        if (result) *result = 0;
        return TRUE;
    }
    return CGenDialog::OnNotify(wParam, lParam, result);
}

// Changes nothing on Cancel. On OK each track is captured, changed and captured again, and only
// tracks that really differ enter the undo step.
void CFenwirthMFCDoc::OnTrackSources() {
    if (!m_seq) return;
    CTrackSourcesPropPage page(this, AfxGetMainWnd());
    if (page.DoModal() != IDOK) return;
    auto action = std::make_unique<CCmdTrackPropsChange>(this, kUndoName);
    const std::vector<LONG>& inputs = page.GetInputs();
    const auto& filters = page.GetFilters();
    for (size_t i = 0; i < inputs.size(); ++i) {
        CTrack* track = GetTrackAt(static_cast<LONG>(i));
        if (!track) continue;
        TrackPropsState before = CaptureTrackProps(this, track), wanted = before;
        wanted.input = inputs[i];
        // Replaces the pointer in this copy only, so the filter held by the "before" state stays
        // intact for undo. A row without a filter keeps the captured one.
        if (filters[i]) wanted.filter = filters[i];
        ApplyTrackProps(this, track, wanted);
        // Captured afresh, so redo restores what the track accepted, even if that differs from
        // what was asked for.
        TrackPropsState after = CaptureTrackProps(this, track);
        if (!SameTrackProps(before, after)) action->Add(track->GetId(), std::move(before), std::move(after));
    }
    NotifyViews(nullptr, 6, -1);
    NotifyViews(nullptr, 9, -1);
    // With nothing changed the document isn't marked modified and no empty step enters the
    // history.
    if (action->IsEmpty()) return;
    SetModifiedFlag(TRUE);
    FileUndo(std::move(action));
}

void CFenwirthMFCDoc::OnUpdateTrackSources(CCmdUI* ui) {
    if (ui) ui->Enable(m_seq != nullptr && GetTrackCount(FALSE) > 0);
}
