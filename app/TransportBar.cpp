/*
 * Builds a floating panel of buttons, time fields, a slider and a meter box, and keeps them in
 * step with the current project and its transport. Creation replaces the dialog template's
 * placeholders with working controls of the same ids, so rectangles can be looked up by id before
 * and after the swap. OnUpdateCmdUI then drives Refresh, which reads project and transport and
 * changes a control where the shown state differs. Input runs the other way: buttons send commands
 * to the main window, fields open an editor whose accepted value goes to CommitField, and the
 * slider moves the now time. While m_editing is set, OnUpdateCmdUI leaves the panel alone.
 */
#include "app/TransportBar.h"

#include <algorithm>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "app/BarFaces.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/ScreenColorTable.h"
#include "app/TimeFieldsToolBars.h"
#include "app/EditGuards.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/undo/TempoMarkerActions.h"
#include "foundation/CellPropEditCtrl.h"
#include "foundation/props/PropFixed.h"
#include "foundation/props/PropTime.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/DockBar.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "platform/win/Time.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

namespace {

// Indexes into the program's screen colour table. Paint looks both up again at each call, so a
// changed colour also renews the cached ground.
constexpr int kFaceColor = 94, kTextColor = 95;
constexpr UINT kPanelEditorId = 0xFFFE;
// The slider range and the meter lookup wait for more than this time since they last ran; the rest
// of Refresh runs on each pass. After a heavy pass at 1000 ms, one at 1100 is still light and one
// at 1101 is heavy.
constexpr DWORD kHeavyMs = 100;
constexpr UINT kLoopStatusText = 17646;
constexpr UINT kSliderTip = 33048, kMeterTip = 16479;

// The buttons in creation order: command, bitmap, toggle, where x comes from (0 the template,
// 1 right of the previous one, 2 two pixels further, 3 below the previous one), width.
struct ButtonRow {
    UINT command, bitmap;
    BOOL toggle;
    int place, width;
};
// The row order is binding in three ways: places 1 to 3 are measured from the row before,
// kPlayButton is an index into this table, and TransportPanelButtonStates lists its rows in the
// same order because Refresh pairs them by index.
constexpr ButtonRow kButtons[kTransportPanelButtons] = {
    {32798, 1186, FALSE, 0, 23}, {32799, 1187, FALSE, 1, 23}, {32797, 1185, TRUE, 1, 32},
    {32909, 1184, FALSE, 1, 23}, {32796, 1188, TRUE, 2, 23},  {33549, 1189, TRUE, 1, 23},
    {34087, 9971, FALSE, 1, 23}, {33614, 1190, TRUE, 0, 23},  {32822, 1191, FALSE, 0, 23},
    {32901, 1192, FALSE, 0, 23}, {32976, 1193, FALSE, 3, 23}, {32953, 1194, FALSE, 0, 23},
    {33022, 1195, FALSE, 3, 23}, {32893, 1196, FALSE, 0, 23}, {33149, 1197, FALSE, 3, 23},
};
// The index of command 32797 in kButtons; it has to move with that row, or the selection faces go
// to another button.
constexpr int kPlayButton = 2;
constexpr UINT kButtonHeight = 22;

// The fields in member order: id, edit style, bold, background (0 range, 1 tempo, 2 now), whether
// the background starts at the field (else at the group's first field), tip.
struct FieldRow {
    UINT id;
    DWORD style;
    BOOL bold;
    int back;
    UINT origin;
    UINT tip;
};
// The index of a row is also the index into m_fields and m_fieldBacks, so a reordering here must
// match the order of those members.
constexpr FieldRow kFields[7] = {
    {CTransportBar::kNowMbt, ES_CENTER, TRUE, 2, CTransportBar::kNowMbt, 33046},
    {CTransportBar::kNowSmpte, ES_CENTER, FALSE, 2, CTransportBar::kNowMbt, 33047},
    {CTransportBar::kFrom, ES_RIGHT, FALSE, 0, CTransportBar::kFrom, 16474},
    {CTransportBar::kThru, ES_RIGHT, FALSE, 0, CTransportBar::kFrom, 16475},
    {CTransportBar::kLoopStart, ES_RIGHT, FALSE, 0, CTransportBar::kLoopStart, 16471},
    {CTransportBar::kLoopEnd, ES_RIGHT, FALSE, 0, CTransportBar::kLoopStart, 16472},
    {CTransportBar::kTempo, ES_RIGHT, FALSE, 1, CTransportBar::kTempo, 16478},
};

// Project times carry 16 fraction bits below the ticks. Adding half a tick before the shift rounds
// to the nearest one: 0x18000 (1.5 ticks) gives 2, while 0x17FFF gives 1.
LONG PanelTicks(LONGLONG fixed) { return LONG((fixed + 0x8000) >> 16); }
// Widened before the shift, since from 32768 ticks on the result no longer fits a 32-bit LONG.
LONGLONG PanelFixed(LONG ticks) { return LONGLONG(ticks) << 16; }

COLORREF Screen(int index) { return ProgramScreenColors().GetScreenColor(index); }

// A null bitmap gives 0 x 0, so callers that blit by this size copy nothing.
SIZE BitmapSize(HBITMAP b) {
    BITMAP bm{};
    if (b) GetObjectW(b, sizeof bm, &bm);
    return SIZE{bm.bmWidth, bm.bmHeight};
}

// A copy of the whole bitmap stretched to width x height; the source is left alone.
HBITMAP Stretched(HBITMAP source, int width, int height) {
    // A null source or an empty size gives null, which later drawing tolerates because Blit
    // ignores null bitmaps. Otherwise the new bitmap belongs to the caller.
    if (!source || width <= 0 || height <= 0) return nullptr;
    const SIZE size = BitmapSize(source);
    HDC screen = ::GetDC(nullptr);
    HDC src = CreateCompatibleDC(screen), dst = CreateCompatibleDC(screen);
    // Made from the screen DC on purpose: a fresh memory DC holds a monochrome bitmap, and a
    // bitmap compatible with that would be monochrome too.
    HBITMAP out = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ oldSrc = ::SelectObject(src, source), oldDst = ::SelectObject(dst, out);
    SetStretchBltMode(dst, HALFTONE);
    StretchBlt(dst, 0, 0, width, height, src, 0, 0, size.cx, size.cy, SRCCOPY);
    ::SelectObject(src, oldSrc);
    ::SelectObject(dst, oldDst);
    DeleteDC(src);
    DeleteDC(dst);
    ::ReleaseDC(nullptr, screen);
    return out;
}

// Declared ahead because Piece uses it. The default source offset stands here, so the definition
// further down must not repeat it.
void Blit(HDC dc, HBITMAP b, int x, int y, int w, int h, int sx = 0, int sy = 0);

// A copy of the bitmap's w x h pixels at (x, y).
HBITMAP Piece(HBITMAP source, int x, int y, int w, int h) {
    if (!source || w <= 0 || h <= 0) return nullptr;
    HDC screen = ::GetDC(nullptr);
    HDC dst = CreateCompatibleDC(screen);
    HBITMAP out = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(dst, out);
    // The piece's x and y go in as the source offset; the copy itself starts at the corner of the
    // new bitmap.
    Blit(dst, source, 0, 0, w, h, x, y);
    ::SelectObject(dst, old);
    DeleteDC(dst);
    ::ReleaseDC(nullptr, screen);
    return out;
}

void Blit(HDC dc, HBITMAP b, int x, int y, int w, int h, int sx, int sy) {
    if (!b) return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(mem, b);
    BitBlt(dc, x, y, w, h, mem, sx, sy, SRCCOPY);
    ::SelectObject(mem, old);
    DeleteDC(mem);
}

RECT ChildRect(CWnd* bar, HWND child) {
    RECT r{};
    // A missing control yields an empty rectangle at the origin instead of a failure, so layout
    // code can go on without testing for it.
    if (!child) return r;
    ::GetWindowRect(child, &r);
    bar->ScreenToClient(&r);
    return r;
}

}  // namespace

