#include "app/StepRecordBar.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "app/AppRegKey.h"
#include "app/BarFaces.h"
#include "app/FenwirthApp.h"
#include "app/FloatingFrame.h"
#include "app/MainFrame.h"
#include "app/ProgramLiveInput.h"
#include "app/ProgramSeqEngine.h"
#include "app/TimeFieldsToolBars.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/props/PropTime.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/DockBar.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "platform/win/Time.h"
#include "seqengine/LiveMidiInput.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/SeqEngineHost.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

using namespace stepentry;

namespace {

constexpr UINT kCaption = 26704, kStepFormat = 17988, kCannotStart = 26705, kNoInput = 26706;
constexpr DWORD kSlowMs = 100;

struct ButtonRow {
    UINT id, bitmap;
    BOOL toggle;
};
constexpr ButtonRow kButtons[] = {
    {CStepRecordBar::kWhole, 2425, TRUE},         {CStepRecordBar::kHalf, 2426, TRUE},
    {CStepRecordBar::kQuarter, 2427, TRUE},       {CStepRecordBar::kEighth, 2428, TRUE},
    {CStepRecordBar::kSixteenth, 2429, TRUE},     {CStepRecordBar::kThirtySecond, 2430, TRUE},
    {CStepRecordBar::kSixtyFourth, 2431, TRUE},   {CStepRecordBar::kDotted, 2432, TRUE},
    {CStepRecordBar::kDoubleDotted, 2433, TRUE},  {CStepRecordBar::kCustom, 2465, TRUE},
    {CStepRecordBar::kStepBack, 2466, FALSE},     {CStepRecordBar::kStepForward, 2467, FALSE},
    {CStepRecordBar::kPrevBeat, 2469, FALSE},     {CStepRecordBar::kNextBeat, 2470, FALSE},
    {CStepRecordBar::kPrevBar, 2472, FALSE},      {CStepRecordBar::kNextBar, 2471, FALSE},
    {CStepRecordBar::kBasicLayout, 2463, FALSE},  {CStepRecordBar::kAdvancedLayout, 2462, FALSE},
    {CStepRecordBar::kOnOff, 2461, TRUE},
};
constexpr int kButtonWidth = 23, kButtonHeight = 22;

// The note-value buttons and their bits, in the keys' order 1 to 7.
struct NoteValue {
    UINT id;
    DWORD bit;
};
constexpr NoteValue kNoteButtons[] = {
    {CStepRecordBar::kWhole, kWhole},     {CStepRecordBar::kHalf, kHalf},
    {CStepRecordBar::kQuarter, kQuarter}, {CStepRecordBar::kEighth, kEighth},
    {CStepRecordBar::kSixteenth, kSixteenth}, {CStepRecordBar::kThirtySecond, kThirtySecond},
    {CStepRecordBar::kSixtyFourth, kSixtyFourth},
};

// The integer fields: id, where the value lives, range.
struct IntField {
    UINT id;
    LONG Settings::*value;
    LONG low, high;
};
constexpr IntField kIntFields[] = {
    {2330, &Settings::customTicks, 1, 10000},    {2331, &Settings::tupletCount, 1, 32},
    {2332, &Settings::tupletTimeOf, 1, 32},      {2335, &Settings::durationPercent, 1, 1000},
    {2337, &Settings::durationSpread, 0, 100},   {1130, &Settings::pitch, 0, 127},
    {1146, &Settings::velocity, 1, 127},         {1197, &Settings::channel, 1, 16},
    {2343, &Settings::offset, -960, 960},
};

// The check boxes and their option bits (the tuplet box is kept apart).
struct FlagBox {
    UINT id;
    DWORD bit;
};
constexpr FlagBox kFlagBoxes[] = {
    {2334, kDurationIsStep}, {2340, kKeyFromInput}, {2341, kVelocityFromInput},
    {2342, kChannelFromInput}, {2329, kAutoAdvance}, {1626, kFollowNow}, {1627, kEraseOnBack},
};
constexpr UINT kTupletBox = 1625;

// What the basic layout shows; where it moves a control, in dialog units (a zero size keeps the
// control's own). The step size group stays as the template has it.
constexpr UINT kBasicShown[] = {
    2344, CStepRecordBar::kWhole, CStepRecordBar::kHalf, CStepRecordBar::kQuarter, CStepRecordBar::kEighth,
    CStepRecordBar::kSixteenth, CStepRecordBar::kThirtySecond, CStepRecordBar::kSixtyFourth, CStepRecordBar::kDotted,
    CStepRecordBar::kDoubleDotted, CStepRecordBar::kCustom, 2330, 2350, kTupletBox, 2331, 2351, 2332,
    CStepRecordBar::kStepText, 2345, 2334, 2352, 2335, 2347, CStepRecordBar::kTrackList, 2349, 2329, 1627,
    CStepRecordBar::kPosition, CStepRecordBar::kSlider, CStepRecordBar::kStepBack, CStepRecordBar::kStepForward,
    CStepRecordBar::kAdvancedLayout, CStepRecordBar::kOnOff, CStepRecordBar::kInputText,
};
struct Place {
    UINT id;
    int x, y, cx, cy;
};
constexpr Place kBasicMoves[] = {
    {2345, 188, 2, 108, 48},  {2347, 188, 52, 108, 26},   {CStepRecordBar::kTrackList, 194, 62, 0, 0},
    {2349, 4, 82, 292, 48},   {2329, 10, 93, 0, 0},       {1627, 80, 93, 0, 0},
    {CStepRecordBar::kPosition, 10, 110, 0, 0},           {CStepRecordBar::kSlider, 76, 108, 0, 0},
    {CStepRecordBar::kStepBack, 10, 133, 0, 0},           {CStepRecordBar::kStepForward, 27, 133, 0, 0},
    {CStepRecordBar::kAdvancedLayout, 248, 133, 0, 0},    {CStepRecordBar::kOnOff, 270, 133, 0, 0},
    {CStepRecordBar::kInputText, 10, 150, 0, 0},
};
constexpr SIZE kBasicSize = {300, 162};

CString LoadText(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// A whole number in the range, nothing else around it.
BOOL ParseInt(const CString& text, LONG low, LONG high, LONG* out) {
    CString t = text;
    t.Trim();
    if (t.IsEmpty()) return FALSE;
    int i = 0;
    if (t[0] == u'-' || t[0] == u'+') i = 1;
    if (i >= t.GetLength()) return FALSE;
    LONGLONG v = 0;
    for (; i < t.GetLength(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return FALSE;
        v = v * 10 + (t[i] - u'0');
        if (v > 100000) return FALSE;
    }
    if (t[0] == u'-') v = -v;
    if (v < low || v > high) return FALSE;
    *out = LONG(v);
    return TRUE;
}

}  // namespace

CStepRecordBar::CStepRecordBar() : m_entry(GetTickCount()) {}

// The engine's input ends a recorder left running when it goes; the bar reaches nothing then.
CStepRecordBar::~CStepRecordBar() = default;

namespace {
CTransportCommands* StepTransport() { return CFieldsToolBar::Transport(); }
}  // namespace

BOOL CStepRecordBar::TransportRunning() {
    CTransportCommands* t = StepTransport();
    return t && (t->IsPlaying() || t->IsRecording());
}

CLiveMidiInput* CStepRecordBar::LiveInput() {
    CTransportCommands* t = StepTransport();
    CProgramSeqEngine* engine = t ? t->Engine() : nullptr;
    CProgramLiveInput* input = engine ? engine->LiveInput() : nullptr;
    return input ? input->Live() : nullptr;
}

CSeq* CStepRecordBar::StepRecordSeq() { return CFieldsToolBar::TransportProject(); }

ITimePropertyHost* CStepRecordBar::GetTimePropertyHost() {
    return m_project ? m_project->GetTimePropertyHost() : nullptr;
}

BOOL CStepRecordBar::IsBarWindow(HWND window) {
    for (HWND w = window; w; w = ::GetParent(w))
        if (dynamic_cast<CStepRecordBar*>(CWnd::FromHandlePermanent(w))) return TRUE;
    return FALSE;
}

BOOL CStepRecordBar::Create(CWnd* parent, UINT style, UINT id) {
    if (!CDialogBar::Create(parent, kTemplate, style, id)) return FALSE;
    m_tips = std::make_unique<COurToolTipCtrl>();
    // The tip is owned by the main window while the bar's own floating frame is the active one:
    // it shows whichever is active, as the toolbars' tips do.
    if (!m_tips->Create(this, TTS_ALWAYSTIP)) return FALSE;
    SetWindowText(LoadText(kCaption));
    for (const ButtonRow& b : kButtons)
        if (!MakeButton(b.id, b.bitmap, b.toggle)) return FALSE;
    if (HWND place = ::GetDlgItem(m_hWnd, int(kSlider))) {
        RECT r;
        ::GetWindowRect(place, &r);
        ScreenToClient(&r);
        ::DestroyWindow(place);
        if (!m_slider.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_HORZ | TBS_NOTICKS, r, this, kSlider)) return FALSE;
        m_slider.SetLineSize(1);
        m_slider.SetPageSize(1);
        m_slider.SetRange(1, 3, FALSE);
    }
    SendDlgItemMessageW(m_hWnd, int(kPattern), CB_LIMITTEXT, kPatternLength, 0);
    {
        CAppRegKey key(u"StepRecord", FALSE);
        LoadSettings(&key, &m_entry.settings);
    }
    for (const CString& p : m_entry.settings.patterns)
        SendDlgItemMessageW(m_hWnd, int(kPattern), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(p)));
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        ::GetWindowRect(c, &r);
        ScreenToClient(&r);
        m_advancedRects[UINT(::GetDlgCtrlID(c))] = r;
    }
    m_advancedSize = m_sizeDefault;
    WriteValues();
    ShowButtons();
    ApplyLayout(m_entry.settings.advancedUI);
    return TRUE;
}

