/*
 * Shows the project's now time and keeps its font and colour in the registry. Document hints
 * arrive in OnUpdate, which stores the time they carry and invalidates; OnDraw then reads it back
 * through NowTicks, as large text or, when minimised, as measure and beat only. OnInitialUpdate
 * loads the face, size and colour before CreateBigFont uses them, and ChooseDisplayFont changes
 * and stores the same three. The factory names the view and frame classes and the state blocks,
 * while placements are held in one cache shared by the views.
 */
#include "app/views/BigTimeView.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "app/IdleUpdate.h"
#include "app/views/ViewColours.h"
#include "app/views/ViewPlacementRecord.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/props/PropTime.h"
#include "model/Seq.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/CommDlg.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/WinApp.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

constexpr UINT kFallbackFace = 16651, kCompactFormat = 16652, kDefaultFace = 17183, kBigTimeTitleSuffix = 17238;
constexpr LONG kHintNow = kHintNowTime;
// {E01D618F-AF2F-4BDE-A161-06E69756E14E}
constexpr GUID kBigTimeType = {0xE01D618F, 0xAF2F, 0x4BDE, {0xA1, 0x61, 0x06, 0xE6, 0x97, 0x56, 0xE1, 0x4E}};
// {1464678B-F781-11CF-B2A5-00AA0061EA5D}: one placement, from before the record.
constexpr GUID kOldBlockType = {0x1464678B, 0xF781, 0x11CF, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}};
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kBigTimeDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

// Shared by every big time view: where the frame was last floating or undocked, and docked.
CPlacementCache& BigTimePlacements() {
    // Built on the first call, then the same object for each later SaveState and LoadState, so a
    // placement outlives the view that recorded it.
    static CPlacementCache cache;
    return cache;
}

}  // namespace

IMPLEMENT_DYNCREATE(CBigTimeView, CView)

BEGIN_MESSAGE_MAP(CBigTimeView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONDBLCLK()
END_MESSAGE_MAP()

CBigTimeView::CBigTimeView() : CAppView(32886) {}

// OnDestroy normally frees the font first and nulls the handle; this covers a view whose window
// was never created or destroyed.
CBigTimeView::~CBigTimeView() {
    if (m_font) DeleteObject(m_font);
}

CBaseAppViewFactory* CBigTimeView::GetFactory() { return &BigTimeViewFactory(); }

CFenwirthDoc* CBigTimeView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

// The property classes in TimeText and the conversion in MeasureAndBeat get their tempo and meter
// source here. It is null when the view has no project document or the document has no sequence.
ITimePropertyHost* CBigTimeView::GetTimePropertyHost() {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetTimePropertyHost() : nullptr;
}

void CBigTimeView::GetViewTitle(CString& title) {
    CString t;
    t.Format(u"%s - %s", DocumentFrameTitle(m_pDocument).GetString(), LoadAppText(kBigTimeTitleSuffix).GetString());
    title = t;
}

// Registration comes after the base call, so a window that failed to be created is never
// registered. OnDestroy undoes it with the same document.
int CBigTimeView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return 0;
}

void CBigTimeView::OnDestroy() {
    // Unregister while the window and its document pointer are still there, before the base class
    // handles the destruction.
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    if (m_font) DeleteObject(m_font);
    // Cleared so that the destructor does not delete the same handle again.
    m_font = nullptr;
    CView::OnDestroy();
}

void CBigTimeView::OnSize(UINT nType, int cx, int cy) {
    // Set before the base call, so anything that call triggers already sees the right form.
    // OnUpdate and OnDraw both branch on this flag.
    m_compact = nType == SIZE_MINIMIZED;
    CView::OnSize(nType, cx, cy);
}

// Claims the background is already erased. The full form copies a complete picture over the client
// area, and a separate erase would show as a flash between two pictures.
BOOL CBigTimeView::OnEraseBkgnd(CDC*) { return TRUE; }

void CBigTimeView::OnLButtonDown(UINT, CPoint) { ToggleTimeFormat(); }

void CBigTimeView::OnRButtonDown(UINT, CPoint) { ChooseDisplayFont(); }

// The window class counts clicks: a second right click soon after the first is still one.
void CBigTimeView::OnRButtonDblClk(UINT, CPoint) { ChooseDisplayFont(); }

