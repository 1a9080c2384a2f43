/*
 * Runs the paste options dialog and keeps its choices for the next use, in m_values and in the
 * store under PasteOptions. OnInitDialog copies m_values into m_work, the controls work on m_work,
 * and OnOK copies it back and saves it, so Cancel drops the edits. ApplyRules enables controls
 * from the clipboard facts and the current choices, and Layout switches between the basic and the
 * advanced mode. PrepareForDocument has to run before the dialog opens, because OnInitDialog reads
 * the project and facts it sets. Times and lengths are ticks shifted left by 16 bits.
 */
#include "app/documents/PasteDlg.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "app/AppRegKey.h"
#include "app/documents/EditCommandDlgs.h"
#include "commands/edit/Paste.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

enum : int {
    kEvents = 1007, kTempos = 1008, kMeters = 1009, kMarkers = 1010, kLinkRepetitions = 1011, kLinkToSource = 1012,
    kAlign = 1014, kExisting = 1015, kTimeField = 1019, kRepetitions = 1020, kStartingTrack = 1021, kToOneTrack = 1022,
    kLengthLabel = 1023, kLengthField = 1024, kNewClips = 1026, kExistingClips = 1027, kRule = 1029,
    kToTracks = 2061, kToBus = 2062, kBusList = 2063, kClipAutomation = 2064, kTrackAutomation = 2065,
    kAdvanced = 442,
};
constexpr UINT kNewTrackText = 26755, kAdvancedText = 17156, kNotATime = 17562;

// The controls that only the advanced mode shows.
constexpr int kAdvancedOnly[19] = {1029, 1014, 1011, 1023, 1024, 1025, 1015, 1016, 1017, 1028,
                                   1030, 1026, 1027, 1007, 1008, 1009, 1010, 2064, 2065};

// The values kept in the store, with their names.
struct Stored {
    // Each row of kStored sets one of flag and number and leaves the other null; LoadOptions and
    // SaveOptions tell a yes/no value from a list index by that.
    LPCWSTR name;
    BOOL PasteDialogValues::*flag;
    int PasteDialogValues::*number;
};
const Stored kStored[] = {
    {u"PasteMarkers", &PasteDialogValues::markers, nullptr},
    {u"PasteTempos", &PasteDialogValues::tempos, nullptr},
    {u"PasteAlignToMeasures", &PasteDialogValues::alignToMeasures, nullptr},
    {u"PasteToOneTrack", &PasteDialogValues::toOneTrack, nullptr},
    {u"PasteLinkRepetitions", &PasteDialogValues::linkRepetitions, nullptr},
    {u"PasteLinkToSource", &PasteDialogValues::linkToSource, nullptr},
    {u"PasteEventsAndClips", &PasteDialogValues::events, nullptr},
    {u"PasteClipAutomation", &PasteDialogValues::clipAutomation, nullptr},
    {u"PasteTrackBusAutomation", &PasteDialogValues::trackAutomation, nullptr},
    {u"PasteMeterKey", &PasteDialogValues::meters, nullptr},
    {u"PasteDoWithExisting", nullptr, &PasteDialogValues::doWithExisting},
    {u"PasteIntoNewOrExistingClips", nullptr, &PasteDialogValues::method},
    {u"PasteAdvanced", &PasteDialogValues::advanced, nullptr},
};

// TRUE until a dialog first opens. The store is read that once; after that m_values carries the
// choices from one opening to the next.
BOOL g_loadOptions = TRUE;
std::unique_ptr<CEditPasteDlg> g_dialog;