void CStepRecordBar::ApplyLayout(BOOL advanced) {
    m_entry.settings.advancedUI = advanced != FALSE;
    for (const auto& [id, rect] : m_advancedRects) {
        HWND w = ::GetDlgItem(m_hWnd, int(id));
        if (!w) continue;
        RECT r = rect;
        BOOL shown = id != kAdvancedLayout;
        if (!advanced) {
            shown = std::find(std::begin(kBasicShown), std::end(kBasicShown), id) != std::end(kBasicShown);
            for (const Place& p : kBasicMoves)
                if (p.id == id) {
                    RECT units{p.x, p.y, p.x + p.cx, p.y + p.cy};
                    ::MapDialogRect(m_hWnd, &units);
                    r = RECT{units.left, units.top, units.left + (p.cx ? units.right - units.left : rect.right - rect.left),
                             units.top + (p.cy ? units.bottom - units.top : rect.bottom - rect.top)};
                }
        }
        ::SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        ::ShowWindow(w, shown ? SW_SHOWNA : SW_HIDE);
        if (!shown) ::EnableWindow(w, FALSE);
    }
    if (advanced) {
        m_sizeDefault = m_advancedSize;
    } else {
        RECT units{0, 0, kBasicSize.cx, kBasicSize.cy};
        ::MapDialogRect(m_hWnd, &units);
        m_sizeDefault = CSize(units.right, units.bottom);
    }
    SetWindowPos(nullptr, 0, 0, m_sizeDefault.cx, m_sizeDefault.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame()); frame && frame != AfxGetMainWnd()) frame->RecalcLayout();
    if (m_active) ReadValues();
    EnableControls();
    Invalidate();
}

