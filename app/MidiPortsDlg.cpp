/*
 * Fills two list boxes with the MIDI inputs and outputs, selects the open ones, and on OK closes
 * the ports and reopens the selected ones by name in list order. Names are the only link between
 * lists and devices, so the snapshots, the selection and the reopening all pass vectors of names.
 * The choice is opened before the no-port warnings run, since they test how many ports are then
 * open. A warning answered with OK keeps the dialog up with that choice in force, and Cancel then
 * reopens the snapshots. Starting a recording can show the same input warning and lead into the
 * dialog.
 */
#include "app/MidiPortsDlg.h"

#include "app/AppRegKey.h"
#include "app/CtrlSurfaceHost.h"
#include "app/EditGuards.h"
#include "app/MainFrame.h"
#include "app/SurfaceStartup.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/TypedCollection.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/SysxInput.h"

namespace {
constexpr const WCHAR* kWarnAboutMidi = u"Warn About MIDI";

// The selection uses the index that LB_ADDSTRING returns, because a sorted list box may place the
// text elsewhere than at the end; a negative result is an error and selects nothing.
void AddEntry(CWnd* dlg, int listId, LPCWSTR text, BOOL selected) {
    const LRESULT at = dlg->SendDlgItemMessage(listId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at >= 0 && selected) dlg->SendDlgItemMessage(listId, LB_SETSEL, TRUE, at);
}

// The length asked for leaves out the closing null but LB_GETTEXT writes it, so the buffer is one
// longer and is cut back afterwards. An error (negative length) and an empty entry both give an
// empty string.
std::u16string EntryText(const CWnd* dlg, int listId, int index) {
    const LRESULT length = dlg->SendDlgItemMessage(listId, LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (length <= 0) return {};
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    dlg->SendDlgItemMessage(listId, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

// Asks whether the system lists an input at all, open or not; the warnings need this because
// without one there is nothing to pick.
bool HasAnyInputDevice() {
    FWList<CMidiInDev*>* all = GetMidiInDevList();
    return all && all->GetCount() > 0;
}
bool HasAnyOutputDevice() {
    FWList<CMidiOutDev*>* all = GetMidiOutDevList();
    return all && all->GetCount() > 0;
}
}  // namespace

DWORD ReadWarnAboutMidi() {
    CAppRegKey key(nullptr, FALSE);
    return key.ReadDWord(kWarnAboutMidi, 1);
}

void WriteWarnAboutMidi(DWORD warn) {
    CAppRegKey key(nullptr, TRUE);
    key.WriteDWord(kWarnAboutMidi, warn);
}

// ---- The two warnings ----------------------------------------------------------------------

BOOL CNoMidiPortsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CheckDlgButton(kWarnAboutMidiCheck, m_dontWarn ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

BOOL CNoMidiPortsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kWarnAboutMidiCheck && HIWORD(wParam) == BN_CLICKED) {
        m_dontWarn = IsDlgButtonChecked(kWarnAboutMidiCheck) == BST_CHECKED;
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- The devices dialog --------------------------------------------------------------------

CMidiPortsDlg::CMidiPortsDlg(CWnd* parent) : CGenDialog(kMidiPortsTemplate, parent) {}

BOOL CMidiPortsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    if (FWList<CMidiInDev*>* all = GetMidiInDevList())
        for (int i = 0; i < all->GetCount(); ++i)
            if (CMidiInDev* dev = all->GetAt(i)) AddEntry(this, kMidiPortsInList, dev->GetName(), dev->IsOpen());
    // The open outputs first, in port order; the rest after them as the system lists them.
    std::vector<std::u16string> listed = OpenOutputNames();
    // The vector goes on to serve as the record of names already shown.
    for (const std::u16string& name : listed) AddEntry(this, kMidiPortsOutList, name.c_str(), TRUE);
    if (FWList<CMidiOutDev*>* all = GetMidiOutDevList())
        for (int i = 0; i < all->GetCount(); ++i) {
            CMidiOutDev* dev = all->GetAt(i);
            if (!dev) continue;
            std::u16string name = dev->GetName();
            bool seen = false;
            // With A open and the system listing A, B, B, the list becomes A, B: a name shown once
            // is not added again, since ports are reopened by name.
            for (const std::u16string& l : listed) seen = seen || l == name;
            if (seen) continue;
            AddEntry(this, kMidiPortsOutList, name.c_str(), FALSE);
            listed.push_back(std::move(name));
        }
    CheckDlgButton(kWarnAboutMidiCheck, ReadWarnAboutMidi() ? BST_CHECKED : BST_UNCHECKED);
    m_inputsBefore = OpenInputNames();
    m_outputsBefore = OpenOutputNames();
    return TRUE;
}

BOOL CMidiPortsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == kMidiPortsToTop) {
            OnMoveSelectedToTop();
            return TRUE;
        }
        if (LOWORD(wParam) == kWarnAboutMidiCheck) {
            // Stored at the click and not at OK, so Cancel leaves the new setting in force.
            WriteWarnAboutMidi(IsDlgButtonChecked(kWarnAboutMidiCheck) == BST_CHECKED ? 1 : 0);
            return TRUE;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// Keeps the moved entries in their relative order: with B and D selected in A B C D, the list goes
// B A C D, then B D A C. Taking an entry out at i and putting it back above i leaves the entries
// after i where they were, so the loop can run on.
void CMidiPortsDlg::OnMoveSelectedToTop() {
    const int count = static_cast<int>(SendDlgItemMessage(kMidiPortsOutList, LB_GETCOUNT));
    int target = 0;
    for (int i = 0; i < count; ++i) {
        if (SendDlgItemMessage(kMidiPortsOutList, LB_GETSEL, static_cast<WPARAM>(i)) <= 0) continue;
        // A selected entry already at its place is left alone but still takes up a target slot.
        if (i > target) {
            const std::u16string text = EntryText(this, kMidiPortsOutList, i);
            SendDlgItemMessage(kMidiPortsOutList, LB_DELETESTRING, static_cast<WPARAM>(i));
            SendDlgItemMessage(kMidiPortsOutList, LB_INSERTSTRING, static_cast<WPARAM>(target),
                               reinterpret_cast<LPARAM>(text.c_str()));
            // The reinserted entry comes back unselected, and OK opens only selected ones.
            SendDlgItemMessage(kMidiPortsOutList, LB_SETSEL, TRUE, target);
        }
        ++target;
    }
}

std::vector<std::u16string> CMidiPortsDlg::Selected(int listId) const {
    std::vector<std::u16string> names;
    const int count = static_cast<int>(SendDlgItemMessage(listId, LB_GETCOUNT));
    for (int i = 0; i < count; ++i)
        if (SendDlgItemMessage(listId, LB_GETSEL, static_cast<WPARAM>(i)) > 0) names.push_back(EntryText(this, listId, i));
    return names;
}

std::vector<std::u16string> CMidiPortsDlg::OpenInputNames() {
    std::vector<std::u16string> names;
    for (CMidiInDev* dev : GetOpenedMidiInDevices())
        if (dev && dev->IsOpen()) names.emplace_back(dev->GetName());
    return names;
}

// Walks the port numbers upward, so reopening these names in turn keeps the outputs' numbering.
std::vector<std::u16string> CMidiPortsDlg::OpenOutputNames() {
    std::vector<std::u16string> names;
    for (int port = 0; port < GetMidiOutDevCount(); ++port)
        if (CMidiOutDev* dev = GetMidiOutDev(port); dev && dev->IsOpen()) names.emplace_back(dev->GetName());
    return names;
}

void CMidiPortsDlg::OpenPorts(const std::vector<std::u16string>& inputs, const std::vector<std::u16string>& outputs) {
    CloseMidiInDevices();
    for (const std::u16string& name : inputs) OpenMidiInDeviceByName(name.c_str());
    SaveMidiInDeviceList();
    // The echo is stopped before the outputs close and started again only once the new ones are
    // open, so it does not run across the swap.
    StopSysxEcho();
    CloseMidiOutDevices();
    for (const std::u16string& name : outputs) OpenMidiOutDeviceByName(name.c_str());
    SaveMidiOutDeviceList();
    StartSysxEcho();
    // The views that show ports (track outputs, the console's strips) read the new set.
    NotifyAllProjectDocs(25, 0);
    NotifyAllProjectDocs(9, -1);
}

void CMidiPortsDlg::OnOK() {
    CMainFrame* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
    BOOL stayOpen = FALSE;
    {
        // The braces bound the life of this stop: it spans the port change and the warnings, and
        // has ended before the dialog closes.
        CTransportStopForEdit stop(doc ? doc->GetSeq() : nullptr);
        const std::vector<std::u16string> inputs = Selected(kMidiPortsInList), outputs = Selected(kMidiPortsOutList);
        CCtrlSurface* surfaces = ProgramSurfaceHost();
        // Gets the counts of the coming selection while the old ports are still open; the inputs
        // are reconnected only after the new ones have been opened.
        if (surfaces) surfaces->ValidatePorts(static_cast<int>(inputs.size()), static_cast<int>(outputs.size()));
        OpenPorts(inputs, outputs);
        if (surfaces) surfaces->ReconnectInputs();
        // Set before the warnings, since one of them may keep the dialog open and Cancel must then
        // know there is something to put back.
        m_applied = true;
        // At most one warning is shown, and outputs come first: with neither kind open and
        // warnings on, the inputs are not tested.
        if (GetMidiOutDevCount() == 0 && ReadWarnAboutMidi())
            stayOpen = WarnNoOutputs();
        else if (GetMidiInDevCount() == 0 && ReadWarnAboutMidi())
            stayOpen = WarnNoInputs();
    }
    if (!stayOpen) CGenDialog::OnOK();
}

void CMidiPortsDlg::OnCancel() {
    // An OK that stayed open for a warning has already opened its choice: Cancel puts back the
    // ports the dialog found.
    if (m_applied) {
        CMainFrame* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
        CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
        CTransportStopForEdit stop(doc ? doc->GetSeq() : nullptr);
        // The snapshots are not renewed at OK, so this returns to the state before the first OK
        // even after several.
        OpenPorts(m_inputsBefore, m_outputsBefore);
        m_applied = false;
    }
    CGenDialog::OnCancel();
}

BOOL CMidiPortsDlg::Warn(CNoMidiPortsDlg& warning) {
    MessageBeep(MB_ICONEXCLAMATION);
    const INT_PTR result = warning.DoModal();
    // The box counts whichever button closed the warning. The dialog's own check box is updated
    // with it, as it was read from the setting only when the dialog came up.
    if (warning.m_dontWarn) {
        WriteWarnAboutMidi(0);
        CheckDlgButton(kWarnAboutMidiCheck, BST_UNCHECKED);
    }
    return result == IDOK;
}

BOOL CMidiPortsDlg::WarnNoOutputs() {
    if (!HasAnyOutputDevice()) return FALSE;
    CNoMidiOutPortsDlg warning(this);
    return Warn(warning);
}

BOOL CMidiPortsDlg::WarnNoInputs() {
    if (!HasAnyInputDevice()) return FALSE;
    CNoMidiInPortsDlg warning(this);
    return Warn(warning);
}

BOOL WarnIfNoMidiInput(CWnd* parent, CSeq* project) {
    const RecordingTakes takes = WhatARecordingTakes(project);
    // Any one of these lets the recording start without a word: it takes no MIDI, an input is
    // open, the system has none, or warnings are off.
    if (!takes.midi || GetMidiInDevCount() != 0 || !HasAnyInputDevice() || !ReadWarnAboutMidi()) return TRUE;
    MessageBeep(MB_ICONEXCLAMATION);
    CNoMidiInPortsDlg warning(parent);
    const INT_PTR result = warning.DoModal();
    if (warning.m_dontWarn) WriteWarnAboutMidi(0);
    if (result == IDOK) ShowMidiPortsDialog(parent);
    // Told once: a recording that would still take nothing does not start, and is not told again.
    return !TakesNothingWithoutMidiInput(takes);
}

void ShowMidiPortsDialog(CWnd* parent) {
    CMidiPortsDlg dlg(parent);
    dlg.DoModal();
}
