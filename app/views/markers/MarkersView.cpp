#include "app/views/markers/MarkersView.h"

#include <algorithm>
#include <cstring>

#include "app/CanDoCmdUI.h"
#include "app/ScreenColorTable.h"
#include "app/views/ViewPlacementRecord.h"
#include "app/views/track/ruler/MarkerDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoGroups.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

constexpr UINT kHeadSmpte = 16984, kHeadLock = 16985, kHeadMbt = 16986, kHeadPitch = 16987, kHeadName = 16989,
               kLockName = 16883, kDeleteName = 16988;
constexpr LONG kHintMarkers = 1, kHintSortMarkers = 2, kMarkersHintSelection = 13, kMarkersHintNow = 14, kHintAllMarkers = 16;
constexpr int kMarkersBackColor = 94, kSmallListBarColor = 102;
constexpr UINT kMarkersBar = 398, kMarkersBarImages[5] = {817, 1296, 1297, 1294, 1295};
constexpr int kNameChars = 255;
// Columns in layout characters from the line's left edge.
constexpr int kSmpteAt = 1, kLockAt = 14, kMbtRight = 29, kPitchAt = 30, kNameAt = 36;
// {9170FE9B-230C-40DF-9D57-72E7F7497CEA}
constexpr GUID kMarkersType = {0x9170FE9B, 0x230C, 0x40DF, {0x9D, 0x57, 0x72, 0xE7, 0xF7, 0x49, 0x7C, 0xEA}};
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}: the MDI host.
constexpr GUID kMarkersDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

CPlacementCache& MarkersPlacements() {
    static CPlacementCache cache;
    return cache;
}

CString MarkersText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

HFONT MarkersFont() { return SmallListFont(); }

void MarkersTextAt(HDC dc, int x, int y, const CString& text) { ExtTextOutW(dc, x, y, 0, nullptr, text.GetString(), text.GetLength(), nullptr); }

CString MarkerNameShown(const CString& name) { return name.GetLength() > kNameChars ? name.Left(kNameChars) : name; }

// A small padlock: a body and a shackle over it, centred on the line.
void DrawMarkerLock(HDC dc, int x, const RECT& line, COLORREF colour) {
    const int h = line.bottom - line.top, body = std::max(4, h / 2), top = line.top + (h - body) / 2 + body / 4;
    HBRUSH brush = CreateSolidBrush(colour);
    RECT box{x, top + body / 3, x + body, top + body / 3 + body * 2 / 3};
    FillRect(dc, &box, brush);
    RECT shackleLeft{x + 1, top, x + 2, box.top}, shackleRight{x + body - 2, top, x + body - 1, box.top},
        shackleTop{x + 1, top, x + body - 1, top + 1};
    FillRect(dc, &shackleLeft, brush);
    FillRect(dc, &shackleRight, brush);
    FillRect(dc, &shackleTop, brush);
    DeleteObject(brush);
}

BOOL MarkersPlaying(CFenwirthDoc* doc) { return doc && doc->GetEditState().playing ? TRUE : FALSE; }

}  // namespace

BOOL CreateSmallListBar(CWnd* view, CFlatBar* bar, UINT toolbar, const UINT (&images)[5], LPCWSTR name) {
    auto* frame = view ? dynamic_cast<CFrameWnd*>(view->GetParentFrame()) : nullptr;
    if (!frame || !bar->Create(frame, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, AFX_IDW_TOOLBAR)) return FALSE;
    bar->SetFlat(TRUE);
    bar->SetBackgroundColor(ProgramScreenColors().GetScreenColor(kSmallListBarColor));
    if (!bar->LoadToolBar(toolbar)) return FALSE;
    bar->SetImageBitmaps(images[0], images[1], images[2], images[3], images[4]);
    bar->SetWindowText(name);
    DWORD style = bar->GetBarStyle() | CBRS_FLYBY;
    style = COurToolTipCtrl::AreToolTipsEnabled() ? (style | CBRS_TOOLTIPS) : (style & ~DWORD(CBRS_TOOLTIPS));
    bar->SetBarStyle(style & ~DWORD(CBRS_BORDER_ANY));
    frame->RecalcLayout();
    return TRUE;
}