BOOL CStepRecordBar::MakeButton(UINT id, UINT bitmap, BOOL toggle) {
    HWND place = ::GetDlgItem(m_hWnd, int(id));
    if (!place) return FALSE;
    RECT r;
    ::GetWindowRect(place, &r);
    ScreenToClient(&r);
    ::DestroyWindow(place);
    r.right = r.left + kButtonWidth;
    r.bottom = r.top + kButtonHeight;
    CImageList* faces = BarFacesOf(bitmap, kButtonWidth);
    if (!faces) return FALSE;
    auto button = std::make_unique<CBmpBtn>();
    const DWORD style = WS_CHILD | WS_VISIBLE | (toggle ? DWORD(BS_AUTOCHECKBOX) : DWORD(BS_PUSHBUTTON));
    if (!button->Create(u"", style, r, this, id, faces)) {
        delete faces;
        return FALSE;
    }
    button->EnableCmdUIUpdate(FALSE);
    m_tips->AddToolFromString(button.get(), id);
    m_buttons[id] = std::move(button);
    return TRUE;
}

BOOL CStepRecordBar::FloatIn(CFrameWnd* site, POINT at) {
    EnableDocking(0);
    if (IsFloating()) return TRUE;
    site->FloatControlBar(this, CPoint(at.x, at.y));
    return IsFloating();
}

// ---- Values ----