// Works out the enabled and checked state of the whole row from one snapshot, without touching a
// window. With a project playing and not recording, for example, 32799 is enabled, while 33614 is
// disabled and unchecked even if engineStreaming is set, because its row also demands that nothing
// plays.
void TransportPanelButtonStates(const TransportPanelState& s, TransportButtonState out[kTransportPanelButtons]) {
    const BOOL p = s.project, idle = p && !s.recording;
    // The loop button is locked during automation recording as well, yet its check still follows
    // the project's loop state.
    const BOOL looping = idle && !s.automationRecording;
    const TransportButtonState rows[kTransportPanelButtons] = {
        {32798, p, FALSE},
        {32799, p && s.playing, FALSE},
        {32797, s.canPlay, s.playing},
        {32909, p, FALSE},
        {32796, p && s.canRecord, s.recording},
        {33549, s.canRecordAutomation, s.canRecordAutomation && s.automationRecording},
        {34087, idle, p && s.autoPunch},
        {33614, idle && !s.playing, idle && !s.playing && s.engineStreaming},
        {32822, p, FALSE},
        {32901, idle, FALSE},
        {32976, idle, FALSE},
        {32953, looping, p && s.looping},
        {33022, idle, FALSE},
        {32893, idle, FALSE},
        {33149, idle, FALSE},
    };
    std::copy(std::begin(rows), std::end(rows), out);
}

CTransportBar::CTransportBar() = default;

CTransportBar::~CTransportBar() {
    // The fields hold their grounds until their windows go.
    for (CFakeEdit& f : m_fields)
        if (f.m_hWnd) f.DestroyWindow();
    // By now the field windows are gone, so the pieces and skins they drew from can be deleted.
    for (HBITMAP* b : {&m_rangeBack, &m_tempoBack, &m_nowBack, &m_close, &m_thumb, &m_ground})
        if (*b) DeleteObject(*b), *b = nullptr;
    for (HBITMAP& b : m_fieldBacks)
        if (b) DeleteObject(b), b = nullptr;
    // This is the face set that the play button does not hold. While the button shows the
    // selection faces m_altPlay is null; WM_DESTROY swaps the sets back, so the spare one ends up
    // here again.
    delete m_altPlay;
}

// The same project the docked time bars show.
CTransportCommands* CTransportBar::Transport() { return CFieldsToolBar::Transport(); }

CSeq* CTransportBar::TransportProject() { return CFieldsToolBar::TransportProject(); }

// Gives the active document, but only if it holds this very project. With null, CommitField still
// sets the now time straight on the project, whereas a tempo change is dropped.
CFenwirthDoc* CTransportBar::DocumentOf(CSeq* project) const {
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
    return doc && doc->GetSeq() == project ? doc : nullptr;
}

ITimePropertyHost* CTransportBar::GetTimePropertyHost() {
    CSeq* seq = TransportProject();
    return seq ? seq->GetTimePropertyHost() : nullptr;
}

// Finds the row in kFields and returns the member of the same index; an id that is no field gives
// null, which the callers test for.
CFakeEdit* CTransportBar::Field(UINT id) {
    for (int i = 0; i < 7; ++i)
        if (kFields[i].id == id) return &m_fields[i];
    return nullptr;
}

CBmpBtn* CTransportBar::Button(UINT command) {
    for (int i = 0; i < kTransportPanelButtons; ++i)
        if (kButtons[i].command == command) return m_buttons[i].get();
    return nullptr;
}

CString CTransportBar::FieldText(UINT id) const {
    CString text;
    if (CFakeEdit* f = const_cast<CTransportBar*>(this)->Field(id); f && f->m_hWnd) f->GetWindowText(text);
    return text;
}

// Looks the control up by its dialog id, so the answer is the placeholder's place before the swap
// and the real control's place after it. Layout and painting both rely on this.
RECT CTransportBar::PartRect(UINT id) const {
    auto* self = const_cast<CTransportBar*>(this);
    return m_hWnd ? ChildRect(self, ::GetDlgItem(m_hWnd, int(id))) : RECT{};
}