HFONT SmallListFont() { return reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

BOOL TranslateListKey(CWnd* view, HWND list, const MSG* msg, UINT enter, UINT insert, UINT del) {
    if (!view || !list || !msg || msg->message != WM_KEYDOWN || msg->hwnd != list) return FALSE;
    const UINT command = msg->wParam == VK_RETURN ? enter : msg->wParam == VK_INSERT ? insert
                                                     : msg->wParam == VK_DELETE   ? del
                                                                                  : 0;
    if (!command) return FALSE;
    CCanDoCmdUI probe;
    if (probe.CanDo(command, view))
        view->PostMessage(WM_COMMAND, command, 0);
    else
        MessageBeep(MB_OK);
    return TRUE;
}

BOOL InsertMarkerAtNow(CFenwirthDoc* doc, CWnd* parent) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CXTime now;
    if (!seq || !seq->GetNowTime(&now)) return FALSE;
    return InsertMarkerAt(doc, now.GetFixedTicks(), nullptr, MarkersPlaying(doc), parent);
}

// ---- The list --------------------------------------------------------------------------------

BOOL CListBoxMv::PreCreateWindow(CREATESTRUCT& cs) {
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    cs.style |= LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | LBS_EXTENDEDSEL |
                LBS_DISABLENOSCROLL;
    return CListBox::PreCreateWindow(cs);
}

void CListBoxMv::MeasureItem(LPMEASUREITEMSTRUCT measure) { measure->itemHeight = UINT(CMarkersView::CharY()); }

void CListBoxMv::DrawItem(LPDRAWITEMSTRUCT draw) {
    if (draw->CtlType != ODT_LISTBOX || draw->CtlID != kControlId || !m_view) return;
    HDC dc = draw->hDC;
    const RECT& r = draw->rcItem;
    CMarkerMap* markers = m_view->GetMarkers();
    CSeq* seq = markers ? markers->GetSeq() : nullptr;
    const LONG index = LONG(draw->itemData);
    if (draw->itemID != UINT(-1) && markers && seq && index >= 0 && index < markers->GetCount()) {
        const BOOL selected = (draw->itemState & ODS_SELECTED) != 0;
        const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW),
                       fore = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        HBRUSH brush = CreateSolidBrush(back);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        const MarkerEntry& m = markers->GetMarker(index);
        const LONG ticks = LONG(std::clamp<LONGLONG>((markers->GetMarkerTicks(m) + 0x8000) >> 16, 0, 0x7FFFFFFF));
        CString smpte, mbt;
        if (CTempoMap* tempo = seq->GetTempoMap()) tempo->FormatSmpte(ticks, &smpte);
        if (CMeterMap* meter = seq->GetMeterMap()) meter->FormatMbt(ticks, &mbt, FALSE);
        HGDIOBJ oldFont = SelectObject(dc, MarkersFont());
        const int mode = SetBkMode(dc, TRANSPARENT);
        const COLORREF oldText = SetTextColor(dc, fore);
        const int x = CMarkersView::CharX(), y = r.top + (r.bottom - r.top - CMarkersView::CharY()) / 2;
        MarkersTextAt(dc, r.left + kSmpteAt * x, y, smpte);
        if (m.timeKind != MARKER_MUSICAL) DrawMarkerLock(dc, r.left + kLockAt * x, r, fore);
        const UINT align = SetTextAlign(dc, TA_RIGHT | TA_TOP);
        MarkersTextAt(dc, r.left + kMbtRight * x, y, mbt);
        SetTextAlign(dc, align);
        MarkersTextAt(dc, r.left + kPitchAt * x, y, CString(GetMarkerPitchName(m.pitch)));
        MarkersTextAt(dc, r.left + kNameAt * x, y, MarkerNameShown(m.name));
        SetTextColor(dc, oldText);
        SetBkMode(dc, mode);
        SelectObject(dc, oldFont);
    }
    if (draw->itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
}