void CStepRecordBar::WriteValues() {
    m_writing = TRUE;
    const Settings& s = m_entry.settings;
    for (const IntField& f : kIntFields) {
        CString t;
        t.Format(u"%d", int(s.*(f.value)));
        SetDlgItemText(int(f.id), t);
    }
    for (const FlagBox& b : kFlagBoxes) CheckDlgButton(int(b.id), (s.flags & b.bit) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(int(kTupletBox), s.tupletOn ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(int(kPattern), m_entry.GetPattern());
    ShowPosition();
    ShowStep();
    m_writing = FALSE;
}

BOOL CStepRecordBar::ReadValues() {
    Settings& s = m_entry.settings;
    for (const IntField& f : kIntFields) {
        HWND w = ::GetDlgItem(m_hWnd, int(f.id));
        if (!w || !::IsWindowEnabled(w)) continue;
        CString t;
        GetDlgItemText(int(f.id), t);
        LONG v = 0;
        if (!ParseInt(t, f.low, f.high, &v)) return FALSE;
        s.*(f.value) = v;
    }
    DWORD flags = s.flags;
    for (const FlagBox& b : kFlagBoxes) {
        if (IsDlgButtonChecked(int(b.id)) == BST_CHECKED) flags |= b.bit;
        else flags &= ~b.bit;
    }
    s.flags = flags;
    s.tupletOn = IsDlgButtonChecked(int(kTupletBox)) == BST_CHECKED;
    if (HWND w = ::GetDlgItem(m_hWnd, int(kPosition)); w && ::IsWindowEnabled(w) && m_project) {
        CString t;
        GetDlgItemText(int(kPosition), t);
        LONG ticks = m_entry.position;
        CPropMBT mbt(this, &ticks, nullptr, nullptr);
        if (!mbt.Parse(t)) return FALSE;
        m_entry.position = std::max<LONG>(0, mbt.GetTicks());
    }
    return TRUE;
}

void CStepRecordBar::ShowStep() {
    CString t;
    const LONG step = m_entry.Step();
    const LONG shown = (m_entry.settings.sizeMap & kCustom) || !m_project ? step : LONG(LONGLONG(step) * m_project->GetTimebase() / 960);
    t.Format(LoadText(kStepFormat), int(shown));
    CString old;
    GetDlgItemText(int(kStepText), old);
    if (old != t) SetDlgItemText(int(kStepText), t);
    m_additive = FALSE;
}

void CStepRecordBar::ShowPosition() {
    CString t;
    if (m_project) {
        LONG ticks = m_entry.position;
        CPropMBT mbt(this, &ticks, nullptr, nullptr);
        mbt.Format(t);
    }
    CString old;
    GetDlgItemText(int(kPosition), old);
    if (old != t) {
        m_writing = TRUE;
        SetDlgItemText(int(kPosition), t);
        m_writing = FALSE;
    }
    if (m_project && m_slider.m_hWnd) {
        CMeterMap* meters = m_project->GetMeterMap();
        const LONG m = std::min(meters ? meters->TicksToMeasure(m_entry.position) : 1, m_measures + 1);
        if (m_slider.GetPos() != m) m_slider.SetPos(m);
    }
}

void CStepRecordBar::ShowButtons() {
    const DWORD map = m_entry.settings.sizeMap;
    for (const NoteValue& n : kNoteButtons)
        if (auto it = m_buttons.find(n.id); it != m_buttons.end() && it->second->GetCheck() != ((map & n.bit) != 0))
            it->second->SetCheck((map & n.bit) != 0);
    for (auto [id, bit] : {std::pair<UINT, DWORD>{kDotted, kDotted}, {kDoubleDotted, kDoubleDotted}, {kCustom, stepentry::kCustom}})
        if (auto it = m_buttons.find(id); it != m_buttons.end() && it->second->GetCheck() != ((map & bit) != 0))
            it->second->SetCheck((map & bit) != 0);
    if (auto it = m_buttons.find(kOnOff); it != m_buttons.end() && it->second->GetCheck() != m_active)
        it->second->SetCheck(m_active);
}

void CStepRecordBar::Enable(UINT id, BOOL on) {
    HWND w = ::GetDlgItem(m_hWnd, int(id));
    // What the layout hides stays disabled.
    if (w && !(::GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE)) on = FALSE;
    if (w && (::IsWindowEnabled(w) != FALSE) != (on != FALSE)) ::EnableWindow(w, on);
}

void CStepRecordBar::EnableControls() {
    const BOOL a = m_active;
    const Settings& s = m_entry.settings;
    // What only the advanced layout shows.
    const BOOL v = a && s.advancedUI;
    for (UINT id : {2344u, 2345u, 2347u, 2349u, kStepText, 2329u, kPosition, kSlider, 1627u, kTrackList, 2334u, kTupletBox})
        Enable(id, a);
    for (UINT id : {2346u, 2348u, kPattern, 2357u, 2343u, 2358u, 1626u, 2354u, 2355u, 2356u, 2340u, 2341u, 2342u})
        Enable(id, v);
    for (const ButtonRow& b : kButtons) Enable(b.id, a);
    for (UINT id : {kPrevBeat, kNextBeat, kPrevBar, kNextBar}) Enable(id, v);
    for (UINT id : {2331u, 2351u, 2332u}) Enable(id, a && s.tupletOn);
    for (UINT id : {2330u, 2350u}) Enable(id, a && (s.sizeMap & stepentry::kCustom));
    for (UINT id : {2352u, 2335u}) Enable(id, a && !(s.flags & kDurationIsStep));
    for (UINT id : {2359u, 2353u, 2337u, 2360u}) Enable(id, v && !(s.flags & kDurationIsStep));
    Enable(1130, v && !(s.flags & kKeyFromInput));
    Enable(1146, v && !(s.flags & kVelocityFromInput));
    Enable(1197, v && !(s.flags & kChannelFromInput));
    // The on/off button and the layouts always answer.
    for (UINT id : {kOnOff, kBasicLayout, kAdvancedLayout}) Enable(id, TRUE);
}

void CStepRecordBar::ShowInputText() {
    // Only the inputs the engine has open hear anything.
    CString text;
    if (m_active && GetOpenMidiInDeviceIds().empty() && (!m_project || OpenedMidiInputsOf(m_project).empty()))
        text = LoadText(kNoInput);
    if (text != m_inputText) {
        m_inputText = text;
        SetDlgItemText(int(kInputText), text);
    }
}

void CStepRecordBar::UpdateCaption() {
    CString caption = LoadText(kCaption);
    if (m_doc) caption += u" - " + m_doc->GetTitle();
    CWnd* frame = GetParentFrame();
    if (!frame || frame == AfxGetMainWnd()) return;
    CString old;
    frame->GetWindowText(old);
    if (old != caption) frame->SetWindowText(caption);
}

void CStepRecordBar::UpdateMeasureRange() {
    if (!m_project || !m_slider.m_hWnd) return;
    LONG end = 0;
    m_project->GetEndTicks(&end, TRUE);
    CMeterMap* meters = m_project->GetMeterMap();
    const LONG n = std::max<LONG>(2, meters ? meters->TicksToMeasure(end) : 2);
    if (n == m_measures) return;
    m_measures = n;
    m_slider.SetRange(1, n + 1, FALSE);
    m_slider.SetLineSize(1);
    m_slider.SetPageSize(1);
}

void CStepRecordBar::HighlightPattern() {
    HWND box = ::GetDlgItem(m_hWnd, int(kPattern));
    if (!box) return;
    const int at = m_entry.GetPatternPos();
    if (m_active && m_project && !m_entry.GetPattern().IsEmpty())
        ::SendMessageW(box, CB_SETEDITSEL, 0, MAKELPARAM(at, at + 1));
    else
        ::SendMessageW(box, CB_SETEDITSEL, 0, MAKELPARAM(-1, 0));
}

// ---- Switching on and off ----

void CStepRecordBar::Bind(CSeq* project) {
    m_project = project;
    m_doc = project ? CFenwirthDoc::FromSeq(project) : nullptr;
    m_measures = 0;
    m_lastNow = -1;
}

void CStepRecordBar::ToggleActive() {
    if (!m_active) {
        if (CTransportCommands* t = StepTransport(); t && t->IsRecording()) return;
        Bind(StepRecordSeq());
        if (m_project) {
            m_active = TRUE;
            m_boundOnce = TRUE;
            UpdateMeasureRange();
            SyncWithNow();
            WriteValues();
            EnableControls();
            FillTrackList();
            BeginStepRecording();
        }
        ShowButtons();
        HighlightPattern();
        UpdateCaption();
        ShowInputText();
        return;
    }
    m_active = FALSE;
    EndStepRecording();
    EnableControls();
    ShowButtons();
    HighlightPattern();
    Bind(nullptr);
    UpdateCaption();
    ShowInputText();
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->SetFocus();
}

void CStepRecordBar::OnShowChanged(BOOL shown) {
    m_shown = shown;
    if (shown) {
        if (!m_active) ToggleActive();
        // Asked for, the bar takes the keys: the note-value keys work at once.
        if (m_active) SetFocus();
    } else if (m_active) {
        if (m_boundOnce && m_project && ReadValues()) SaveSettings();
        ToggleActive();
    }
}

void CStepRecordBar::SaveSettings() {
    CAppRegKey key(u"StepRecord", TRUE);
    stepentry::SaveSettings(&key, m_entry.settings);
}

void CStepRecordBar::OnDocClosing(CFenwirthDoc* doc) {
    if (!doc) return;
    m_tracks.erase(doc->GetSeq());
    if (doc != m_doc) return;
    if (m_active) ToggleActive();
    Bind(nullptr);
}

void CStepRecordBar::OnDocGone(CFenwirthDoc* doc) {
    if (!doc) return;
    m_tracks.erase(doc->GetSeq());
    if (doc != m_doc) return;
    if (m_clip)
        if (CLiveMidiInput* live = LiveInput()) live->EndStepRecording();
    m_clip = nullptr;
    m_played.clear();
    m_active = FALSE;
    Bind(nullptr);
    if (m_hWnd) {
        EnableControls();
        ShowButtons();
        UpdateCaption();
        ShowInputText();
    }
}

void CStepRecordBar::FillTrackList() {
    HWND list = ::GetDlgItem(m_hWnd, int(kTrackList));
    if (!list || !m_project) return;
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    if (!m_tracks.count(m_project) && m_doc) m_tracks[m_project] = m_doc->GetCurrentTrack();
    const LONG remembered = m_tracks.count(m_project) ? m_tracks[m_project] : -1;
    int selected = -1;
    const LONG count = m_project->GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (FAILED(m_project->GetTrack(i, &track)) || !track || track->IsAudioTrack()) continue;
        CString text;
        text.Format(u"%d: %s", int(i + 1), track->GetName(TRUE));
        const int at = int(::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(text))));
        if (at < 0) continue;
        const LONG key = m_project->TrackIndexToId(i);
        ::SendMessageW(list, CB_SETITEMDATA, WPARAM(at), LPARAM(key));
        if (key == remembered) selected = at;
    }
    if (selected < 0 && ::SendMessageW(list, CB_GETCOUNT, 0, 0) > 0) selected = 0;
    ::SendMessageW(list, CB_SETCURSEL, WPARAM(selected), 0);
}