BOOL CTransportBar::Create(CWnd* parent, UINT style, UINT id) {
    if (!CDialogBar::Create(parent, kTemplate, style, id)) return FALSE;
    m_tips = std::make_unique<COurToolTipCtrl>();
    if (!m_tips->Create(this)) return FALSE;
    CString caption;
    caption.LoadString(16445);
    SetWindowText(caption);
    // In ascending order, because MakeButton places a button by the window of the one before. A
    // button that cannot be made leaves its slot null, and Refresh passes over such slots.
    for (int i = 0; i < kTransportPanelButtons; ++i) MakeButton(i);

    // The slider over its place: one step a measure.
    if (HWND place = ::GetDlgItem(m_hWnd, int(kSlider))) {
        // The place has to be read before the placeholder is destroyed; afterwards nothing
        // remembers it.
        const RECT r = ChildRect(this, place);
        ::DestroyWindow(place);
        if (m_slider.Create(WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_NOTICKS, r, this, kSlider)) {
            m_slider.SetLineSize(1);
            m_slider.SetPageSize(1);
            // An empty range stands for no project. Refresh restores the same state when the
            // project goes away.
            m_slider.SetRange(0, 0, FALSE);
            m_tips->AddToolFromString(&m_slider, kSliderTip);
        }
    }
    // Must run between the buttons and the fields: it measures the field placeholders, and
    // MakeField then cuts the fields' backgrounds out of the skins made here.
    MakeBackgrounds();
    for (const FieldRow& f : kFields)
        MakeField(f.id, f.style, f.bold ? CNWControl::BoldFont() : CNWControl::NormalFont(), f.tip);
    if (CWnd* meter = GetDlgItem(kMeter)) m_tips->AddToolFromString(meter, kMeterTip);

    // The status texts' places; the panel cannot show itself without them.
    for (auto [place, rect] : {std::pair<UINT, RECT*>{2236, &m_recordRect}, {2235, &m_loopRect}}) {
        HWND w = ::GetDlgItem(m_hWnd, int(place));
        if (!w) return FALSE;
        *rect = ChildRect(this, w);
        ::DestroyWindow(w);
    }
    m_close = LoadBarDib(1390);
    // The close box keeps its corner from the template but takes the size of its bitmap, so the
    // drawn picture fills it exactly.
    if (HWND close = ::GetDlgItem(m_hWnd, int(kClose)); close && m_close) {
        const RECT r = ChildRect(this, close);
        const SIZE s = BitmapSize(m_close);
        ::SetWindowPos(close, nullptr, r.left, r.top, s.cx, s.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Play's second set of faces, 32 pixels wide like its row in kButtons, because Refresh
    // exchanges one set for the other in the same button.
    m_altPlay = BarFacesOf(2383, 32);
    return m_altPlay != nullptr;
}

BOOL CTransportBar::MakeButton(int index) {
    const ButtonRow& b = kButtons[index];
    HWND place = ::GetDlgItem(m_hWnd, int(b.command));
    if (!place) return FALSE;
    RECT r = ChildRect(this, place);
    ::DestroyWindow(place);
    // If the previous button spans x 10 to 33, place 1 starts at 33 and place 2 at 35, both on its
    // top line; place 3 starts at 10 but keeps its own top from the template. When the previous
    // button is missing, the template position stands.
    if (index > 0 && m_buttons[index - 1] && m_buttons[index - 1]->m_hWnd) {
        const RECT prev = ChildRect(this, m_buttons[index - 1]->m_hWnd);
        if (b.place == 1 || b.place == 2) r.left = prev.right + (b.place == 2 ? 2 : 0), r.top = prev.top;
        if (b.place == 3) r.left = prev.left;
    }
    // Width and height come from the table and the common button height, not from the placeholder,
    // so that the faces fit.
    r.right = r.left + b.width;
    r.bottom = r.top + LONG(kButtonHeight);
    CImageList* faces = BarFacesOf(b.bitmap, b.width);
    if (!faces) return FALSE;
    auto button = std::make_unique<CBmpBtn>();
    const DWORD style = WS_CHILD | WS_VISIBLE | (b.toggle ? DWORD(BS_AUTOCHECKBOX) : DWORD(BS_PUSHBUTTON));
    // When creation fails the faces are still this function's own and have to be deleted here.
    if (!button->Create(u"", style, r, this, b.command, faces)) {
        delete faces;
        return FALSE;
    }
    // The buttons follow the panel's refresh, not the frame's command states.
    button->EnableCmdUIUpdate(FALSE);
    // The command id serves as the string id of the tip as well.
    m_tips->AddToolFromString(button.get(), b.command);
    m_buttons[index] = std::move(button);
    return TRUE;
}

void CTransportBar::MakeBackgrounds() {
    // The cached ground was composed from the previous skins, so the next paint must compose it
    // again.
    m_groundValid = FALSE;
    const RECT from = PartRect(kFrom), meter = PartRect(kMeter), tempo = PartRect(kTempo), now = PartRect(kNowMbt),
               smpte = PartRect(kNowSmpte);
    // The range and tempo skins reach from the top of the From field to the bottom of the meter
    // box, so one bitmap covers both rows of a group. With From at top 4 and the meter ending at
    // 44 they are 40 pixels high.
    const int height = meter.bottom - from.top;
    // Grey skins, tinted to the program's face colour.
    for (auto [id, out, w, h] : {std::tuple<UINT, HBITMAP*, int, int>{1202, &m_rangeBack, int(from.right - from.left), height},
                                 {1200, &m_tempoBack, int(tempo.right - tempo.left), height},
                                 {1201, &m_nowBack, int(smpte.right - now.left), int(now.bottom - now.top)}}) {
        HBITMAP source = LoadBarDib(id);
        *out = Stretched(source, w, h);
        if (source) DeleteObject(source);
    }
}

BOOL CTransportBar::MakeField(UINT id, DWORD style, CFont* font, UINT tip) {
    HWND place = ::GetDlgItem(m_hWnd, int(id));
    CFakeEdit* field = Field(id);
    if (!place || !field) return FALSE;
    const RECT r = ChildRect(this, place);
    ::DestroyWindow(place);
    if (!field->CreateEx(WS_EX_CLIENTEDGE, u"", WS_CHILD | WS_VISIBLE | style, r, this, id)) return FALSE;
    if (font) field->SetFont(font, FALSE);
    // Each field draws its own piece of its group's ground: a bitmap held by two fields at once
    // would be selected into two of their drawing contexts.
    for (int i = 0; i < 7; ++i)
        if (kFields[i].id == id) {
            const FieldRow& f = kFields[i];
            const HBITMAP back = f.back == 0 ? m_rangeBack : f.back == 1 ? m_tempoBack : m_nowBack;
            // By now the real control has taken over the id, so a field that is its own origin
            // finds itself and gets offset 0, 0. A field at (100, 32) in a group that starts at
            // (100, 10) gets the piece from (0, 22), which makes the skin run on from one field to
            // the next.
            const RECT origin = PartRect(f.origin);
            m_fieldBacks[i] = Piece(back, r.left - origin.left, r.top - origin.top, r.right - r.left, r.bottom - r.top);
            if (m_fieldBacks[i]) field->SetBackgroundBitmap(m_fieldBacks[i], 0, 0);
        }
    m_tips->AddToolFromString(field, tip);
    return TRUE;
}

void CTransportBar::EnableFloatingOnly() { EnableDocking(0); }

namespace {

// The frame the panel floats in: a tool window without a title bar from its making (a
// manager's frame, once given, would stay).
class CPanelFrame : public CMiniDockFrameWnd {
public:
    BOOL CreateFrameless(CFrameWnd* owner) {
        // The 10 x 10 size is provisional; RecalcLayout in FloatIn fits the frame to the bar once
        // it is docked inside.
        if (!CreateEx(WS_EX_TOOLWINDOW, nullptr, nullptr, WS_POPUP, 0, 0, 10, 10, owner ? owner->m_hWnd : nullptr, nullptr))
            return FALSE;
        return m_wndDockBar.Create(this, CBRS_ALIGN_TOP | CBRS_FLOATING, AFX_IDW_DOCKBAR_FLOAT);
    }
};

}  // namespace

BOOL CTransportBar::FloatIn(CFrameWnd* site, POINT at) {
    // A bar that already floats stays where it is, and the position asked for is ignored.
    if (IsFloating()) return TRUE;
    auto* mini = new (std::nothrow) CPanelFrame;
    if (!mini || !mini->CreateFrameless(site)) return FALSE;  // deleted itself
    m_pDockSite = site;
    mini->m_wndDockBar.DockControlBar(this);
    mini->RecalcLayout();
    // Moves only: SWP_NOSIZE keeps the size that the layout has just worked out, so this has to
    // follow RecalcLayout.
    mini->SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_floated = TRUE;
    return TRUE;
}

void CTransportBar::OnFloat() {
    if (!m_pDockBar) return;
    CWnd* frame = m_pDockBar->GetParent();
    // When the parent of the dock bar is the main window, the panel is docked there, and the main
    // window must keep its caption.
    if (!frame || frame == AfxGetMainWnd() || !frame->m_hWnd) return;
    const DWORD style = frame->GetStyle();
    ::SetWindowLongW(frame->m_hWnd, GWL_STYLE, LONG((style & ~DWORD(WS_CAPTION)) | WS_POPUP));
    // Taking the caption away changes the room inside the frame, so it is laid out again
    // afterwards.
    if (auto* mini = dynamic_cast<CFrameWnd*>(frame)) mini->RecalcLayout();
    m_floated = TRUE;
}

// ---- The refresh pass ----

void CTransportBar::SetFieldText(UINT id, const CString& text) {
    CFakeEdit* f = Field(id);
    if (!f || !f->m_hWnd) return;
    CString shown;
    f->GetWindowText(shown);
    // Equal text is not set again, which spares the field a redraw on each pass and lets m_touches
    // count actual changes.
    if (shown == text) return;
    f->SetWindowText(text);
    ++m_touches;
}

void CTransportBar::SetEnabled(UINT id, BOOL on) {
    HWND w = m_hWnd ? ::GetDlgItem(m_hWnd, int(id)) : nullptr;
    // Both sides are reduced to true or false before comparing, since a BOOL may be any nonzero
    // value.
    if (!w || (::IsWindowEnabled(w) != FALSE) == (on != FALSE)) return;
    ::EnableWindow(w, on);
    ++m_touches;
}

void CTransportBar::UpdateSliderRange(CSeq* project) {
    CMeterMap* meters = project->GetMeterMap();
    LONG end = 0;
    project->GetEndTicks(&end, TRUE);
    // At least 2, so that an empty project still leaves the slider some travel. A project ending
    // in measure 10 gives the range 1 to 11, an empty one 1 to 3.
    const LONG last = std::max<LONG>(2, meters ? meters->TicksToMeasure(end) : 2);
    if (last == m_lastMeasure || !m_slider.m_hWnd) return;
    m_lastMeasure = last;
    m_slider.SetRange(1, last + 1, FALSE);
    m_slider.SetLineSize(1);
    m_slider.SetPageSize(1);
    ++m_touches;
}

void CTransportBar::UpdateNow(LONG ticks, CSeq* project) {
    // One cached time guards both now fields and the slider. Code that needs them rewritten at an
    // unchanged time sets m_cachedNow to -1 first.
    if (ticks == m_cachedNow) return;
    CPropMBT mbt(this, &ticks, nullptr, nullptr);
    CString text;
    mbt.Format(text);
    SetFieldText(kNowMbt, text);
    CPropHMSF smpte(this, ticks, 0, 0x7FFFFFFF, FALSE);
    smpte.Format(text);
    SetFieldText(kNowSmpte, text);
    CMeterMap* meters = project->GetMeterMap();
    // The measure is capped at the slider's upper end: with m_lastMeasure at 10, a now time in
    // measure 15 gives position 11. A negative time counts as 0. Refresh updates the range before
    // it calls this, so the cap is current on a heavy pass.
    const LONG position = std::min(meters ? meters->TicksToMeasure(std::max<LONG>(ticks, 0)) : 1, m_lastMeasure + 1);
    if (m_slider.m_hWnd && m_slider.GetPos() != position) {
        m_slider.SetPos(position);
        ++m_touches;
    }
    m_cachedNow = ticks;
}

void CTransportBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {
    // Skipped while a field is being edited, because that editor runs inside EditField and the
    // pass would rewrite controls underneath it. EditField refreshes by itself when the editor
    // closes.
    if (!m_editing) Refresh();
}

void CTransportBar::FitFloatingFrame() {
    auto* mini = m_pDockBar ? dynamic_cast<CMiniDockFrameWnd*>(m_pDockBar->GetParent()) : nullptr;
    if (!mini || !mini->m_hWnd || !mini->IsWindowVisible()) return;
    RECT r;
    mini->GetClientRect(&r);
    // Laid out while the main window was not shown yet, the frame took no size.
    if (r.right - r.left != m_sizeDefault.cx || r.bottom - r.top != m_sizeDefault.cy) mini->RecalcLayout();
}

void CTransportBar::Refresh() {
    // Tests the bar's own WS_VISIBLE bit rather than IsWindowVisible, so the pass also runs while
    // a parent window is still hidden.
    if (!m_hWnd || !(GetStyle() & WS_VISIBLE)) return;
    FitFloatingFrame();
    // A field is typed into through its editor only: one left with the focus (the panel's first
    // control when it was made, a field clicked) gives it back to the main window.
    if (HWND focus = ::GetFocus(); focus && ::GetParent(focus) == m_hWnd)
        for (const CFakeEdit& f : m_fields)
            if (f.m_hWnd == focus)
                if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->SetFocus();
    CSeq* project = TransportProject();
    CTransportCommands* transport = Transport();
    const BOOL playing = transport && transport->IsPlaying(), recording = transport && transport->IsRecording();
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when GetTickCount wraps: from 0xFFFFFFF0 to 0x60 it is
    // 0x70, or 112 ms, and the pass is heavy. m_heavyDone makes the first pass heavy whatever the
    // clock says.
    const BOOL heavy = !m_heavyDone || now - m_lastHeavy > kHeavyMs;
    for (UINT id : {kNowMbt, kNowSmpte, kTempo}) SetEnabled(id, project != nullptr);
    // The range and loop times are locked while recording; EditField checks the same rule again,
    // since it is also reached by tabbing from another field.
    for (UINT id : {kFrom, kThru, kLoopStart, kLoopEnd}) SetEnabled(id, project && !recording);
    SetEnabled(kSlider, project && !playing);
    SetEnabled(kMeter, project && !playing);

    if (!project) {
        if (m_slider.m_hWnd && (m_slider.GetPos() || m_slider.GetRangeMin() || m_slider.GetRangeMax())) {
            m_slider.SetRange(0, 0, TRUE);
            m_slider.SetPos(0);
            // A project's last measure is at least 2, so 0 here makes the next project set its
            // range even if it is as long as the one before.
            m_lastMeasure = 0;
            ++m_touches;
        }
        if (heavy) m_lastHeavy = now, m_heavyDone = TRUE;
    } else {
        if (heavy) UpdateSliderRange(project);
        LONG ticks = 0;
        // During playback the transport's position is shown; if it has none to give, the project's
        // own now time stands in.
        if (!(playing && transport->GetPlayingTick(&ticks))) project->GetNowTicks(&ticks);
        UpdateNow(ticks, project);
        if (heavy) {
            if (CMeterMap* meters = project->GetMeterMap())
                if (const MeterEntry* e = meters->GetEntry(meters->FindEntryAtTicks(std::max<LONG>(ticks, 0)))) {
                    // The cached beats, unit and key serve to notice a change. DrawMeter looks the
                    // entry up again when the box repaints.
                    if (e->beats != m_meterNum || e->beatUnit != m_meterDen || e->key != m_meterKey) {
                        m_meterNum = e->beats, m_meterDen = e->beatUnit, m_meterKey = e->key;
                        if (CWnd* meter = GetDlgItem(kMeter)) meter->Invalidate(), ++m_touches;
                    }
                }
            m_lastHeavy = now;
            m_heavyDone = TRUE;
        }
        // Times as text: a change of the time display rewrites them too.
        for (UINT id : {kFrom, kThru, kLoopStart, kLoopEnd, kTempo}) {
            // Stays empty when there is no value, as for the tempo of a project without tempo
            // entries, and so clears the field.
            CString text;
            if (std::unique_ptr<CProperty> value = FieldValue(id, project)) value->Format(text);
            SetFieldText(id, text);
        }
        CString loop;
        if (project->GetShuttleProps().IsLoopInForce()) loop.LoadString(kLoopStatusText);
        // The text is part of the cached ground. Invalidating its rectangle is enough, because
        // Paint compares m_loopText with m_groundLoop and composes the ground anew before copying
        // that part.
        if (loop != m_loopText) {
            m_loopText = loop;
            InvalidateRect(&m_loopRect, FALSE);
            ++m_touches;
        }
    }

    // Collected in one place first, so that the buttons are judged by the same moment. Without a
    // transport or a project the matching members keep their defaults.
    TransportPanelState s;
    s.project = project != nullptr;
    s.playing = playing;
    s.recording = recording;
    if (transport) {
        s.canPlay = transport->IsEnabled(32797, project);
        s.canRecord = transport->IsEnabled(32796, project);
        s.canRecordAutomation = transport->IsEnabled(33549, project);
        s.automationRecording = transport->IsChecked(33549, project);
        s.engineStreaming = transport->IsChecked(33614, project);
    }
    if (project) {
        s.autoPunch = project->IsAutoPunch();
        s.looping = project->GetShuttleProps().IsLoopInForce();
    }
    TransportButtonState states[kTransportPanelButtons];
    TransportPanelButtonStates(s, states);
    for (int i = 0; i < kTransportPanelButtons; ++i) {
        CBmpBtn* b = m_buttons[i].get();
        if (!b || !b->m_hWnd) continue;
        if ((b->IsWindowEnabled() != FALSE) != (states[i].enabled != FALSE)) b->EnableWindow(states[i].enabled), ++m_touches;
        // An auto check box flips its own check when clicked, whether or not the command took
        // effect; this brings it back to the real state.
        if ((b->GetCheck() != FALSE) != (states[i].checked != FALSE)) b->SetCheck(states[i].checked), ++m_touches;
    }
    // Playing the selection shows play's other faces.
    if (CBmpBtn* play = m_buttons[kPlayButton].get(); play && play->m_hWnd) {
        const BOOL selection = playing && transport->IsPlayingSelection();
        // A set m_savedPlay means that the button currently shows the selection faces and its
        // normal ones are parked here. Testing it keeps the exchange to one per change instead of
        // one per pass.
        if (selection && !m_savedPlay && m_altPlay) {
            m_savedPlay = play->SetImageList(m_altPlay, FALSE);
            m_altPlay = nullptr;
            ++m_touches;
        } else if (!selection && m_savedPlay) {
            m_altPlay = play->SetImageList(m_savedPlay, FALSE);
            m_savedPlay = nullptr;
            ++m_touches;
        }
    }
}

// ---- Fields ----

std::unique_ptr<CProperty> CTransportBar::FieldValue(UINT id, CSeq* project) {
    // Builds a new property that the caller owns. Refresh formats it and EditField edits it, so a
    // field shows its value in the same form in both cases.
    ITimePropertyHostProvider* host = this;
    LONG now = 0;
    project->GetNowTicks(&now);
    switch (id) {
    case kNowMbt: return std::make_unique<CPropMBT>(host, &now, nullptr, nullptr);
    case kNowSmpte: return std::make_unique<CPropHMSF>(host, now, 0, 0x7FFFFFFF, FALSE);
    case kFrom: return std::make_unique<CPropTime>(host, PanelTicks(project->GetFromTime()), 0, 0x7FFFFFFF, FALSE);
    case kThru: return std::make_unique<CPropTime>(host, PanelTicks(project->GetThruTime()), 0, 0x7FFFFFFF, FALSE);
    case kLoopStart:
        return std::make_unique<CPropTime>(host, PanelTicks(project->GetShuttleProps().m_loopStart), 0, 0x7FFFFFFF, FALSE);
    case kLoopEnd:
        return std::make_unique<CPropTime>(host, PanelTicks(project->GetShuttleProps().m_loopEnd), 0, 0x7FFFFFFF, FALSE);
    case kTempo: {
        CTempoMap* map = project->GetTempoMap();
        if (!map || map->GetCount() <= 0) return nullptr;
        // The time and the found index are both floored at 0, so a time before the first tempo
        // entry still yields that entry.
        const TempoEntry e = map->GetEntry(std::max<LONG>(map->FindEntryAtTicks(std::max<LONG>(now, 0)), 0));
        // Clamped to the limits that the property itself is given: a stored tempo of 500 is shown
        // as 800.
        return std::make_unique<CPropIntFix100>(std::clamp<LONG>(e.tempo, 800, 100000), 800, 100000, 100, 1000);
    }
    default: return nullptr;
    }
}

void CTransportBar::EditField(UINT id) {
    CSeq* project = TransportProject();
    CTransportCommands* transport = Transport();
    CFakeEdit* field = Field(id);
    if (!project || !transport || !field || !field->m_hWnd) return;
    const BOOL nowField = id == kNowMbt || id == kNowSmpte;
    // The now fields may be edited while recording; the range, loop and tempo fields may not.
    if (!nowField && transport->IsRecording()) return;
    std::unique_ptr<CProperty> value = FieldValue(id, project);
    if (!value) return;
    RECT cell = PartRect(id);
    CFont* font = id == kNowMbt ? CNWControl::BoldFont() : CNWControl::NormalFont();
    CFieldsToolBar::FitEditCell(this, font, &cell);
    CString text;
    value->Format(text);
    // Has to be set before BeginEdit, which handles messages until editing ends and so lets idle
    // updates through.
    m_editing = TRUE;
    // The editor works on the property itself, so value must outlive it; after BeginEdit it holds
    // what CommitField reads.
    CCellPropEditCtrl editor(this, value.get(), -1);
    field->ShowWindow(SW_HIDE);
    editor.BeginEdit(this, cell, WS_BORDER | ES_AUTOHSCROLL | (id == kNowMbt || id == kNowSmpte ? ES_CENTER : ES_RIGHT), 0, 0,
                     font, kPanelEditorId, text);
    // The panel may have been destroyed while the editor ran, hence the test of the window before
    // showing it.
    if (::IsWindow(field->m_hWnd)) field->ShowWindow(SW_SHOWNA);
    m_editing = FALSE;
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->SetFocus();
    const BOOL accepted = editor.IsAccepted();
    const UINT exitKey = editor.GetExitKey();
    // The project may have gone while the editor ran.
    if (accepted && project == TransportProject() && (nowField || !transport->IsRecording()))
        CommitField(id, project, *value, exitKey);
    // Drops the cached time so that both now fields are formatted again, even if the edit left the
    // time as it was.
    m_cachedNow = -1;
    Refresh();
}

void CTransportBar::CommitField(UINT id, CSeq* project, const CProperty& value, UINT exitKey) {
    CTransportCommands* transport = Transport();
    CFenwirthDoc* doc = DocumentOf(project);
    // The casts are unchecked and depend on the types FieldValue makes: CPropMBT for kNowMbt and a
    // CPropTimeRange kind for the other times. Changing a type there means changing it here.
    auto ticksOf = [&](const CProperty& v) -> LONG {
        if (id == kNowMbt) return static_cast<const CPropMBT&>(v).GetTicks();
        return static_cast<const CPropTimeRange&>(v).GetValue();
    };
    switch (id) {
    case kNowMbt:
    case kNowSmpte: {
        const CXTime t(project->GetTimeServer(), PanelFixed(ticksOf(value)));
        if (doc) doc->SetNowTime(t);
        else project->SetNowTime(t);
        break;
    }
    case kFrom:
    case kThru: {
        const LONG ticks = ticksOf(value);
        if (id == kFrom) {
            project->SetFromTime(PanelFixed(ticks));
            // The range may be empty but not reversed, so the other end is dragged along: From set
            // to 960 with Thru at 480 moves Thru to 960 as well.
            if (PanelTicks(project->GetThruTime()) < ticks) project->SetThruTime(PanelFixed(ticks));
        } else {
            project->SetThruTime(PanelFixed(ticks));
            if (ticks < PanelTicks(project->GetFromTime())) project->SetFromTime(PanelFixed(ticks));
        }
        NotifyAllProjectDocs(1, -1);
        // Tab leads straight on to the other end of the range. The outer EditField has already
        // cleared m_editing, so this is a new edit, and the Refresh before it shows a Thru time
        // that may just have been moved.
        if (id == kFrom && exitKey == VK_TAB) {
            Refresh();
            EditField(kThru);
        }
        break;
    }
    case kLoopStart:
    case kLoopEnd: {
        const LONG ticks = ticksOf(value);
        // Edited as a copy and handed to the transport as a whole, so that a start and an end
        // moved together also arrive together.
        CSeqShuttleProps copy(project->GetShuttleProps());
        if (id == kLoopStart) {
            copy.m_loopStart = PanelFixed(ticks);
            // A start at or past the end pushes the end one tick beyond it: start 960 with end 960
            // gives end 961.
            if (ticks >= PanelTicks(copy.m_loopEnd)) copy.m_loopEnd = PanelFixed(ticks + 1);
        } else {
            copy.m_loopEnd = PanelFixed(ticks);
            if (ticks < PanelTicks(copy.m_loopStart)) copy.m_loopStart = PanelFixed(ticks);
        }
        if (transport) transport->ApplyShuttleProps(project, copy);
        if (id == kLoopStart && exitKey == VK_TAB) {
            Refresh();
            EditField(kLoopEnd);
        }
        if (doc) doc->NotifyViews(nullptr, 1, -1);
        break;
    }
    case kTempo: {
        CTempoMap* map = project->GetTempoMap();
        if (!map || map->GetCount() <= 0 || !doc) return;
        LONG now = 0;
        project->GetNowTicks(&now);
        const LONG index = std::max<LONG>(map->FindEntryAtTicks(std::max<LONG>(now, 0)), 0);
        const TempoEntry entry = map->GetEntry(index);
        const LONG tempo = static_cast<const CPropIntFix100&>(value).GetValue();
        // An unchanged tempo ends here, without an undoable change or a notice to the views.
        if (tempo == entry.tempo) return;
        TempoEntry changed;
        // The entry keeps its tick and gets a new tempo; the tempo entry in force at the now time
        // is altered, none is inserted.
        MakeTempoEntry(&changed, entry.tick, tempo);
        if (ModifyTempoUndoable(doc->GetSelection(), index, changed)) doc->NotifyViews(nullptr, 2, now);
        break;
    }
    default: break;
    }
}

BOOL CTransportBar::PreTranslateMessage(MSG* msg) {
    // Windows sends no mouse messages to a disabled control; its parent gets them instead, and the
    // control's tip would stay hidden. The move is therefore passed to the tip control as if the
    // disabled child had received it.
    if (msg && msg->message == WM_MOUSEMOVE && m_hWnd && m_tips && m_tips->m_hWnd && msg->hwnd &&
        (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
        POINT screen{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
        ::ClientToScreen(msg->hwnd, &screen);
        POINT in = screen;
        ::ScreenToClient(m_hWnd, &in);
        // Skips invisible children but still finds disabled ones, which are those wanted here. The
        // point must be in the bar's client coordinates, hence the way through screen coordinates.
        HWND under = ::ChildWindowFromPointEx(m_hWnd, in, CWP_SKIPINVISIBLE);
        if (under && under != m_hWnd && !::IsWindowEnabled(under)) {
            // A copy is altered, so the original message goes on to the base class unchanged.
            MSG relayed = *msg;
            POINT local = screen;
            ::ScreenToClient(under, &local);
            relayed.hwnd = under;
            relayed.lParam = MAKELPARAM(local.x, local.y);
            m_tips->Activate(TRUE);
            m_tips->RelayEvent(&relayed);
        }
    }
    return CNWDialogBar::PreTranslateMessage(msg);
}

// ---- The slider ----

void CTransportBar::OnSlider(int code, int pos) {
    CSeq* project = TransportProject();
    CTransportCommands* transport = Transport();
    // Refresh also disables the slider during playback, but a scroll can arrive before that pass
    // has run.
    if (!project || (transport && transport->IsPlaying())) return;
    if (!CFieldsToolBar::ScrollNowTime(project, code, pos)) return;
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->SetFocus();
    LONG now = 0;
    project->GetNowTicks(&now);
    // Updates the fields at once, so that they follow the drag without waiting for the next
    // refresh.
    UpdateNow(now, project);
}

// ---- Painting ----

void CTransportBar::DrawMeter(HDC dc, const RECT& r) {
    const RECT from = PartRect(kTempo);
    // The tempo skin covers the tempo field and the meter box below it, so the box copies from its
    // own distance down: with tops at 4 and 26 it starts at row 22 of the bitmap.
    Blit(dc, m_tempoBack, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, PartRect(kMeter).top - from.top);
    CSeq* project = TransportProject();
    if (!project) return;
    CMeterMap* meters = project->GetMeterMap();
    LONG now = 0;
    project->GetNowTicks(&now);
    const MeterEntry* e = meters ? meters->GetEntry(meters->FindEntryAtTicks(std::max<LONG>(now, 0))) : nullptr;
    if (!e) return;
    CString text;
    // The beat unit is stored as a power of two: beats 3 with unit 3 gives 3/8. The clamp keeps
    // the shift between 1 and 64.
    text.Format(u"%ld/%ld", long(e->beats), long(1L << std::clamp<LONG>(e->beatUnit, 0, 6)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, Screen(kTextColor));
    HGDIOBJ old = CNWControl::NormalFont() ? ::SelectObject(dc, CNWControl::NormalFont()->GetSafeHandle()) : nullptr;
    RECT box = r;
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (old) ::SelectObject(dc, old);
}

void CTransportBar::DrawGround(HDC dc, const RECT& client) {
    HBRUSH face = CreateSolidBrush(Screen(kFaceColor));
    ::FillRect(dc, &client, face);
    DeleteObject(face);
    // Each skin is drawn whole at the corner of its group's first field; the fields on top draw
    // their own pieces, cut at matching offsets. The range skin serves the From/Thru group and the
    // loop group.
    auto copy = [&](HBITMAP b, UINT at) {
        const RECT r = PartRect(at);
        const SIZE s = BitmapSize(b);
        Blit(dc, b, r.left, r.top, s.cx, s.cy);
    };
    copy(m_rangeBack, kFrom);
    copy(m_rangeBack, kLoopStart);
    copy(m_nowBack, kNowMbt);
    copy(m_tempoBack, kTempo);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, Screen(kTextColor));
    HGDIOBJ old = CNWControl::SmallFont() ? ::SelectObject(dc, CNWControl::SmallFont()->GetSafeHandle()) : nullptr;
    RECT loop = m_loopRect;
    ::DrawTextW(dc, m_loopText.GetString(), m_loopText.GetLength(), &loop, DT_LEFT | DT_TOP | DT_SINGLELINE);
    if (old) ::SelectObject(dc, old);
}

void CTransportBar::Paint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(&client);
    const SIZE size{client.right - client.left, client.bottom - client.top};
    // The cached ground fits one client size; after a change of size it is dropped here and made
    // anew below.
    if (m_ground && (size.cx != m_groundSize.cx || size.cy != m_groundSize.cy)) DeleteObject(m_ground), m_ground = nullptr;
    if (!m_ground && size.cx > 0 && size.cy > 0) {
        m_ground = CreateCompatibleBitmap(dc, size.cx, size.cy);
        m_groundSize = size;
        m_groundValid = FALSE;
    }
    HDC mem = m_ground ? CreateCompatibleDC(dc) : nullptr;
    // Without a bitmap or memory DC the ground is drawn straight to the window. EndPaint is still
    // due on this path, since BeginPaint has succeeded.
    if (!mem) {
        DrawGround(dc, client);
        ::EndPaint(m_hWnd, &ps);
        return;
    }
    HGDIOBJ old = ::SelectObject(mem, m_ground);
    const COLORREF faceColor = Screen(kFaceColor), textColor = Screen(kTextColor);
    // Composing the ground is the costly part, so it is repeated only when the skins, the colours,
    // the loop text or the size differ from what the cache was drawn with.
    if (!m_groundValid || faceColor != m_groundFace || textColor != m_groundText || m_loopText != m_groundLoop) {
        DrawGround(mem, client);
        m_groundFace = faceColor, m_groundText = textColor, m_groundLoop = m_loopText;
        m_groundValid = TRUE;
    }
    const RECT& r = ps.rcPaint;
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, r.left, r.top, SRCCOPY);
    ::SelectObject(mem, old);
    DeleteDC(mem);
    ::EndPaint(m_hWnd, &ps);
}

LRESULT CTransportBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    // Claims the erasing as done, because Paint covers the whole invalid area; erasing first would
    // flicker.
    case WM_ERASEBKGND: return TRUE;
    // The whole panel counts as client area, so a press on its body arrives as WM_LBUTTONDOWN and
    // can start the drag handled below.
    case WM_NCHITTEST: return HTCLIENT;
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == m_slider.m_hWnd) OnSlider(LOWORD(wParam), short(HIWORD(wParam)));
        return 0;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (item && item->CtlID == kMeter) DrawMeter(item->hDC, item->rcItem);
        else if (item && item->CtlID == kClose) {
            const SIZE s = BitmapSize(m_close);
            Blit(item->hDC, m_close, item->rcItem.left, item->rcItem.top, s.cx, s.cy);
        }
        return TRUE;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, Screen(kTextColor));
        ::SetBkColor(dc, RGB(0, 0, 0));
        // A stock brush, so nothing has to be deleted after each message.
        return reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
    }
    case WM_LBUTTONDOWN: {
        // The panel is dragged by its body: the frame it floats in moves with the mouse.
        CWnd* frame = m_pDockBar ? m_pDockBar->GetParent() : nullptr;
        // If the parent is the main window the panel is docked, and dragging it would move the
        // whole program.
        if (frame && frame != AfxGetMainWnd() && frame->m_hWnd) {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(&p);
            // Starts the system's own move loop, as if a caption had been pressed, which the frame
            // no longer has.
            frame->SendMessage(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, MAKELPARAM(p.x, p.y));
            return 0;
        }
        break;
    }
    case WM_DESTROY:
        // Gives the play button its normal faces back while its window still exists, so that the
        // destructor finds the spare set in m_altPlay.
        if (m_savedPlay && m_buttons[kPlayButton]) {
            m_altPlay = m_buttons[kPlayButton]->SetImageList(m_savedPlay, FALSE);
            m_savedPlay = nullptr;
        }
        break;
    default: break;
    }
    return CNWDialogBar::WindowProc(message, wParam, lParam);
}