LRESULT CListBoxMv::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message == LB_GETTEXT || message == LB_GETTEXTLEN) && m_view) {
        const CString text = m_view->FormatMarkerLine(LONG(GetItemData(int(wParam))));
        if (message == LB_GETTEXT && lParam)
            std::memcpy(reinterpret_cast<WCHAR*>(lParam), text.GetString(), sizeof(WCHAR) * size_t(text.GetLength() + 1));
        return text.GetLength();
    }
    const LRESULT result = CListBox::WindowProc(message, wParam, lParam);
    if (message == WM_PAINT && m_publish && m_view) {
        m_publish = FALSE;
        m_view->PublishLines();
    }
    return result;
}

// ---- The view --------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CMarkersView, CView)

BEGIN_MESSAGE_MAP(CMarkersView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_SETFOCUS()
    ON_COMMAND(CMarkersView::kCmdInsert, &CMarkersView::OnInsert)
    ON_COMMAND(CMarkersView::kCmdDelete, &CMarkersView::OnDelete)
    ON_COMMAND(CMarkersView::kCmdProperties, &CMarkersView::OnProperties)
    ON_COMMAND(CMarkersView::kCmdLock, &CMarkersView::OnLock)
    ON_UPDATE_COMMAND_UI(CMarkersView::kCmdInsert, &CMarkersView::OnUpdateInsert)
    ON_UPDATE_COMMAND_UI(CMarkersView::kCmdDelete, &CMarkersView::OnUpdateDelete)
    // The program's Delete key comes as Edit > Delete: here it deletes the selected lines, never
    // the events of the time range they select.
    ON_COMMAND(CMarkersView::kCmdEditDelete, &CMarkersView::OnEditDelete)
    ON_UPDATE_COMMAND_UI(CMarkersView::kCmdEditDelete, &CMarkersView::OnUpdateDelete)
    ON_UPDATE_COMMAND_UI(CMarkersView::kCmdProperties, &CMarkersView::OnUpdateProperties)
    ON_UPDATE_COMMAND_UI(CMarkersView::kCmdLock, &CMarkersView::OnUpdateLock)
END_MESSAGE_MAP()

CMarkersView::CMarkersView() : CAppView(32826) { m_list.m_view = this; }

CMarkersView::~CMarkersView() = default;

CBaseAppViewFactory* CMarkersView::GetFactory() { return &MarkersViewFactory(); }

CFenwirthDoc* CMarkersView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

CMarkerMap* CMarkersView::GetMarkers() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetMarkerMap() : nullptr;
}

void CMarkersView::GetViewTitle(CString& title) {
    title.Format(u"%s - %s", DocumentFrameTitle(m_pDocument).GetString(),
                 MarkersText(MarkersViewFactory().GetNameStringId()).GetString());
}

int CMarkersView::CharX() {
    static int x = 0;
    if (!x) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, MarkersFont());
        TEXTMETRICW tm{};
        x = GetTextMetricsW(dc, &tm) ? std::max<int>(1, tm.tmAveCharWidth) : 7;
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    return x;
}

int CMarkersView::CharY() {
    static int y = 0;
    if (!y) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, MarkersFont());
        TEXTMETRICW tm{};
        y = GetTextMetricsW(dc, &tm) ? std::max<int>(1, tm.tmHeight + tm.tmExternalLeading) : 14;
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    return y;
}

BOOL CMarkersView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style |= WS_BORDER;
    cs.dwExStyle &= ~DWORD(WS_EX_CLIENTEDGE);
    return CView::PreCreateWindow(cs);
}

BOOL CMarkersView::PreTranslateMessage(MSG* msg) {
    if (TranslateListKey(this, m_list.GetSafeHwnd(), msg, kCmdProperties, kCmdInsert, kCmdDelete)) return TRUE;
    return CView::PreTranslateMessage(msg);
}

int CMarkersView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    // A view without its bar would leave the lock command out of reach.
    if (!CreateSmallListBar(this, &m_toolbar, kMarkersBar, kMarkersBarImages, u"Markers Tools")) return -1;
    if (!m_list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER, CRect(0, 0, 10, 10), this, CListBoxMv::kControlId))
        return -1;
    m_list.SetWindowText(u"Markers List");
    m_list.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(MarkersFont()), FALSE);
    FillList();
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return 0;
}