// Seeds the dialog with the current font; cancelling leaves the members, the registry and the
// screen as they were.
void CBigTimeView::ChooseDisplayFont() {
    LOGFONTW lf{};
    HDC dc = ::GetDC(m_hWnd);
    // A negative height asks for character height rather than cell height: 30 points at 96 dots
    // per inch gives -40.
    lf.lfHeight = -MulDiv(m_fontSize, dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96, 72);
    if (dc) ::ReleaseDC(m_hWnd, dc);
    // 31 characters at most, as lfFaceName holds 32 and the zeroed structure supplies the
    // terminator.
    const int n = std::min(m_faceName.GetLength(), 31);
    for (int i = 0; i < n; ++i) lf.lfFaceName[i] = m_faceName[i];
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = m_hWnd;
    cf.lpLogFont = &lf;
    // CF_LIMITSIZE is what makes nSizeMin and nSizeMax count, and CF_EFFECTS is what offers the
    // colour. The limits must agree with the range OnInitialUpdate accepts, or a chosen size would
    // be dropped at the next start.
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_NOVECTORFONTS | CF_LIMITSIZE |
               CF_FORCEFONTEXIST | CF_SCRIPTSONLY;
    cf.rgbColors = m_fontColor;
    cf.nFontType = SCREEN_FONTTYPE;
    cf.nSizeMin = 18;
    cf.nSizeMax = 96;
    if (!ChooseFontW(&cf)) return;
    m_faceName = lf.lfFaceName;
    // The dialog reports tenths of a point, so 300 means 30.
    m_fontSize = cf.iPointSize / 10;
    m_fontColor = cf.rgbColors;
    CAppRegKey key(u"Big Time", TRUE);
    key.WriteString(u"FontName", m_faceName.GetString());
    key.WriteDWord(u"FontSize", DWORD(m_fontSize));
    CString colour;
    // Stored as decimal text, the form OnInitialUpdate parses: pure red is "255".
    colour.Format(u"%ld", long(m_fontColor));
    key.WriteString(u"FontColor", colour.GetString());
    // The frame keeps the size the user gave it.
    CreateBigFont(FALSE);
    // Needed here because CreateBigFont returns before its own Invalidate when it is not resizing.
    Invalidate(TRUE);
}

// Changes this view only; the choice is not written under "Big Time" with the font settings.
void CBigTimeView::ToggleTimeFormat() {
    m_smpte = !m_smpte;
    Invalidate(TRUE);
}

void CBigTimeView::OnInitialUpdate() {
    CAppRegKey key(u"Big Time", FALSE);
    key.ReadString(u"FontName", LoadAppText(kDefaultFace).GetString(), &m_faceName);
    if (m_faceName.GetLength() > 127) m_faceName = m_faceName.Left(127);
    // A stored size the font dialog could not have given is not taken.
    m_fontSize = int(key.ReadDWord(u"FontSize", 30));
    // The signed conversion matters too: a stored 0xFFFFFFFF becomes -1 and falls back to 30 like
    // a stored 12.
    if (m_fontSize < 18 || m_fontSize > 96) m_fontSize = 30;
    CString colour;
    key.ReadString(u"FontColor", u"255", &colour);
    if (colour.GetLength() > 15) colour = colour.Left(15);
    // Text that does not start with a number parses as 0, which is black; OnDraw then switches to
    // a white background. The default "255" is red.
    m_fontColor = COLORREF(std::wcstol(std::wstring(colour.GetString(), colour.GetString() + colour.GetLength()).c_str(),
                                       nullptr, 10));
    CreateBigFont(TRUE);
    CView::OnInitialUpdate();
}