void CStepRecordBar::BeginStepRecording() {
    if (m_clip || !m_project || !m_doc) return;
    HWND list = ::GetDlgItem(m_hWnd, int(kTrackList));
    const LRESULT at = list ? ::SendMessageW(list, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (at == CB_ERR) return;
    CTrack* track = m_doc->GetTrack(LONG(::SendMessageW(list, CB_GETITEMDATA, WPARAM(at), 0)));
    if (!track) return;
    if (CTransportCommands* transport = StepTransport()) transport->HearInputWhileStopped(m_project);
    CLiveMidiInput* live = LiveInput();
    CStream* clip = TransportRunning() ? nullptr : CStream::Create(track, 1, 0);
    if (!clip || !live || !live->BeginStepRecording(m_hWnd)) {
        if (clip && track->RemoveClip(clip)) CStream::Destroy(clip);
        if (CFenwirthApp* app = GetFenwirthApp()) app->WarningBoxById(kCannotStart, 0);
        return;
    }
    m_clip = clip;
    m_entered = FALSE;
    m_played.clear();
    ReadValues();
}

BOOL CStepRecordBar::ClipStillThere() {
    if (!m_clip || !m_project) return FALSE;
    const LONG count = m_project->GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        LONG at = 0;
        if (SUCCEEDED(m_project->GetTrack(i, &track)) && track && track->FindClipIndex(m_clip, &at)) return TRUE;
    }
    return FALSE;
}