void CMarkersView::OnDestroy() {
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    CView::OnDestroy();
}

void CMarkersView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    FillList();
    CWnd* frame = GetParentFrame();
    if (frame && !frame->IsZoomed()) {
        const int x = CharX(), y = CharY();
        CRect now;
        frame->GetWindowRect(&now);
        CRect client;
        GetClientRect(&client);
        // The client takes 79.5 characters by 12 lines; the frame adds its own edges.
        const int w = 79 * x + x / 2 + (now.Width() - client.Width()), h = 12 * y + (now.Height() - client.Height());
        frame->SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CMarkersView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    if (type == SIZE_MINIMIZED || !m_list.GetSafeHwnd()) return;
    const int x = CharX(), y = CharY();
    m_list.MoveWindow(x / 2, y, std::max(0, cx - x / 2 - x), std::max(0, cy - y / 2 - y));
}

BOOL CMarkersView::OnEraseBkgnd(CDC* pDC) {
    CRect r;
    GetClientRect(&r);
    pDC->FillSolidRect(&r, ProgramScreenColors().GetScreenColor(kMarkersBackColor));
    return TRUE;
}

void CMarkersView::OnSetFocus(CWnd*) {
    if (m_list.GetSafeHwnd()) m_list.SetFocus();
}

void CMarkersView::OnDraw(CDC* pDC) {
    HDC dc = pDC->GetSafeHdc();
    HGDIOBJ oldFont = SelectObject(dc, MarkersFont());
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    const int x = CharX(), left = x / 2 + 2;
    MarkersTextAt(dc, left + kSmpteAt * x, 0, MarkersText(kHeadSmpte));
    MarkersTextAt(dc, left + kLockAt * x, 0, MarkersText(kHeadLock));
    const UINT align = SetTextAlign(dc, TA_RIGHT | TA_TOP);
    MarkersTextAt(dc, left + kMbtRight * x, 0, MarkersText(kHeadMbt));
    SetTextAlign(dc, align);
    MarkersTextAt(dc, left + kPitchAt * x, 0, MarkersText(kHeadPitch));
    MarkersTextAt(dc, left + kNameAt * x, 0, MarkersText(kHeadName));
    SetTextColor(dc, oldText);
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
}

void CMarkersView::OnUpdate(CView* sender, LPARAM hint, CObject*) {
    if (hint == kMarkersHintSelection && sender == this) return;
    if (hint == kHintSortMarkers) {
        if (CMarkerMap* markers = GetMarkers()) markers->Sort();
    }
    if (hint == kHintMarkers || hint == kHintSortMarkers || hint == kMarkersHintSelection || hint == kHintAllMarkers) {
        FillList();
        return;
    }
    if (hint == kMarkersHintNow && m_list.GetSafeHwnd()) {
        CMarkerMap* markers = GetMarkers();
        CSeq* seq = markers ? markers->GetSeq() : nullptr;
        if (!seq || markers->GetCount() == 0) return;
        LONG now = 0;
        seq->GetNowTicks(&now);
        const LONG at = markers->FindMarkerAtTime(now);
        if (m_list.SendMessage(LB_GETCARETINDEX) != at) m_list.SendMessage(LB_SETCARETINDEX, WPARAM(at), FALSE);
    }
}

CString CMarkersView::FormatMarkerLine(LONG index) const {
    CString line;
    CMarkerMap* markers = GetMarkers();
    CSeq* seq = markers ? markers->GetSeq() : nullptr;
    if (!seq || index < 0 || index >= markers->GetCount()) return line;
    const MarkerEntry& m = markers->GetMarker(index);
    const LONG ticks = LONG(std::clamp<LONGLONG>((markers->GetMarkerTicks(m) + 0x8000) >> 16, 0, 0x7FFFFFFF));
    CString smpte, mbt;
    if (CTempoMap* tempo = seq->GetTempoMap()) tempo->FormatSmpte(ticks, &smpte);
    if (CMeterMap* meter = seq->GetMeterMap()) meter->FormatMbt(ticks, &mbt, FALSE);
    line.Format(u"%s %s %s %s", m.timeKind != MARKER_MUSICAL ? u"L" : u"U", smpte.GetString(), mbt.GetString(),
                MarkerNameShown(m.name).GetString());
    return line;
}