BOOL CTransportBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // Without a control handle the command comes from a menu or an accelerator and is left to the
    // base class.
    if (!lParam) return CNWDialogBar::OnCommand(wParam, lParam);
    // Only a click counts: the buttons also tell of a press, and the meter of its focus.
    if (HIWORD(wParam) != BN_CLICKED) return TRUE;
    switch (id) {
    case kNowMbt:
    case kNowSmpte:
    case kFrom:
    case kThru:
    case kLoopStart:
    case kLoopEnd:
    case kTempo:
        // A click on another field while an editor is open does not start a second one on top of
        // it.
        if (!m_editing) EditField(id);
        return TRUE;
    case kMeter:
        if (CTransportCommands* t = Transport(); TransportProject() && !(t && t->IsPlaying()))
            if (CWnd* main = AfxGetMainWnd()) {
                main->SendMessage(WM_COMMAND, 32894, 0);
                main->SetFocus();
            }
        return TRUE;
    case kClose:
        if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) frame->ToggleControlBar(this);
        return TRUE;
    default: break;
    }
    for (const ButtonRow& b : kButtons)
        if (b.command == id) {
            // The buttons only send their commands to the main window.
            // The keys stay with the main window.
            if (CWnd* main = AfxGetMainWnd()) {
                // SendMessage returns after the command has been carried out, so the Refresh below
                // already reads the new transport state.
                main->SendMessage(WM_COMMAND, id, 0);
                // The command may have closed the main window, so its handle is tested before it
                // gets the focus.
                if (main->m_hWnd) main->SetFocus();
            }
            m_cachedNow = -1;
            Refresh();
            return TRUE;
        }
    return CNWDialogBar::OnCommand(wParam, lParam);
}