void CStepRecordBar::ForgetGoneClip() {
    if (!m_clip || ClipStillThere()) return;
    // Its clip or track was deleted: recording into it ends, and the bar with it.
    if (CLiveMidiInput* live = LiveInput()) live->EndStepRecording();
    m_clip = nullptr;
    m_played.clear();
    if (m_active) ToggleActive();
}

void CStepRecordBar::EndStepRecording() {
    ForgetGoneClip();
    if (!m_clip) return;
    if (CLiveMidiInput* live = LiveInput()) live->EndStepRecording();
    // A clip nothing went into goes again; one the history knows of stays, even emptied.
    if (m_project && !m_entered && m_clip->GetEventCount() == 0)
        if (CTrack* track = m_clip->GetTrack(); track && track->RemoveClip(m_clip)) CStream::Destroy(m_clip);
    m_clip = nullptr;
    m_played.clear();
}

void CStepRecordBar::OnChord() {
    ForgetGoneClip();
    CLiveMidiInput* live = LiveInput();
    CStepRecorder* recorder = live ? live->GetStepRecorder() : nullptr;
    if (!m_clip || !recorder || !m_doc) return;
    while (recorder->TakeChord(&m_played)) {
        SyncWithNow();
        const LONG before = m_entry.position;
        if (m_entry.EnterChord(m_doc->GetSelection(), m_clip, m_played)) m_entered = TRUE;
        m_played.clear();
        // Moving on waits while the transport runs.
        if (TransportRunning()) m_entry.position = before;
        if (m_entry.position != before) PositionMoved();
    }
    HighlightPattern();
}

// ---- Moving ----

void CStepRecordBar::SyncWithNow() {
    if (!m_project || !(m_entry.settings.flags & kFollowNow)) return;
    LONG now = 0;
    m_project->GetNowTicks(&now);
    if (now == m_lastNow) return;
    m_lastNow = now;
    m_entry.position = std::max<LONG>(0, now);
    ShowPosition();
}

void CStepRecordBar::PositionMoved() {
    if (m_project && (m_entry.settings.flags & kFollowNow)) {
        const CXTime t(m_project->GetTimeServer(), LONGLONG(m_entry.position) << 16);
        if (m_doc) m_doc->SetNowTime(t);
        else m_project->SetNowTime(t);
        m_lastNow = -1;
        SyncWithNow();
    }
    ShowPosition();
}

void CStepRecordBar::Move(UINT command) {
    if (m_active && !ReadValues()) return;
    if (!m_project || TransportRunning()) return;
    CMeterMap* meters = m_project->GetMeterMap();
    LONG target = m_entry.position;
    switch (command) {
    case kStepForward: m_entry.Advance(); break;
    case kStepBack:
        ForgetGoneClip();
        if (m_clip && m_doc) {
            // An erase is a step of the history that names the clip.
            if (m_clip->GetEventCount() > 0) m_entered = TRUE;
            m_entry.Back(m_doc->GetSelection(), m_clip);
        }
        else m_entry.Back();
        break;
    case kPrevBeat: if (meters) meters->GetPreviousBeatTicks(&target, m_entry.position); m_entry.position = target; break;
    case kNextBeat: if (meters) meters->GetNextBeatTicks(&target, m_entry.position); m_entry.position = target; break;
    case kPrevBar: if (meters) meters->GetPreviousBarTicks(&target, m_entry.position); m_entry.position = target; break;
    case kNextBar: if (meters) meters->GetNextMeasureTicks(&target, m_entry.position); m_entry.position = target; break;
    default: return;
    }
    m_entry.position = std::max<LONG>(0, m_entry.position);
    PositionMoved();
    HighlightPattern();
}