void CMarkersView::PublishLines() {
    if (!m_list.GetSafeHwnd()) return;
    std::u16string lines;
    const int n = m_list.GetCount();
    for (int i = 0; i < n; ++i) lines += std::u16string(FormatMarkerLine(LONG(m_list.GetItemData(i))).GetString()) + u"\n";
    ::Display().WindowItems(m_list.m_hWnd, lines);
}

void CMarkersView::FillList() {
    if (!m_list.GetSafeHwnd()) return;
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    m_filling = TRUE;
    const int top = m_list.GetTopIndex();
    m_list.ResetContent();
    const LONG n = markers ? markers->GetCount() : 0;
    for (LONG i = 0; i < n; ++i) {
        const int line = m_list.InsertString(-1, nullptr);
        m_list.SetItemData(line, DWORD_PTR(i));
        if (sel && sel->IsMarkerSelected(i)) m_list.SetSel(line, TRUE);
    }
    if (n > 0 && markers->GetSeq()) {
        LONG now = 0;
        markers->GetSeq()->GetNowTicks(&now);
        const LONG at = markers->FindMarkerAtTime(now);
        m_list.SendMessage(LB_SETCARETINDEX, WPARAM(at), FALSE);
    }
    if (top >= 0 && top < n) m_list.SetTopIndex(top);
    m_filling = FALSE;
    m_list.m_publish = TRUE;
    m_list.Invalidate(FALSE);
}

std::vector<LONG> CMarkersView::SelectedLines() const {
    std::vector<LONG> out;
    if (!m_list.GetSafeHwnd()) return out;
    CMarkerMap* markers = GetMarkers();
    const LONG n = markers ? markers->GetCount() : 0;
    for (int i = 0; i < m_list.GetCount(); ++i) {
        const LONG index = LONG(m_list.GetItemData(i));
        if (m_list.GetSel(i) > 0 && index < n) out.push_back(index);
    }
    return out;
}

int CMarkersView::GetLockState() const {
    CMarkerMap* markers = GetMarkers();
    const std::vector<LONG> lines = SelectedLines();
    if (!markers || lines.empty()) return 2;
    int locked = 0;
    for (LONG i : lines)
        if (markers->GetMarker(i).timeKind != MARKER_MUSICAL) ++locked;
    return locked == 0 ? 0 : locked == int(lines.size()) ? 1 : 2;
}

void CMarkersView::ToggleLock() {
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    if (!doc || !markers) return;
    const BOOL lock = GetLockState() == 0;
    // The markers as the lines show them: each is found again by value as the edits go on.
    std::vector<MarkerEntry> shown;
    for (LONG i : SelectedLines()) shown.push_back(markers->GetMarker(i));
    BeginWaitCursor();
    SetMarkersLockedUndoable(doc->GetSelection(), kLockName, shown, lock);
    EndWaitCursor();
    FillList();
}

void CMarkersView::DeleteSelected() {
    CFenwirthDoc* doc = GetProjectDocument();
    const std::vector<LONG> lines = SelectedLines();
    if (!doc || lines.empty()) return;
    BeginWaitCursor();
    RemoveMarkersUndoable(doc->GetSelection(), kDeleteName, lines);
    EndWaitCursor();
    FillList();
}

void CMarkersView::EditSelected() {
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    const std::vector<LONG> lines = SelectedLines();
    if (!doc || !markers || lines.size() != 1) return;
    MarkerEntry entry = markers->GetMarker(lines[0]);
    if (!EditMarker(markers, &entry, doc->GetSeq(), this)) return;
    if (ModifyMarkerUndoable(doc->GetSelection(), lines[0], entry)) FillList();
}

void CMarkersView::OnInsert() { InsertMarkerAtNow(GetProjectDocument(), this); }

void CMarkersView::OnEditDelete() {
    CCanDoCmdUI probe;
    if (probe.CanDo(kCmdDelete, this))
        DeleteSelected();
    else
        MessageBeep(MB_OK);
}

void CMarkersView::OnUpdateInsert(CCmdUI* ui) { ui->Enable(TRUE); }