// Replaces the font from m_faceName and m_fontSize and recomputes the ideal frame size. The old
// handle can be deleted at once because OnDraw deselects it before returning.
void CBigTimeView::CreateBigFont(BOOL resize) {
    if (m_font) DeleteObject(m_font);
    m_font = nullptr;
    HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    const int dpi = display ? GetDeviceCaps(display, LOGPIXELSY) : 96;
    if (display) DeleteDC(display);
    // The first pass tries the chosen font. If that fails, the members themselves change to the
    // fallback face at 8 points for the second pass, so the getters report what is really in use.
    for (int attempt = 0; attempt < 2 && !m_font; ++attempt) {
        LOGFONTW lf{};
        lf.lfHeight = -MulDiv(m_fontSize, dpi, 72);
        lf.lfWeight = 900;
        // 1 is DEFAULT_CHARSET, which lets the face name decide instead of a particular character
        // set.
        lf.lfCharSet = 1;
        // The face field holds 31 characters and its end; a longer name is cut there.
        const int n = std::min(m_faceName.GetLength(), 31);
        for (int i = 0; i < n; ++i) lf.lfFaceName[i] = m_faceName[i];
        m_font = CreateFontIndirectW(&lf);
        if (!m_font) {
            m_fontSize = 8;
            m_faceName = LoadAppText(kFallbackFace);
        }
    }
    // The frame fits the widest time there is.
    CWnd* main = AfxGetMainWnd();
    HDC dc = ::GetDC(main ? main->m_hWnd : m_hWnd);
    SIZE extent{};
    if (dc) {
        HGDIOBJ old = SelectObject(dc, m_font);
        // 12 is the length of the sample text and must change with it.
        GetTextExtentPoint32W(dc, u"10000:99:000", 12, &extent);
        SelectObject(dc, old);
        ::ReleaseDC(main ? main->m_hWnd : m_hWnd, dc);
    }
    // The margins scale with the system's frame metrics: a text 400 wide with a frame width of 4
    // gives 412.
    m_idealWidth = extent.cx + 3 * GetSystemMetrics(SM_CXFRAME);
    m_idealHeight = extent.cy + 3 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION);
    // After a font choice only the ideal size is refreshed; the window is left alone.
    if (!resize) return;
    if (!IsZoomed())
        if (CWnd* parent = GetParent())
            parent->SetWindowPos(nullptr, 0, 0, m_idealWidth, m_idealHeight, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    Invalidate(TRUE);
}

// A time carried by a hint takes precedence over the sequence's own. With neither a hint nor a
// sequence the result is 0.
LONG CBigTimeView::NowTicks() const {
    if (m_hinted) return m_hintedTicks;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    LONG t = 0;
    if (seq) seq->GetNowTicks(&t);
    return t;
}

// Both results are zeroed first, so a view without a time host reads 0:0. The const_cast is there
// because GetTimePropertyHost is not a const method.
void CBigTimeView::MeasureAndBeat(LONG ticks, LONG* measure, LONG* beat) const {
    *measure = *beat = 0;
    LONG tick = 0;
    if (ITimePropertyHost* host = const_cast<CBigTimeView*>(this)->GetTimePropertyHost())
        host->TicksToMbt(&ticks, measure, beat, &tick);
}

void CBigTimeView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    // CView::OnInitialUpdate sends hint 0, which ends here; CreateBigFont has already invalidated
    // the view by then.
    if (hint <= 0) return;
    if (hint == 1 || hint == 2 || hint == 3 || hint == 16) {
        Invalidate(FALSE);
        return;
    }
    if (hint != kHintNow) return;
    // While the transport plays, the now time it hands over is the one to show.
    m_hintedTicks = NowTicksOfHint(object);
    m_hinted = TRUE;
    // The compact form shows no ticks, so it repaints only when the measure or beat differs from
    // what OnDraw last painted. Moving within 3:2 paints nothing, while reaching 3:3 does. The
    // stored time is updated either way.
    if (m_compact) {
        LONG measure = 0, beat = 0;
        MeasureAndBeat(NowTicks(), &measure, &beat);
        if (measure == m_lastMeasure && beat == m_lastBeat) return;
    }
    Invalidate(FALSE);
}

CString CBigTimeView::TimeText() {
    CString text;
    // The upper bound is the largest LONG, so the range does not limit the time shown.
    const LONG t = NowTicks(), lo = 0, hi = 0x7FFFFFFF;
    if (m_smpte)
        CPropHMSF(this, t, lo, hi, FALSE).Format(text);
    else
        CPropMBT(this, &t, &lo, &hi).Format(text);
    return text;
}