void CStepRecordBar::OnSlider(int code) {
    if (m_active && !ReadValues()) return;
    if (!m_project || TransportRunning()) return;
    CMeterMap* meters = m_project->GetMeterMap();
    LONG target = m_entry.position;
    switch (code) {
    case TB_LINEUP: Move(kPrevBeat); return;
    case TB_LINEDOWN: Move(kNextBeat); return;
    case TB_PAGEUP: Move(kPrevBar); return;
    case TB_PAGEDOWN: Move(kNextBar); return;
    case TB_THUMBTRACK:
    case TB_THUMBPOSITION:
        if (meters) meters->MbtToTicks(&target, std::max(m_slider.GetPos(), 1), 1, 0);
        break;
    case TB_TOP: target = 0; break;
    case TB_BOTTOM: m_project->GetEndTicks(&target, FALSE); break;
    default: return;
    }
    m_entry.position = std::max<LONG>(0, target);
    PositionMoved();
}

// ---- Buttons and fields ----

void CStepRecordBar::PressNoteValue(UINT id) {
    DWORD bit = 0;
    for (const NoteValue& n : kNoteButtons)
        if (n.id == id) bit = n.bit;
    const BOOL additive = (GetKeyState(VK_CONTROL) < 0) || m_additive;
    DWORD& map = m_entry.settings.sizeMap;
    if (bit) map = stepentry::PressNoteValue(map, bit, additive);
    else if (id == kDotted || id == kDoubleDotted) map = ToggleDot(map, id == kDotted ? stepentry::kDotted : stepentry::kDoubleDotted);
    else if (id == kCustom && !(map & stepentry::kCustom)) map = (map & ~DWORD(0x7FF)) | stepentry::kCustom;
    ShowButtons();
    ShowStep();
    EnableControls();
}

void CStepRecordBar::PatternEdited() {
    if (m_writing) return;
    CString text;
    GetDlgItemText(int(kPattern), text);
    BOOL changed = FALSE;
    const CString fixed = NormalizePattern(text, &changed);
    m_entry.SetPattern(fixed);
    if (changed) {
        m_writing = TRUE;
        SetDlgItemText(int(kPattern), fixed);
        ::SendDlgItemMessageW(m_hWnd, int(kPattern), CB_SETEDITSEL, 0, MAKELPARAM(fixed.GetLength(), fixed.GetLength()));
        m_writing = FALSE;
    }
}

void CStepRecordBar::PatternLeft() {
    const CString& p = m_entry.GetPattern();
    std::vector<CString>& history = m_entry.settings.patterns;
    if (!p.IsEmpty() && std::find(history.begin(), history.end(), p) == history.end()) {
        history.insert(history.begin(), p);
        if (history.size() > size_t(kKeptPatterns) + 1) history.resize(size_t(kKeptPatterns) + 1);
        HWND box = ::GetDlgItem(m_hWnd, int(kPattern));
        ::SendMessageW(box, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(p)));
    }
    HighlightPattern();
}