void CMarkersView::OnUpdateDelete(CCmdUI* ui) { ui->Enable(!SelectedLines().empty()); }

void CMarkersView::OnUpdateProperties(CCmdUI* ui) { ui->Enable(SelectedLines().size() == 1); }

void CMarkersView::OnUpdateLock(CCmdUI* ui) {
    ui->Enable(!SelectedLines().empty());
    ui->SetCheck(GetLockState());
}

BOOL CMarkersView::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == CListBoxMv::kControlId && lParam) {
        const UINT code = HIWORD(wParam);
        if (code == LBN_DBLCLK) {
            CCanDoCmdUI probe;
            if (probe.CanDo(kCmdProperties, this)) EditSelected();
            return TRUE;
        }
        if (code == LBN_SELCHANGE) {
            if (!m_filling) OnSelectionChange();
            return TRUE;
        }
    }
    return CView::OnCommand(wParam, lParam);
}

void CMarkersView::OnSelectionChange() {
    CFenwirthDoc* doc = GetProjectDocument();
    CMarkerMap* markers = GetMarkers();
    CSeq* seq = markers ? markers->GetSeq() : nullptr;
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    const LONG n = markers ? markers->GetCount() : 0;
    const int caret = int(m_list.SendMessage(LB_GETCARETINDEX));
    if (!sel || !seq || caret < 0 || caret >= m_list.GetCount() || LONG(m_list.GetItemData(caret)) >= n) return;
    const LONGLONG at = markers->GetMarkerTicks(markers->GetMarker(LONG(m_list.GetItemData(caret))));
    if (!MarkersPlaying(doc)) doc->SetNowTime(CXTime(seq->GetTimeServer(), at));
    const std::vector<LONG> lines = SelectedLines();
    LONGLONG from = at, thru = at;
    if (!lines.empty()) {
        from = markers->GetMarkerTicks(markers->GetMarker(lines.front()));
        const LONG last = lines.back();
        if (last + 1 < n) {
            thru = markers->GetMarkerTicks(markers->GetMarker(last + 1));
        } else {
            LONG end = 0;
            seq->GetEndTicks(&end, TRUE);
            thru = std::max(markers->GetMarkerTicks(markers->GetMarker(last)), LONGLONG(end) << 16);
        }
        if (thru <= from) thru = from;
    }
    sel->SetTimes(from, thru, FALSE);
    doc->NotifySelectionChanged(this);
}

BOOL CMarkersView::SaveState(CFile* file, int) { return MarkersPlacements().Save(this, file); }

BOOL CMarkersView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    return MarkersPlacements().Load(this, file, blockType && *blockType == kMarkersType, size, mode);
}

// ---- Factory and frames ----------------------------------------------------------------------

void CMarkersViewFactory::GetViewType(GUID* out) { *out = kMarkersType; }

CRuntimeClass* CMarkersViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CMarkersViewFloatingFrame) : RUNTIME_CLASS(CMarkersViewMDIFrame);
}

CRuntimeClass* CMarkersViewFactory::GetViewClass() { return RUNTIME_CLASS(CMarkersView); }

void CMarkersViewFactory::GetDefaultHost(GUID* out) { *out = kMarkersDockPosition; }

BOOL CMarkersViewFactory::SupportsStateBlock(const GUID* type, DWORD size) {
    if (*type == kMarkersType) return size >= 8 && size <= kMaxPlacementBlockBytes;
    return size == kBarePlacementBytes;
}

CMarkersViewFactory& MarkersViewFactory() {
    static CMarkersViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CMarkersViewMDIFrame, CChildFrame)

CMarkersViewMDIFrame::CMarkersViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    SetDockPosition(&kMarkersDockPosition);
    CBaseAppFrame::SetTitle(MarkersText(MarkersViewFactory().GetNameStringId()));
}

void CMarkersViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&MarkersViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CMarkersViewFloatingFrame, CFloatingFrame)

CMarkersViewFloatingFrame::CMarkersViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&kMarkersDockPosition);
    CBaseAppFrame::SetTitle(MarkersText(MarkersViewFactory().GetNameStringId()));
}