void CBigTimeView::OnDraw(CDC* pDC) {
    RECT r;
    GetClientRect(&r);
    if (m_compact) {
        // Stores the painted measure and beat, which OnUpdate compares with the next hint.
        MeasureAndBeat(NowTicks(), &m_lastMeasure, &m_lastBeat);
        // A hollow brush makes Rectangle draw just the outline.
        HGDIOBJ oldBrush = ::SelectObject(pDC->m_hDC, GetStockObject(NULL_BRUSH));
        pDC->Rectangle(0, 0, r.right, r.bottom);
        ::SelectObject(pDC->m_hDC, oldBrush);
        r = RECT{1, 1, r.right - 2, r.bottom - 2};
        pDC->SetBkColor(viewcolours::kWhite);
        pDC->SetTextColor(viewcolours::kBlack);
        HGDIOBJ oldFont = ::SelectObject(pDC->m_hDC, GetStockObject(DEFAULT_GUI_FONT));
        CString text, format = LoadAppText(kCompactFormat);
        // The format comes from a resource and is passed two ints, so one that wants other
        // arguments must not reach Format. "%d:%d" replaces it.
        if (!IsMeasureBeatFormat(format.GetString())) format = u"%d:%d";
        text.Format(format.GetString(), int(m_lastMeasure), int(m_lastBeat));
        SIZE size{};
        GetTextExtentPoint32W(pDC->m_hDC, text.GetString(), text.GetLength(), &size);
        ExtTextOutW(pDC->m_hDC, (r.right - size.cx) / 2, (r.bottom - size.cy) / 2, ETO_OPAQUE | ETO_CLIPPED, &r,
                    text.GetString(), UINT(text.GetLength()), nullptr);
        ::SelectObject(pDC->m_hDC, oldFont);
        return;
    }
    // Drawn off screen, then copied, so playback never flickers.
    HDC mem = CreateCompatibleDC(pDC->m_hDC);
    // Made from the window's DC, not from mem: a new memory DC holds a monochrome bitmap, and a
    // bitmap compatible with it would lose the colour.
    HBITMAP bitmap = CreateCompatibleBitmap(pDC->m_hDC, r.right, r.bottom);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    // Black digits would vanish on black, so that one colour gets a white background.
    SetBkColor(mem, m_fontColor == 0 ? viewcolours::kWhite : viewcolours::kBlack);
    SetTextColor(mem, m_fontColor);
    HGDIOBJ oldFont = SelectObject(mem, m_font ? reinterpret_cast<HGDIOBJ>(m_font) : GetStockObject(DEFAULT_GUI_FONT));
    const CString text = TimeText();
    SIZE size{};
    GetTextExtentPoint32W(mem, text.GetString(), text.GetLength(), &size);
    // ETO_OPAQUE fills the whole rectangle with the background colour, so the new bitmap needs no
    // clearing first. Text 300 wide in a client area of 400 starts at 50.
    ExtTextOutW(mem, (r.right - size.cx) / 2, (r.bottom - size.cy) / 2, ETO_OPAQUE, &r, text.GetString(),
                UINT(text.GetLength()), nullptr);
    BitBlt(pDC->m_hDC, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
    // The old objects go back first, since a bitmap still selected into a DC cannot be deleted,
    // and CreateBigFont must later be able to delete the font.
    SelectObject(mem, oldFont);
    SelectObject(mem, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(mem);
}

BOOL CBigTimeView::SaveState(CFile* file, int) { return BigTimePlacements().Save(this, file); }

BOOL CBigTimeView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    // A block of another kind is none of this view's: nothing to read, nothing lost.
    if (!blockType || (*blockType != kBigTimeType && *blockType != kOldBlockType)) return TRUE;
    // The flag tells the cache which layout follows: TRUE for the current record, FALSE for the
    // older single placement.
    return BigTimePlacements().Load(this, file, blockType && *blockType == kBigTimeType, size, mode);
}

BOOL IsMeasureBeatFormat(LPCWSTR format) { return IsIntegerFormat(format, 2); }

void CBigTimeViewFactory::GetViewType(GUID* out) { *out = kBigTimeType; }

// A null host means the preferred one. Every host other than the floating one gets the MDI child.
CRuntimeClass* CBigTimeViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CBigTimeViewFloatingFrame) : RUNTIME_CLASS(CBigTimeViewMDIFrame);
}

CRuntimeClass* CBigTimeViewFactory::GetViewClass() { return RUNTIME_CLASS(CBigTimeView); }

void CBigTimeViewFactory::GetDefaultHost(GUID* out) { *out = kBigTimeDockPosition; }

// The older block is accepted at any size here; the base class judges this view's own type.
BOOL CBigTimeViewFactory::SupportsStateBlock(const GUID* type, DWORD size) {
    return *type == kOldBlockType || CAppViewFactory::SupportsStateBlock(type, size);
}

CBigTimeViewFactory& BigTimeViewFactory() {
    static CBigTimeViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CBigTimeViewMDIFrame, CChildFrame)

CBigTimeViewMDIFrame::CBigTimeViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    // The floating frame sets the same position, so the view docks in one place whichever frame
    // holds it.
    SetDockPosition(&kBigTimeDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(BigTimeViewFactory().GetNameStringId()));
}

// Leaves the MDI child for a floating frame. The registry key is null when there is no application
// object.
void CBigTimeViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&BigTimeViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CBigTimeViewFloatingFrame, CFloatingFrame)

CBigTimeViewFloatingFrame::CBigTimeViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&kBigTimeDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(BigTimeViewFactory().GetNameStringId()));
}