// A length as measures:beats:ticks counted from 0, in the meter at the paste time.
void MeasureUnits(CSeq* project, LONGLONG at, LONG* measure, LONG* beat) {
    const CMeterMap* meters = project ? project->GetMeterMap() : nullptr;
    // Drops the 16 fraction bits to get whole ticks. Without a meter map a measure is 3840 ticks
    // and a beat 960, four beats to the measure. The lower limit of 1 keeps FormatLength from
    // dividing by zero.
    const LONG tick = static_cast<LONG>(std::max<LONGLONG>(at, 0) >> 16);
    *measure = meters ? std::max<LONG>(meters->GetMeasureLengthAt(tick), 1) : 3840;
    *beat = meters ? std::max<LONG>(meters->GetBeatLengthAt(tick), 1) : 960;
}

CString FormatLength(CSeq* project, LONGLONG at, LONGLONG length) {
    LONG measure = 3840, beat = 960;
    MeasureUnits(project, at, &measure, &beat);
    const LONGLONG ticks = std::max<LONGLONG>(length, 0) >> 16;
    CString text;
    // With a measure of 3840 and a beat of 960, 5000 ticks show as 1:01:200: one measure leaves
    // 1160, which holds one beat, and 5000 % 960 is 200.
    text.Format(u"%d:%02d:%03d", static_cast<int>(ticks / measure), static_cast<int>(ticks % measure / beat),
                static_cast<int>(ticks % beat));
    return text;
}

BOOL ParseLength(CSeq* project, LONGLONG at, const CString& text, LONGLONG* length) {
    LONG measure = 3840, beat = 960;
    MeasureUnits(project, at, &measure, &beat);
    char narrow[64] = {};
    // At most 63 characters are copied, so the zeroed buffer stays terminated. A character outside
    // ASCII becomes a question mark, which the scan below refuses.
    for (int i = 0; i < text.GetLength() && i < 63; ++i)
        narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    int m = 0, b = 0, t = 0;
    char rest = 0;
    // The last %c catches text after the third number, so 1:2:3 scans as 3 fields and passes,
    // while 1:2:3x scans as 4 and is refused. With the default units 1:2:3 is 3840 + 1920 + 3 =
    // 5763 ticks. On refusal length is left as it was, which OnAlign relies on.
    if (std::sscanf(narrow, " %d:%d:%d %c", &m, &b, &t, &rest) != 3 || m < 0 || b < 0 || t < 0 || m > 100000 ||
        b > 1000 || t > 100000)
        return FALSE;
    *length = (static_cast<LONGLONG>(m) * measure + static_cast<LONGLONG>(b) * beat + t) << 16;
    return TRUE;
}

}  // namespace

CEditPasteDlg* GetPasteDialog() {
    // One dialog object is made on demand and used again, which is what keeps m_values between
    // pastes. The result is null when the allocation fails.
    if (!g_dialog) g_dialog.reset(new (std::nothrow) CEditPasteDlg());
    return g_dialog.get();
}

void DestroyPasteDialog() { g_dialog.reset(); }

CEditPasteDlg::CEditPasteDlg() : CDialog(kDialogId) {}

void CEditPasteDlg::PrepareForDocument(CSeq* project, const PasteClipboardFacts& facts, LONGLONG unalignedLength) {
    m_project = project;
    m_facts = facts;
    m_unaligned = unalignedLength;
}

void CEditPasteDlg::LoadOptions() {
    CAppRegKey key(u"PasteOptions", TRUE);
    PasteDialogValues defaults;
    // Where the store has no value yet, the two kinds of automation start ticked just when the
    // clipboard holds them.
    defaults.clipAutomation = m_facts.clipAutomation;
    defaults.trackAutomation = m_facts.trackAutomation;
    for (const Stored& s : kStored) {
        if (s.flag) m_values.*s.flag = key.ReadDWord(s.name, defaults.*s.flag ? 1 : 0) ? TRUE : FALSE;
        // Limited while still unsigned, so a stored 0xFFFFFFFF becomes 2 and not -1. The existing
        // material list has three entries; method has two radio buttons and is cut to 1 below, so
        // a stored 7 ends as 2 and 1.
        if (s.number) m_values.*s.number = static_cast<int>(std::min<DWORD>(key.ReadDWord(s.name, 0), 2));
    }
    m_values.method = std::min(m_values.method, 1);
}