BOOL CStepRecordBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    // A picture button tells of its press as well as of its click: only the click acts.
    if (lParam && m_buttons.count(id) && code != BN_CLICKED) return TRUE;
    switch (id) {
    case kWhole: case kHalf: case kQuarter: case kEighth: case kSixteenth: case kThirtySecond: case kSixtyFourth:
    case kDotted: case kDoubleDotted: case kCustom:
        PressNoteValue(id);
        return TRUE;
    case kOnOff:
        ToggleActive();
        return TRUE;
    case kStepForward: case kStepBack: case kPrevBeat: case kNextBeat: case kPrevBar: case kNextBar:
        Move(id);
        return TRUE;
    case kBasicLayout: case kAdvancedLayout: case kToggleLayout:
        ApplyLayout(id == kAdvancedLayout || (id == kToggleLayout && !m_entry.settings.advancedUI));
        return TRUE;
    case kTupletBox:
        if (ReadValues()) ShowStep();
        EnableControls();
        return TRUE;
    case 2334: case 2340: case 2341: case 2342: case 2329: case 1627:
        ReadValues();
        EnableControls();
        return TRUE;
    case 1626:
        ReadValues();
        m_lastNow = -1;
        SyncWithNow();
        return TRUE;
    case 2330: case 2331: case 2332: case 2335: case 2337: case 1130: case 1146: case 1197: case 2343: case kPosition:
        if (m_writing || (code != EN_CHANGE && code != EN_KILLFOCUS)) return TRUE;
        if (ReadValues()) {
            ShowStep();
            if (id == kPosition && code == EN_KILLFOCUS) PositionMoved();
        } else if (code == EN_KILLFOCUS) {
            // Refused: the field keeps the focus and the value it had.
            WriteValues();
            if (CWnd* w = GetDlgItem(id)) w->SetFocus();
        }
        return TRUE;
    case kTrackList:
        if (code == CBN_SELCHANGE) {
            HWND list = ::GetDlgItem(m_hWnd, int(kTrackList));
            const LRESULT at = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
            if (m_project && at != CB_ERR) m_tracks[m_project] = LONG(::SendMessageW(list, CB_GETITEMDATA, WPARAM(at), 0));
            EndStepRecording();
            BeginStepRecording();
        }
        return TRUE;
    case kPattern:
        if (code == CBN_EDITUPDATE || code == CBN_EDITCHANGE) {
            if (m_firstEdit) m_firstEdit = FALSE;
            PatternEdited();
        } else if (code == CBN_SELCHANGE) {
            HWND box = ::GetDlgItem(m_hWnd, int(kPattern));
            const LRESULT at = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
            if (at != CB_ERR) {
                CString text;
                const LRESULT n = ::SendMessageW(box, CB_GETLBTEXTLEN, WPARAM(at), 0);
                if (n > 0 && n <= kPatternLength) {
                    WCHAR buffer[kPatternLength + 1] = {};
                    ::SendMessageW(box, CB_GETLBTEXT, WPARAM(at), reinterpret_cast<LPARAM>(buffer));
                    text = buffer;
                }
                m_entry.SetPattern(NormalizePattern(text));
            }
            HighlightPattern();
        } else if (code == CBN_KILLFOCUS) {
            PatternLeft();
        }
        return TRUE;
    default: break;
    }
    return CDialogBar::OnCommand(wParam, lParam);
}

LRESULT CStepRecordBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kStepAdvanceMessage:
        OnChord();
        return 0;
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == m_slider.m_hWnd && m_slider.m_hWnd) {
            OnSlider(LOWORD(wParam));
            return 0;
        }
        break;
    case WM_DESTROY:
        if (m_active) {
            m_active = FALSE;
            EndStepRecording();
        }
        break;
    default: break;
    }
    return CDialogBar::WindowProc(message, wParam, lParam);
}

BOOL CStepRecordBar::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_MOUSEMOVE && m_tips && m_tips->m_hWnd) m_tips->RelayEvent(msg);
    if (m_hWnd && OpenMainMenuFromKey(::GetAncestor(m_hWnd, GA_ROOT), msg)) return TRUE;
    if (msg->message == WM_KEYDOWN && m_active) {
        WCHAR cls[16] = {};
        HWND focus = ::GetFocus();
        if (focus) ::GetClassNameW(focus, cls, 16);
        const BOOL typing = CString(cls).CompareNoCase(u"Edit") == 0;
        // The note-value keys: 1 whole to 7 sixty-fourth, "." dotted (Ctrl adds a value).
        if (!typing) {
            const UINT key = UINT(msg->wParam);
            if (key >= '1' && key <= '7') {
                PressNoteValue(kNoteButtons[key - '1'].id);
                return TRUE;
            }
            if (key == VK_OEM_PERIOD || key == VK_DECIMAL) {
                PressNoteValue(kDotted);
                return TRUE;
            }
        }
        if (msg->wParam == VK_TAB || (msg->wParam >= VK_LEFT && msg->wParam <= VK_DOWN))
            if (IsDialogMessageW(m_hWnd, msg)) return TRUE;
    }
    return CDialogBar::PreTranslateMessage(msg);
}

void CStepRecordBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {
    if (!m_hWnd) return;
    CTransportCommands* t = StepTransport();
    if (t && t->IsRecording()) {
        if (m_active) ToggleActive();
        return;
    }
    const DWORD now = GetTickCount();
    const BOOL slow = now - m_lastSlow > kSlowMs;
    if (slow) m_lastSlow = now, m_slowCount = (m_slowCount + 1) % 10;
    if (m_project) {
        if (slow) UpdateMeasureRange(), ForgetGoneClip();
        SyncWithNow();
        UpdateCaption();
        if (m_active) {
            // Now and then the bar takes the keys, unless they are already in it.
            if (slow && m_slowCount == 0 && !IsBarWindow(::GetFocus()) && ::GetActiveWindow() == ::GetAncestor(m_hWnd, GA_ROOT))
                SetFocus();
            ShowButtons();
            if (slow) ShowInputText();
        }
    } else {
        UpdateCaption();
    }
}