void CEditPasteDlg::SaveOptions() {
    CAppRegKey key(u"PasteOptions", TRUE);
    for (const Stored& s : kStored)
        key.WriteDWord(s.name, s.flag ? (m_values.*s.flag ? 1 : 0) : static_cast<DWORD>(m_values.*s.number));
}

BOOL CEditPasteDlg::Checked(int id) const { return IsDlgButtonChecked(id) == BST_CHECKED ? TRUE : FALSE; }

// The rules pass what they would allow and the mode has the last word, so a change of mode must be
// followed by ApplyRules.
void CEditPasteDlg::Enable(int id, BOOL on) {
    // Hidden in the basic mode, an advanced control takes no keys either.
    if (!m_work.advanced && std::find(std::begin(kAdvancedOnly), std::end(kAdvancedOnly), id) != std::end(kAdvancedOnly))
        on = FALSE;
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on);
}

BOOL CEditPasteDlg::OnInitDialog() {
    if (g_loadOptions) {
        LoadOptions();
        g_loadOptions = FALSE;
    }
    m_work = m_values;
    const BOOL material = m_facts.midi || m_facts.audio;
    // One clipboard track holding material goes to one track; MIDI with audio never does.
    m_work.toOneTrack = m_facts.trackCount == 1 && material;
    if (m_facts.midi && m_facts.audio) m_work.toOneTrack = FALSE;
    // Audio and clip automation go into new clips only, so the method returns to the first radio
    // button; ApplyRules disables the other by the same test.
    const BOOL noExistingClips = m_facts.audio || m_facts.clipAutomation;
    if (noExistingClips) m_work.method = 0;
    if (!m_facts.fromThisProject) m_work.linkToSource = FALSE;
    HWND dlg = GetSafeHwnd();
    HWND tracks = ::GetDlgItem(dlg, kStartingTrack);
    const LONG count = m_project ? m_project->GetTrackCount(FALSE) : 0;
    for (LONG i = 0; i < count; ++i) {
        CString text;
        text.Format(u"%d", static_cast<int>(i + 1));
        ::SendMessageW(tracks, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    CString newTrack;
    newTrack.LoadString(kNewTrackText);
    ::SendMessageW(tracks, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(newTrack.GetString()));
    // The list holds the tracks and then the new track entry, so 0 to count are valid. A kept
    // index of 12 in a project of 5 tracks becomes 5, the new track.
    m_work.startingTrack = std::clamp<int>(m_work.startingTrack, 0, static_cast<int>(count));
    HWND existing = ::GetDlgItem(dlg, kExisting);
    for (const char16_t* text : {u"Blend with existing material", u"Replace existing material",
                                 u"Slide existing material later"})
        ::SendMessageW(existing, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The buses track automation can go to; the kept bus stays chosen while the project has it.
    HWND buses = ::GetDlgItem(dlg, kBusList);
    // Stays -1 when the kept bus is not among the clipboard facts' buses. The first bus then takes
    // its place, and with no buses at all -1 clears the selection.
    int chosen = -1;
    for (const auto& [id, name] : m_facts.buses) {
        const LRESULT at = ::SendMessageW(buses, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        ::SendMessageW(buses, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(id));
        if (id == m_work.destinationBus) chosen = static_cast<int>(at);
    }
    if (chosen < 0 && !m_facts.buses.empty()) {
        chosen = 0;
        m_work.destinationBus = m_facts.buses.front().first;
    }
    if (m_facts.buses.empty()) m_work.destinationBus = 0;
    ::SendMessageW(buses, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    // The base class runs DoDataExchange, which selects list entries by index, so the lists must
    // be filled and m_work settled before it. ApplyRules comes later because it reads the
    // controls' states.
    CDialog::OnInitDialog();
    CheckRadioButton(kToTracks, kToBus, kToTracks);
    Layout(TRUE);
    ApplyRules();
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(dlg, kTimeField)), TRUE);
    // FALSE tells the dialog manager that the focus has already been set, here to the time field.
    return FALSE;
}

void CEditPasteDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    const std::pair<int, BOOL*> boxes[] = {
        {kMarkers, &m_work.markers},   {kTempos, &m_work.tempos},           {kAlign, &m_work.alignToMeasures},
        {kToOneTrack, &m_work.toOneTrack}, {kLinkRepetitions, &m_work.linkRepetitions},
        {kLinkToSource, &m_work.linkToSource}, {kEvents, &m_work.events},  {kClipAutomation, &m_work.clipAutomation},
        {kTrackAutomation, &m_work.trackAutomation}, {kMeters, &m_work.meters}};
    for (const auto& [id, value] : boxes) {
        // DDX_Check works on an int, so the BOOL passes through v whichever way the data goes.
        int v = *value ? 1 : 0;
        DDX_Check(pDX, id, v);
        *value = v ? TRUE : FALSE;
    }
    DDX_Text(pDX, kRepetitions, m_work.repetitions);
    DDV_MinMaxInt(pDX, m_work.repetitions, 1, 100);
    // A repetition count outside 1 to 100 ends the exchange here, so the time and length raise no
    // second message and keep their values in m_work.
    if (pDX->m_bFail) return;
    DDX_CBIndex(pDX, kExisting, m_work.doWithExisting);
    DDX_CBIndex(pDX, kStartingTrack, m_work.startingTrack);
    DDX_Radio(pDX, kNewClips, m_work.method);
    HWND dlg = GetSafeHwnd();
    const CMeterMap* meters = m_project ? m_project->GetMeterMap() : nullptr;
    if (!pDX->m_bSaveAndValidate) {
        SetDlgItemTextW(dlg, kTimeField, FormatMbt(meters, m_work.pasteTime).GetString());
        SetDlgItemTextW(dlg, kLengthField, FormatLength(m_project, m_work.pasteTime, m_work.repeatLength).GetString());
        return;
    }
    WCHAR text[64] = {};
    GetDlgItemTextW(dlg, kTimeField, text, 64);
    // Names the control that Fail returns the focus to, so it has to come before the parsing.
    pDX->PrepareEditCtrl(kTimeField);
    LONGLONG time = 0, length = 0;
    if (!ParseMbtText(meters, CString(text), &time)) {
        AfxMessageBox(kNotATime, MB_ICONEXCLAMATION);
        pDX->Fail();
        return;
    }
    GetDlgItemTextW(dlg, kLengthField, text, 64);
    pDX->PrepareEditCtrl(kLengthField);
    // The length is measured in the meter at the time just typed, so the time is parsed first.
    // Neither is stored in m_work until both have passed.
    if (!ParseLength(m_project, time, CString(text), &length)) {
        AfxMessageBox(kNotATime, MB_ICONEXCLAMATION);
        pDX->Fail();
        return;
    }
    m_work.pasteTime = time;
    m_work.repeatLength = length;
    // Automation goes to the bus only while that choice is offered and taken.
    HWND toBus = ::GetDlgItem(dlg, kToBus);
    m_work.automationToBus = m_facts.trackAutomation && !m_facts.buses.empty() && toBus && ::IsWindowEnabled(toBus) &&
                                     Checked(kToBus)
                                 ? TRUE
                                 : FALSE;
    const LRESULT at = ::SendMessageW(::GetDlgItem(dlg, kBusList), CB_GETCURSEL, 0, 0);
    if (at >= 0)
        m_work.destinationBus =
            static_cast<int>(::SendMessageW(::GetDlgItem(dlg, kBusList), CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

void CEditPasteDlg::ApplyRules() {
    const BOOL material = m_facts.midi || m_facts.audio;
    // A copy links to its source only in the project it was copied from.
    Enable(kLinkToSource, m_facts.fromThisProject);
    const BOOL events = material && Checked(kEvents);
    const BOOL noExistingClips = m_facts.audio || m_facts.clipAutomation;
    const BOOL trackAutomation = m_facts.trackAutomation && Checked(kTrackAutomation);
    // Where the material goes: tracks, or a bus for the automation alone.
    if (!trackAutomation || m_facts.buses.empty()) CheckRadioButton(kToTracks, kToBus, kToTracks);
    // Asked after the reset above, so a bus choice left over from ticked automation no longer
    // counts once the tick is gone.
    const BOOL toBus = trackAutomation && !m_facts.buses.empty() && Checked(kToBus);
    Enable(kToBus, trackAutomation && !m_facts.buses.empty());
    Enable(kBusList, toBus);
    Enable(kEvents, material && !toBus);
    Enable(kStartingTrack, !toBus && (events || trackAutomation));
    Enable(kNewClips, !toBus && events);
    Enable(kExistingClips, !toBus && events && !noExistingClips);
    Enable(kClipAutomation, !toBus && events && m_facts.clipAutomation);
    Enable(kTrackAutomation, m_facts.trackAutomation);
    // Offered for several tracks of MIDI alone or audio alone. For a single track of material
    // OnInitDialog has already settled the tick, and the box stays disabled.
    Enable(kToOneTrack, m_facts.trackCount > 1 && material && !(m_facts.midi && m_facts.audio) && events);
    // Repetitions and what becomes of the existing material.
    BOOL ok = FALSE;
    const int reps = static_cast<int>(GetDlgItemInt(kRepetitions, &ok, FALSE));
    const int existing = static_cast<int>(::SendMessageW(::GetDlgItem(GetSafeHwnd(), kExisting), CB_GETCURSEL, 0, 0));
    // Only one repetition blended with what is there needs no length. An empty or unreadable count
    // leaves ok FALSE and counts as repeating, and no list selection (-1) counts as blending (0).
    const BOOL repeating = !(ok && reps == 1 && existing <= 0);
    Enable(kLengthLabel, repeating);
    Enable(kAlign, repeating);
    Enable(kLengthField, repeating && !Checked(kAlign));
    // The kinds: sliding moves tempos, meters and markers even when the clipboard has none.
    const BOOL slide = existing == 2;
    Enable(kTempos, !toBus && (slide || m_facts.tempos));
    Enable(kMeters, !toBus && (slide || m_facts.meters));
    Enable(kMarkers, !toBus && (slide || m_facts.markers));
    const BOOL link = events && Checked(kNewClips) && ok && reps > 1;
    // Disabling the box would leave its tick to be read by DoDataExchange, so the tick is cleared
    // as well.
    if (!link) CheckDlgButton(kLinkRepetitions, BST_UNCHECKED);
    Enable(kLinkRepetitions, link);
}

void CEditPasteDlg::OnAlign() {
    HWND dlg = GetSafeHwnd();
    WCHAR text[64] = {};
    GetDlgItemTextW(dlg, kTimeField, text, 64);
    LONGLONG time = m_work.pasteTime, length = m_work.repeatLength;
    ParseMbtText(m_project ? m_project->GetMeterMap() : nullptr, CString(text), &time);
    GetDlgItemTextW(dlg, kLengthField, text, 64);
    ParseLength(m_project, time, CString(text), &length);
    // Ticking rounds the length in the field to measures; unticking brings back the length
    // PrepareForDocument was given, not the one typed before.
    length = Checked(kAlign) ? RoundLengthToMeasures(m_project, time, length) : m_unaligned;
    SetDlgItemTextW(dlg, kLengthField, FormatLength(m_project, time, length).GetString());
}

void CEditPasteDlg::Layout(BOOL fromInit) {
    HWND dlg = GetSafeHwnd();
    const BOOL advanced = m_work.advanced;
    CString caption;
    caption.LoadString(kAdvancedText);
    caption += advanced ? u"<<" : u">>";
    SetDlgItemTextW(dlg, kAdvanced, caption.GetString());
    // GetWindowRect answers in screen coordinates, but a child window is placed in its parent's
    // client coordinates, so both corners are converted.
    const auto rectOf = [dlg](int id, RECT* r) {
        HWND w = ::GetDlgItem(dlg, id);
        if (!w) return FALSE;
        ::GetWindowRect(w, r);
        POINT a{r->left, r->top}, b{r->right, r->bottom};
        ::ScreenToClient(dlg, &a);
        ::ScreenToClient(dlg, &b);
        *r = RECT{a.x, a.y, b.x, b.y};
        return TRUE;
    };
    for (int id : kAdvancedOnly)
        if (HWND w = ::GetDlgItem(dlg, id)) ::ShowWindow(w, advanced ? SW_SHOWNA : SW_HIDE);
    // The rules give each shown control its state again.
    if (!fromInit) ApplyRules();
    RECT r{};
    LONG edge = 0;
    // The edge is the right side of what the mode shows, and OK and Cancel go 2 pixels beyond it.
    // The basic mode measures kRule although it is hidden, since a hidden window keeps its
    // rectangle.
    if (!advanced) {
        if (rectOf(kRule, &r)) edge = r.right;
    } else {
        for (int id : {kEvents, kNewClips, kExistingClips, kTempos, kMeters, kMarkers, kClipAutomation, kTrackAutomation,
                       kLinkToSource})
            if (rectOf(id, &r)) edge = std::max<LONG>(edge, r.right);
    }
    LONG right = 0;
    for (int id : {IDOK, IDCANCEL}) {
        if (!rectOf(id, &r)) continue;
        ::SetWindowPos(::GetDlgItem(dlg, id), nullptr, edge + 2, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        right = edge + 2 + (r.right - r.left);
    }
    LONG bottom = 0;
    if (rectOf(advanced ? kRule : kAdvanced, &r)) bottom = r.bottom;
    RECT outer{}, inner{};
    ::GetWindowRect(dlg, &outer);
    ::GetClientRect(dlg, &inner);
    // right and bottom are client coordinates while SetWindowPos takes the outer size, so the
    // frame is added: 420 outside and 404 inside add 16.
    const LONG extraX = (outer.right - outer.left) - (inner.right - inner.left);
    const LONG extraY = (outer.bottom - outer.top) - (inner.bottom - inner.top);
    ::SetWindowPos(dlg, nullptr, 0, 0, right + GetSystemMetrics(SM_CXSIZE) + extraX,
                   bottom + GetSystemMetrics(SM_CYSIZE) + extraY, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The focus may be on a control that has just been hidden, so it moves to the time field,
    // which both modes show.
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(dlg, kTimeField)), TRUE);
}

BOOL CEditPasteDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const BOOL handled = CDialog::OnCommand(wParam, lParam);
    // The notification code is not looked at, so the rules run while the repetitions are being
    // typed as well as on a click, and ApplyRules has to give the same result when run again.
    switch (id) {
    case kAdvanced:
        m_work.advanced = !m_work.advanced;
        Layout(FALSE);
        break;
    case kAlign:
        OnAlign();
        ApplyRules();
        break;
    case kEvents: case kRepetitions: case kExisting: case kNewClips: case kExistingClips: case kToTracks: case kToBus:
    case kClipAutomation: case kTrackAutomation:
        ApplyRules();
        break;
    default: break;
    }
    return handled;
}

void CEditPasteDlg::OnOK() {
    // A refused field keeps the dialog open, with m_values and the store unchanged.
    if (!UpdateData(TRUE)) return;
    const BOOL advanced = m_work.advanced;
    m_values = m_work;
    m_values.advanced = advanced;
    SaveOptions();
    EndDialog(IDOK);
}
