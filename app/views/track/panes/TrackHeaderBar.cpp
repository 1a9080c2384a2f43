/*
 * Runs the bar of tool buttons inside a track view frame. OnCreate makes a button for every row of
 * one table, then hands those named by the stored tool list to the layout, which places them,
 * draws separators and feeds the overflow menu. Clicks arrive in OnCommand and go through
 * HandleCommand to the frame, to a drop-down menu, or straight to the track and bus panes for the
 * meter switches. Tool and meter state lives in those panes, the frame and the application, so
 * RefreshButtons and the menu builders read it afresh. Buttons, table rows and enum values share
 * one index, which must stay in step.
 */
#include "app/views/track/panes/TrackHeaderBar.h"

#include <algorithm>
#include <array>

#include "app/EditGuards.h"
#include "app/FadeCurveCommands.h"
#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/BusDataPane.h"
#include "app/views/track/panes/BusPane.h"
#include "app/views/track/panes/TrackView.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"
#include "platform/user/Input.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/BmpBtn.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/bars/ColorMenu.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

namespace {

constexpr int kHeaderBarColour = 94;
constexpr UINT kMeterOptionsMenu = 709, kCmdBusPeakLabels = 34272;
// The meters down the strips' right side, or along their foot.
constexpr UINT kCmdMetersAtSide = 33847, kCmdMetersAtFoot = 33848;
// The meters button, and the menu's switches of the track strips' meters, their input meters
// and the bus strips' meters.
constexpr UINT kCmdMeters = 33763, kCmdTrackMeters = 33458, kCmdTrackInputMeters = 33457, kCmdBusMeters = 32779;
// Meter switch B of both panes, and the clips pane's peak labels.
constexpr UINT kCmdMeterSwitchB = 33886, kCmdClipPeakLabels = 34273;
// The meter points of the track strips (pre-fader, post-sends) and of the bus strips (pre-fader,
// post-fader, post-sends).
constexpr UINT kCmdTrackPreFader = 33505, kCmdTrackPostSends = 33506, kCmdBusPreFader = 33507,
               kCmdBusPostFader = 33522, kCmdBusPostSends = 33508;
constexpr int kHeaderButtonHeight = 22;

// A tool button: command (and control) id, tooltip string, image bitmap, overflow menu string,
// gap on its left, overflow menu picture, attached to the button before it.
struct HeaderToolSpec {
    // The tooltip and the overflow menu string are mostly the same resource. They differ for the
    // select arrow (33518 and 17427) and for button 2446 (18628 and 2446).
    UINT id, tip, image, menuString;
    int gap;
    UINT menuBitmap;
    bool attached;
};

// In creation order.
enum : int {
    // These values index both kHeaderTools and m_buttons, so a new entry needs its table row at
    // the same position. An arrow directly follows the button it belongs to.
    kHdrInspector, kHdrNavigator, kHdrVideo, kHdrSelect, kHdrSelectArrow, kHdrSplit, kHdrScrub, kHdrEnvelope,
    kHdrEnvelopeArrow, kHdrNewTrackBus, kHdrEnvelopeMode, kHdrEnvelopeModeArrow, kHdrMute, kHdrMuteArrow, kHdrZoom,
    kHdrZoomArrow, kHdrSnap, kHdrSnapArrow, kHdrCrossfade, kHdrCrossfadeArrow, kHdrMeters, kHdrMetersArrow, kHdrCount
};

// Arrow rows share image 1245, have no gap and no menu picture, and are attached; the other rows
// have a gap of 2. The array size comes from the enum, so a surplus row does not compile, while a
// forgotten one would be filled with zeros and shift the rows after it.
constexpr std::array<HeaderToolSpec, kHdrCount> kHeaderTools = {{
    {33863, 17629, 1316, 17629, 2, 1328, false}, {33933, 18499, 2341, 18499, 2, 2342, false},
    {34099, 18505, 2401, 18505, 2, 2343, false}, {32810, 16904, 1204, 16904, 2, 308, false},
    {33518, 33518, 1245, 17427, 0, 0, true},     {32811, 16912, 1223, 16912, 2, 871, false},
    {32812, 16907, 1211, 16907, 2, 313, false},  {33450, 18227, 1241, 18227, 2, 701, false},
    {33514, 33514, 1245, 33514, 0, 0, true},     {2446, 18628, 2421, 2446, 2, 2424, false},
    {32768, 18548, 1241, 18548, 2, 701, false},  {32769, 18549, 1245, 18549, 0, 0, true},
    {33932, 18593, 2322, 18593, 2, 2321, false}, {33938, 33938, 1245, 33938, 0, 0, true},
    {33119, 18233, 1228, 18233, 2, 870, false},  {33120, 33120, 1245, 33120, 0, 0, true},
    {32937, 18232, 1242, 18232, 2, 869, false},  {32956, 32956, 1245, 32956, 0, 0, true},
    {33487, 17482, 1243, 17482, 2, 868, false},  {33489, 33489, 1245, 33489, 0, 0, true},
    {33763, 17476, 1232, 17476, 2, 867, false},  {33764, 17478, 1245, 17478, 0, 0, true},
}};

// The controls each tool kind places, in registration order.
const std::vector<int>& HeaderToolControls(int kind) {
    // The position in this array is the tool kind, and the values are enum indexes. The envelope
    // kind brings four controls, its tool and its mode button with an arrow each, so they come and
    // go together.
    static const std::vector<int> kinds[HeaderTools::kKinds] = {
        {kHdrInspector}, {kHdrNavigator}, {kHdrVideo}, {kHdrSelect, kHdrSelectArrow}, {kHdrSplit}, {kHdrScrub},
        {kHdrEnvelope, kHdrEnvelopeArrow, kHdrEnvelopeMode, kHdrEnvelopeModeArrow}, {kHdrNewTrackBus},
        {kHdrMute, kHdrMuteArrow}, {kHdrZoom, kHdrZoomArrow}, {kHdrSnap, kHdrSnapArrow},
        {kHdrCrossfade, kHdrCrossfadeArrow}, {kHdrMeters, kHdrMetersArrow}, {}};
    // A kind below 0 is read as the first entry, the inspector. One past the end is read as the
    // last entry, whose empty list places nothing.
    return kinds[std::clamp(kind, 0, int(HeaderTools::kKinds) - 1)];
}

// Id 0 means "no picture" and gives null, as does a bitmap that fails to load. The caller gets
// ownership of the handle.
HBITMAP HeaderBitmap(UINT id) {
    if (!id) return nullptr;
    return reinterpret_cast<HBITMAP>(
        LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// The bitmap's images side by side, each imageWidth wide (a fifth of the bitmap when 0).
std::unique_ptr<CImageList> HeaderToolImages(UINT bitmap, int imageWidth = 0) {
    HBITMAP bmp = HeaderBitmap(bitmap);
    if (!bmp) return nullptr;
    BITMAP bm{};
    GetObjectW(bmp, sizeof bm, &bm);
    // With no width given, a bitmap 95 pixels wide is cut into five images of 19.
    const int w = imageWidth > 0 ? imageWidth : bm.bmWidth / 5;
    auto list = std::make_unique<CImageList>();
    // The width test catches a bitmap narrower than five pixels, where the division gives 0.
    const BOOL made = w > 0 && list->Create(w, bm.bmHeight, ILC_COLOR24, 5, 0);
    // The image list copies the pixels, so the bitmap is deleted right after, whether or not the
    // list was made.
    if (made) ImageList_Add(list->GetSafeHandle(), bmp, nullptr);
    DeleteObject(bmp);
    if (!made) return nullptr;
    return list;
}

}  // namespace

// ---- Overflow button ----

void CTrackPropsHeaderButton::DrawItem(LPDRAWITEMSTRUCT draw) {
    // The copy below is one to one, without stretching, so the button must have the size of its
    // bitmap; OnCreate sees to that. With no bitmap nothing is painted.
    if (!draw || !m_bitmap.GetSafeHandle()) return;
    HDC mem = CreateCompatibleDC(draw->hDC);
    HGDIOBJ old = ::SelectObject(mem, m_bitmap.GetSafeHandle());
    const RECT& rc = draw->rcItem;
    ::BitBlt(draw->hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    // The old bitmap is selected back first, because m_bitmap must not stay selected in a context
    // that is being deleted.
    DeleteDC(mem);
}

// An owner-drawn button keeps no check state of its own in Windows, so the check messages are
// answered from m_checked here.
LRESULT CTrackPropsHeaderButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case BM_GETCHECK:
        return m_checked != 0;
    case BM_SETCHECK:
        // Setting the value it already has causes no repaint, so repeated updates do not flicker.
        if (LONG(wParam) != m_checked) {
            m_checked = LONG(wParam);
            RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
        }
        return 0;
    case BM_GETIMAGE:
        return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(m_bitmap.GetSafeHandle()) : 0;
    case WM_ERASEBKGND:
        // Reports the ground as erased, since DrawItem covers the button with its bitmap.
        return TRUE;
    default:
        return CBitmapButton::WindowProc(message, wParam, lParam);
    }
}

// Takes ownership of the bitmap and frees the one held before. That one is deleted first, so the
// handle passed in must not be the one already held. Null leaves the button without a picture.
void CTrackPropsHeaderButton::SetNormalBitmap(HBITMAP bitmap) {
    m_bitmap.DeleteObject();
    if (bitmap) m_bitmap.Attach(reinterpret_cast<HGDIOBJ>(bitmap));
}

// ---- Header bar ----

IMPLEMENT_DYNCREATE(CTrackPropsHeaderView, CView)

BEGIN_MESSAGE_MAP(CTrackPropsHeaderView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONUP()
    ON_WM_RBUTTONUP()
    ON_WM_CANCELMODE()
    ON_WM_KEYDOWN()
    ON_WM_MEASUREITEM()
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

CTrackPropsHeaderView::CTrackPropsHeaderView() : m_layout(1, 1) {
    // One row per meter group: 0 the input meters, 1 the track strips' meters, 2 the bus strips'
    // meters. Columns 0 to 2 choose the mode, 3 to 8 the scale, 9 and 10 flip display flags, and
    // 11 flips bit 4 of the mode. The third row is not consecutive (33831, 33512, 33832), so an
    // item has to be looked up, not computed from the first id.
    static constexpr UINT kTables[3][12] = {
        {33669, 33670, 33671, 33672, 33673, 33674, 33675, 33676, 33677, 33678, 33679, 33680},
        {33681, 33682, 33683, 33684, 33685, 33686, 33687, 33688, 33689, 33690, 33691, 33692},
        {33830, 33831, 33512, 33832, 33833, 33834, 33835, 33836, 33837, 33838, 33839, 33840}};
    // The table is copied as one run of 36 values, which needs m_meterTables to have the same 3 by
    // 12 shape.
    std::copy(&kTables[0][0], &kTables[0][0] + 36, &m_meterTables[0][0]);
}

CTrackPropsHeaderView::~CTrackPropsHeaderView() {
    // The buttons go before the image lists that they may have been showing. A list whose bitmap
    // did not load is null here, and deleting null does nothing.
    m_buttons.clear();
    delete m_selectLists[0];
    delete m_selectLists[1];
    for (auto& [mode, list] : m_envelopeModeLists) delete list;
}

// Fills the list through HeaderTools::Read, which gets a callback for fetching entry n. Entry 3,
// for instance, is read under the key TF3. Without an application object there is no callback to
// give, and Read gets null instead.
void CTrackPropsHeaderView::LoadHeaderTools(std::vector<int>& list) {
    CBaseApp* app = GetBaseApp();
    if (!app) {
        HeaderTools::Read(list, nullptr);
        return;
    }
    HeaderTools::Read(list, [app](int n) {
        CString key, value;
        key.Format(u"TF%d", n);
        app->GetIniString(value, key, u"", u"TV Header Tools");
        return std::u16string(value.GetString());
    });
}

BOOL CTrackPropsHeaderView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CView::PreCreateWindow(cs)) return FALSE;
    cs.lpszClass = RegisterWindowClass(u"CTrackPropsHeaderView", 0, LoadCursorW(nullptr, IDC_ARROW),
                                       reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1)), nullptr);
    // Keeps the bar's own painting out of its child buttons, as OnDraw fills the full client area.
    cs.style |= WS_CLIPCHILDREN;
    return TRUE;
}

// Returning -1 makes the creation of the window fail. The buttons must exist before the stored
// tool list is applied, because the layout is given pointers to them.
int CTrackPropsHeaderView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    m_tips = std::make_unique<COurToolTipCtrl>();
    m_tips->Create(this);
    // These lists are raw pointers from here on. The bar owns them to the end and the destructor
    // deletes them, even while a button shows one.
    m_selectLists[0] = HeaderToolImages(1218, 19).release();
    m_selectLists[1] = HeaderToolImages(1204, 19).release();
    // Pairs of envelope draw shape and bitmap; RefreshButtons picks the list by the shape the
    // frame reports.
    static constexpr std::pair<int, UINT> kModes[] = {{0, 2517}, {1, 2516}, {2, 2514}, {3, 2513}, {4, 2515}, {5, 2511}};
    for (const auto& [mode, bitmap] : kModes) m_envelopeModeLists.emplace_back(mode, HeaderToolImages(bitmap, 19).release());

    // Goes through the table in order, so that m_buttons[i] matches kHeaderTools[i]; Button,
    // RefreshButtons and the layout step below depend on it.
    for (const HeaderToolSpec& tool : kHeaderTools) {
        auto button = std::make_unique<CBmpBtn>();
        std::unique_ptr<CImageList> images = HeaderToolImages(tool.image);
        int width = 0;
        if (images) {
            IMAGEINFO info{};
            images->GetImageInfo(0, &info);
            width = info.rcImage.right - info.rcImage.left;
        }
        // A tool whose bitmap is missing stops the creation of the whole bar, so a button without
        // images never gets into m_buttons.
        if (!images || !button->Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, width, kHeaderButtonHeight}, this, tool.id,
                                       images.get()))
            return -1;
        // Once the button is created it uses the list, so the local pointer has to let go of it.
        // On the failure path above, the local pointer still frees it.
        images.release();
        CString tip;
        tip.LoadString(tool.tip);
        m_tips->AddTool(button.get(), tip);
        m_buttons.push_back(std::move(button));
    }

    // The overflow arrow lies on the bar's own colour: its grey ground lets the bar show.
    if (!m_overflow.Create(u"", WS_CHILD | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, kOverflowId)) return -1;
    // If this bitmap does not load, the overflow button keeps the empty rectangle it was created
    // with.
    if (HBITMAP arrow = HeaderBitmap(800)) {
        BITMAP bm{};
        GetObjectW(arrow, sizeof bm, &bm);
        HDC screen = ::GetDC(nullptr);
        HDC src = CreateCompatibleDC(screen), dst = CreateCompatibleDC(screen);
        HBITMAP face = CreateCompatibleBitmap(screen, bm.bmWidth, bm.bmHeight);
        HGDIOBJ oldSrc = ::SelectObject(src, arrow), oldDst = ::SelectObject(dst, face);
        // The colour is mixed into the picture once, here, so the arrow keeps this ground until
        // the bar is created again.
        const COLORREF bar = StripScreenColor(kHeaderBarColour);
        for (int y = 0; y < bm.bmHeight; ++y)
            for (int x = 0; x < bm.bmWidth; ++x) {
                const COLORREF c = ::GetPixel(src, x, y);
                ::SetPixel(dst, x, y, c == viewcolours::kPictureFace ? bar : c);
            }
        ::SelectObject(src, oldSrc);
        ::SelectObject(dst, oldDst);
        // Both contexts have their former bitmaps back by now, which leaves the arrow and the new
        // picture free to be deleted or handed on.
        DeleteDC(src);
        DeleteDC(dst);
        ::ReleaseDC(nullptr, screen);
        DeleteObject(arrow);
        // The button owns the recoloured picture from here on, and the loaded arrow is already
        // freed.
        m_overflow.SetNormalBitmap(face);
        m_overflow.SetWindowPos(nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
    m_overflow.SetWindowText(u"More Tools");
    m_layout.Attach(this);

    std::vector<int> tools;
    LoadHeaderTools(tools);
    for (size_t i = 0; i < tools.size(); ++i) {
        // A separator in the tool list turns into a flag on the tool before it. For select,
        // separator, split, the flag is set while select is handled.
        const BOOL separatorAfter = i + 1 < tools.size() && tools[i + 1] == HeaderTools::kSeparator;
        const std::vector<int>& controls = HeaderToolControls(tools[i]);
        for (size_t c = 0; c < controls.size(); ++c) {
            const HeaderToolSpec& tool = kHeaderTools[size_t(controls[c])];
            // Only the last control of a tool carries the separator flag. For the envelope tool
            // that is the fourth one, so no line is drawn between a button and its arrow.
            m_layout.AddItem(m_buttons[size_t(controls[c])].get(), int(tool.menuString), tool.gap,
                             HeaderBitmap(tool.menuBitmap), tool.attached ? TRUE : FALSE,
                             c + 1 == controls.size() ? separatorAfter : FALSE);
        }
    }
    // The layout shows only what it places.
    for (auto& button : m_buttons)
        if (!m_layout.IsRegistered(button.get())) button->ShowWindow(SW_HIDE);
    return 0;
}

// WM_DESTROY reaches the bar before its child buttons, so they can still exchange lists here. The
// index test covers a bar whose creation stopped before these two buttons were made.
void CTrackPropsHeaderView::OnDestroy() {
    // The select and envelope mode buttons may hold the bar's lists: they get lists of their own
    // to let go of.
    for (int i : {kHdrSelect, kHdrEnvelopeMode})
        if (i < int(m_buttons.size()))
            if (CImageList* old = m_buttons[size_t(i)]->SetImageList(new CImageList, FALSE); old && !IsOwnList(old))
                m_spareLists.emplace_back(old);
    CView::OnDestroy();
}

// Gives null when the parent frame is of another type, so callers test the result before using it.
CTrackViewFrame* CTrackPropsHeaderView::Frame() const { return dynamic_cast<CTrackViewFrame*>(GetParentFrame()); }

// Searches the table by command id and returns the button at the same index. The loop is bound by
// the buttons made so far. An id without a button, such as 33901, gives null.
CBmpBtn* CTrackPropsHeaderView::Button(UINT id) const {
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (kHeaderTools[i].id == id) return m_buttons[i].get();
    return nullptr;
}

void CTrackPropsHeaderView::FocusFrame() {
    if (CTrackViewFrame* frame = Frame()) frame->SetFocus();
}

void CTrackPropsHeaderView::Relayout() {
    RECT rc{};
    GetClientRect(&rc);
    m_layout.Layout(rc.right - rc.left, rc.bottom - rc.top);
    // The children are repainted too, since a new layout can move buttons as well as the
    // separators the bar draws between them.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CTrackPropsHeaderView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // The base class's first update arrives with hint 0, which OnUpdate ignores, so layout and
    // button states are set explicitly.
    Relayout();
    RefreshButtons();
}

void CTrackPropsHeaderView::OnUpdate(CView*, LPARAM lHint, CObject*) {
    // Hint 13 is the one document update that touches the bar.
    if (lHint == 13) RefreshButtons();
}

void CTrackPropsHeaderView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // Before OnCreate has made any button there is nothing to lay out.
    if (!m_buttons.empty()) Relayout();
}

// OnDraw fills the full client area, so erasing first would only add flicker.
BOOL CTrackPropsHeaderView::OnEraseBkgnd(CDC*) { return TRUE; }

void CTrackPropsHeaderView::OnDraw(CDC* dc) {
    RECT rc{};
    GetClientRect(&rc);
    dc->FillSolidRect(&rc, StripScreenColor(kHeaderBarColour));
    dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
    dc->SetBkColor(GetSysColor(COLOR_BTNFACE));
    dc->SetBkMode(OPAQUE);
    // The font may not exist, in which case the context keeps its own. The old font is put back
    // only if it was replaced.
    CFont* oldFont = CNWControl::NormalFont() ? dc->SelectObject(CNWControl::NormalFont()) : nullptr;
    m_layout.DrawSeparators(dc, rc.right - rc.left, rc.bottom - rc.top);
    if (oldFont) dc->SelectObject(oldFont);
}

// Tells the lists that the destructor deletes from those the buttons were created with. A list of
// the first kind must not get into m_spareLists, or it would have two owners.
bool CTrackPropsHeaderView::IsOwnList(const CImageList* list) const {
    return list == m_selectLists[0] || list == m_selectLists[1] ||
           std::any_of(m_envelopeModeLists.begin(), m_envelopeModeLists.end(),
                       [&](const auto& e) { return e.second == list; });
}

// Swaps a button's pictures and sorts out who keeps the old list. On the first call the list from
// OnCreate goes to m_spareLists; when the envelope shape later changes from 0 to 3, the old list
// is one of the bar's own and is left alone. A null list, or the one already shown, changes
// nothing.
void CTrackPropsHeaderView::ShowImages(int button, CImageList* list) {
    CBmpBtn& b = *m_buttons[size_t(button)];
    if (!list || b.GetImageList() == list) return;
    // The list the button came with is the bar's to free; the bar's own lists stay with it.
    if (CImageList* old = b.SetImageList(list, FALSE); old && !IsOwnList(old)) m_spareLists.emplace_back(old);
    b.Invalidate();
}

void CTrackPropsHeaderView::RefreshButtons() {
    // The code below indexes buttons by enum value, so it waits until the full set exists.
    if (m_buttons.size() != kHdrCount) return;
    auto set = [&](int i, BOOL on) {
        CBmpBtn& b = *m_buttons[size_t(i)];
        // Compares as true or false, so a check value of 2 against 1 counts as equal and causes no
        // needless update.
        if ((b.GetCheck() != FALSE) != (on != FALSE)) b.SetCheck(on);
    };
    CTrackViewFrame* frame = Frame();
    // Without a clips view, or with a view of another type, the tools asked of it show as off.
    auto* clips = dynamic_cast<CClipsView*>(m_pClipsView);
    set(kHdrMeters, AnyMetersShown());
    set(kHdrEnvelope, frame && frame->IsEnvelopeToolActive());
    set(kHdrMute, clips && clips->IsMuteToolActive());
    set(kHdrScrub, clips && clips->IsScrubToolActive());
    set(kHdrSelect, clips && clips->IsSelectToolActive());
    set(kHdrSplit, clips && clips->IsSplitToolActive());
    // Every project document carries the select look from its creation on.
    ShowImages(kHdrSelect, m_selectLists[0]);
    // A draw shape that has no list leaves the mode button with the picture it had.
    if (frame)
        for (const auto& [mode, list] : m_envelopeModeLists)
            if (mode == frame->GetEnvelopeDrawShape()) ShowImages(kHdrEnvelopeMode, list);
    set(kHdrZoom, clips && clips->IsZoomToolActive());
    set(kHdrSnap, frame && frame->IsSnapOn());
    CFenwirthApp* app = GetFenwirthApp();
    set(kHdrCrossfade, app && app->Options().autoCrossfade);
    // The inspector is not part of this window yet.
    set(kHdrInspector, FALSE);
    set(kHdrNavigator, frame && frame->GetOuterSplitter().GetHiddenRow() < 0);
    set(kHdrVideo, frame && frame->IsVideoRowShown());
}

BOOL CTrackPropsHeaderView::OnCommand(WPARAM wParam, LPARAM) {
    // The low word is the control or menu id. The high word is 0 for a click or a menu choice and
    // 1 for an accelerator.
    const UINT id = LOWORD(wParam);
    // A button also tells of its press and of a right click: only the click is its command.
    if (HIWORD(wParam) > 1) return FALSE;
    const BOOL done = HandleCommand(id);
    // The overflow menu posts its choice as a new command, and that command moves the focus when
    // it arrives here.
    if (id != kOverflowId) FocusFrame();
    return done;
}

BOOL CTrackPropsHeaderView::HandleCommand(UINT id) {
    CTrackViewFrame* frame = Frame();
    switch (id) {
    case 33863: case 33933: case 34099: case 32810: case 32811: case 32812:
    case 33450: case 32768: case 33932: case 33119: case 33487: case 33901: case 32937: case 32956: {
        // These commands belong to the frame. The buttons are refreshed whether or not it handled
        // them, because the click may have turned a check that no longer matches the real state.
        const BOOL done = frame && frame->OnCmdMsg(id, 0, nullptr, nullptr);
        RefreshButtons();
        return done;
    }
    case 33518:
        DropDown(765, 0, id);
        if (CBmpBtn* b = Button(32810)) b->Invalidate();
        return TRUE;
    // The envelope arrow and the mode arrow below share menu 764 and open its first and second
    // submenu.
    case 33514: DropDown(764, 0, id); return TRUE;
    case 32769: DropDown(764, 1, id); return TRUE;
    case 33938: DropDown(8224, 0, id); return TRUE;
    case 33120: DropDown(872, 0, id); return TRUE;
    case 2446: DropDown(2446, 0, id); return TRUE;
    case 33489: CrossfadeMenu(); return TRUE;
    case 33764: MeterOptionsMenu(); return TRUE;
    case kCmdMeters: {
        // Every switch goes to the other side of what the button shows (its check may have
        // turned with the click already).
        const BOOL shown = AnyMetersShown();
        {
            // The meters come and go under a meter pause, which ends with this block on every way
            // out, before the buttons read the strips again.
            CTrackView* tracks = frame ? frame->GetTrackView() : nullptr;
            CFenwirthDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
            // With no track view the pause is given 2, and with no document a null sequence.
            CMeterLocPauser pause(doc ? doc->GetSeq() : nullptr, tracks ? tracks->GetMeterThreeWay() : 2);
            // The three groups get the same new state instead of being flipped one by one. If only
            // the bus meters are shown, the first click hides them and leaves the others hidden;
            // the next click shows all three groups.
            for (UINT which : {kCmdTrackInputMeters, kCmdTrackMeters, kCmdBusMeters}) ShowMeters(which, !shown);
        }
        RefreshButtons();
        return TRUE;
    }
    case kCmdTrackMeters: case kCmdTrackInputMeters: case kCmdBusMeters:
        // Unlike the meters button, these items flip just their own group.
        ShowMeters(id, !MetersShown(id));
        RefreshButtons();
        return TRUE;
    case kCmdBusPeakLabels:
        if (CMainsDataView* data = frame ? frame->GetMainsDataView() : nullptr) data->ToggleStripFlag();
        return TRUE;
    case kCmdMeterSwitchB:
        // Each pane's switch flips on its own, so two that differ stay different.
        if (CTrackView* tracks = frame ? frame->GetTrackView() : nullptr) tracks->ToggleMeterSwitchB();
        if (CMainsView* buses = frame ? frame->GetBusView() : nullptr) buses->ToggleMeterSwitchB();
        return TRUE;
    case kCmdClipPeakLabels:
        if (frame) frame->ToggleClipPeakLabels();
        return TRUE;
    case kCmdMetersAtSide: case kCmdMetersAtFoot:
        // Either item flips both panes to the other side of the track pane's.
        if (CTrackView* tracks = frame ? frame->GetTrackView() : nullptr) {
            // The bus pane takes over the track pane's new side, so panes that differed agree
            // afterwards: track 1 and bus 0 both end at 0. Without a track view neither pane
            // changes.
            const int side = tracks->GetMeterSide() ? 0 : 1;
            tracks->SetMeterSide(side);
            if (CMainsView* buses = frame->GetBusView()) buses->SetMeterSide(side);
        }
        return TRUE;
    case kOverflowId: OverflowMenu(); return TRUE;
    default:
        return FALSE;
    }
}

// Opens one submenu of a menu resource at the given button. The frame is the menu's owner, so the
// chosen command goes to the frame and not to HandleCommand. If the menu, the submenu or the
// button cannot be found, nothing opens.
void CTrackPropsHeaderView::DropDown(UINT menuId, int submenu, UINT buttonId) {
    CMenu menu;
    if (!menu.LoadMenu(menuId)) return;
    CMenu* popup = menu.GetSubMenu(submenu);
    CBmpBtn* button = Button(buttonId);
    if (!popup || !button) return;
    POINT at{};
    m_layout.GetDropPoint(&at, button);
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, Frame());
}

void CTrackPropsHeaderView::CrossfadeMenu() {
    CFenwirthApp* app = GetFenwirthApp();
    CMenu menu;
    if (!app || !menu.LoadMenu(878)) return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    const DefaultFadeCurves& fades = app->DefaultFades();
    // The kinds the frame's defaults hold; any other shows as 1.
    const auto shown = [](int k) { return k == 2 || k == -2 ? k : 1; };
    // 33725 stays checked when no entry of the table matches the current pair of crossfade curves.
    UINT fadeIn = 0, fadeOut = 0, cross = 33725;
    for (const FadeCurveCommand& c : kFadeCurveCommands) {
        if (c.which == 0 && c.kind == shown(fades.first)) fadeIn = c.id;
        if (c.which == 1 && c.kind == shown(fades.second)) fadeOut = c.id;
    }
    // Both halves have to match, as a command stands for a pair of an outgoing and an incoming
    // curve.
    for (const CrossfadeCurveCommand& c : kCrossfadeCurveCommands)
        if (c.out == fades.crossFirst && c.in == fades.crossSecond) cross = c.id;
    popup->CheckMenuItem(fadeIn, MF_BYCOMMAND | MF_CHECKED);
    popup->CheckMenuItem(fadeOut, MF_BYCOMMAND | MF_CHECKED);
    popup->CheckMenuItem(cross, MF_BYCOMMAND | MF_CHECKED);
    POINT at{};
    m_layout.GetDropPoint(&at, Button(33489));
    // The owner here is the application's main window, so that window receives the chosen fade
    // command.
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, AfxGetMainWnd());
}

// A missing pane, or an id that is not one of the three switches, counts as not shown.
BOOL CTrackPropsHeaderView::MetersShown(UINT which) {
    CTrackViewFrame* frame = Frame();
    CTrackView* tracks = frame ? frame->GetTrackView() : nullptr;
    CMainsView* buses = frame ? frame->GetBusView() : nullptr;
    switch (which) {
    case kCmdTrackMeters: return tracks && tracks->AnyStripShowsMeters();
    case kCmdTrackInputMeters: return tracks && tracks->AnyStripShowsInputMeters();
    case kCmdBusMeters: return buses && buses->AnyStripShowsMeters();
    default: return FALSE;
    }
}

BOOL CTrackPropsHeaderView::AnyMetersShown() {
    return MetersShown(kCmdTrackMeters) || MetersShown(kCmdTrackInputMeters) || MetersShown(kCmdBusMeters);
}

void CTrackPropsHeaderView::ShowMeters(UINT which, BOOL shown) {
    CTrackViewFrame* frame = Frame();
    CTrackView* tracks = frame ? frame->GetTrackView() : nullptr;
    CMainsView* buses = frame ? frame->GetBusView() : nullptr;
    if (which == kCmdTrackMeters && tracks) tracks->ShowStripMeters(shown);
    if (which == kCmdTrackInputMeters && tracks) tracks->ShowStripInputMeters(shown);
    if (which == kCmdBusMeters && buses) buses->ShowStripMeters(shown);
}

// Finds the pane behind a meter group and reads its values. Groups 0 and 1 both live in the track
// pane and differ in which values are read; group 2 is the bus pane. When the pane is missing the
// result is null and the values are left untouched, so callers must test the result first.
CTVBaseView* CTrackPropsHeaderView::MeterGroupPane(int group, CTVBaseView::MeterValues* values) {
    CTrackViewFrame* frame = Frame();
    CTrackView* tracks = frame ? frame->GetTrackView() : nullptr;
    CTVBaseView* pane = group == 2 ? static_cast<CTVBaseView*>(frame ? frame->GetBusView() : nullptr) : tracks;
    if (pane) *values = group == 0 ? tracks->GetAudioMeterValues() : pane->GetMeterValues();
    return pane;
}

void CTrackPropsHeaderView::CheckMeterGroup(CMenu* popup, int group) {
    CTVBaseView::MeterValues v;
    if (!MeterGroupPane(group, &v)) return;
    const UINT(&k)[12] = m_meterTables[group];
    auto check = [&](UINT id, bool on) { popup->CheckMenuItem(id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); };
    check(k[9], (v.displayFlags & 2) != 0);
    check(k[10], (v.displayFlags & 1) != 0);
    // The low two bits choose the mode item: 1 is column 0, 2 is column 1, 3 is column 2, and 0
    // checks none of them. A mode of 6 has low bits 2, so column 1 is checked.
    const UINT mode = (v.mode & 3) == 3 ? k[2] : (v.mode & 1) ? k[0] : (v.mode & 2) ? k[1] : 0;
    for (int i = 0; i < 3; ++i) check(k[i], k[i] == mode);
    // This item reads the other way round: it is checked while bit 4 is clear, so a mode of 6
    // leaves it unchecked.
    check(k[11], (v.mode & 4) == 0);
    // The item can be chosen only while display flag 1 is set, the flag that column 10 shows.
    popup->EnableMenuItem(k[11], MF_BYCOMMAND | ((v.displayFlags & 1) ? MF_ENABLED : MF_GRAYED));
    // Scales run against the column order: scale 0 checks column 8 and scale 5 checks column 3.
    for (int scale = 0; scale < 6; ++scale) check(k[8 - scale], v.scale == scale);
    // The input meters have no meter point here; the track strips have no post-fader item, so
    // their point 1 checks nothing rather than the buses' item.
    if (group == 1) {
        check(kCmdTrackPreFader, v.threeWay == 0);
        check(kCmdTrackPostSends, v.threeWay == 2);
    } else if (group == 2) {
        check(kCmdBusPreFader, v.threeWay == 0);
        check(kCmdBusPostFader, v.threeWay == 1);
        check(kCmdBusPostSends, v.threeWay == 2);
    }
}

// Carries out a choice from the meter options menu that belongs to a meter group or a meter point.
// FALSE means the id is neither, and the caller then tries HandleCommand.
BOOL CTrackPropsHeaderView::ChooseMeterGroupItem(UINT id) {
    CTrackViewFrame* frame = Frame();
    CTrackView* tracks = frame ? frame->GetTrackView() : nullptr;
    for (int group = 0; group < 3; ++group) {
        const UINT(&k)[12] = m_meterTables[group];
        // The position in the row tells what the item does; 12 means the id is not in this group.
        const int i = int(std::find(std::begin(k), std::end(k), id) - std::begin(k));
        if (i == 12) continue;
        CTVBaseView::MeterValues v;
        CTVBaseView* pane = MeterGroupPane(group, &v);
        // The id was recognised, so it counts as handled even though there is no pane to change.
        if (!pane) return TRUE;
        DWORD flags = v.displayFlags, mode = v.mode;
        if (i >= 3 && i <= 8) {
            // k3 is the narrowest range (index 5), k8 the widest (index 0).
            if (group == 0) tracks->SetAudioMeterScale(8 - i);
            else pane->SetMeterScale(8 - i);
            return TRUE;
        }
        // Columns 0, 1 and 2 store 1, 2 and 3 in the low two bits and keep the rest: mode 6 with
        // column 2 becomes 7, with bit 4 still set.
        if (i <= 2) mode = (mode & ~3u) | DWORD(i + 1);
        if (i == 11) mode ^= 4;
        if (i == 9) flags ^= 2;
        if (i == 10) flags ^= 1;
        if (group == 0) {
            // Setters are called only for a value that changed, so picking the mode already in use
            // does nothing. Group 0 has setters of its own on the track view, because the plain
            // ones act on the track strips' meters of group 1.
            if (mode != v.mode) tracks->SetAudioMeterMode(mode);
            if (flags != v.displayFlags) tracks->SetAudioMeterDisplayFlags(flags);
        } else {
            if (mode != v.mode) pane->SetMeterMode(mode);
            if (flags != v.displayFlags) pane->SetMeterDisplayFlags(flags);
        }
        return TRUE;
    }
    CMainsView* buses = frame ? frame->GetBusView() : nullptr;
    switch (id) {
    case kCmdTrackPreFader: case kCmdTrackPostSends:
        // Writes the same numbers that CheckMeterGroup reads: 0 for pre-fader and 2 for
        // post-sends, with 1 used for the buses' post-fader item.
        if (tracks) tracks->SetMeterThreeWay(id == kCmdTrackPreFader ? 0 : 2);
        return TRUE;
    case kCmdBusPreFader: case kCmdBusPostFader: case kCmdBusPostSends:
        if (buses) buses->SetMeterThreeWay(id == kCmdBusPreFader ? 0 : id == kCmdBusPostFader ? 1 : 2);
        return TRUE;
    default:
        return FALSE;
    }
}

// Loads the menu anew each time and sets its checks from the panes, so no check state has to be
// kept between openings.
void CTrackPropsHeaderView::MeterOptionsMenu() {
    CTrackViewFrame* frame = Frame();
    CMenu menu;
    if (!frame || !menu.LoadMenu(kMeterOptionsMenu)) return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    auto check = [&](UINT id, BOOL on) { popup->CheckMenuItem(id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); };
    for (UINT which : {kCmdTrackMeters, kCmdTrackInputMeters, kCmdBusMeters}) check(which, MetersShown(which));
    for (int group = 0; group < 3; ++group) CheckMeterGroup(popup, group);
    const CTrackView* tracks = frame->GetTrackView();
    const CMainsView* buses = frame->GetBusView();
    const BOOL side = tracks && tracks->GetMeterSide();
    check(kCmdMetersAtSide, side);
    check(kCmdMetersAtFoot, !side);
    // One item stands for both panes and is checked if either has the switch on, even though
    // choosing it flips each pane separately.
    check(kCmdMeterSwitchB, (tracks && tracks->GetMeterSwitchB()) || (buses && buses->GetMeterSwitchB()));
    check(kCmdClipPeakLabels, frame->GetClipPeakLabels());
    check(kCmdBusPeakLabels, frame->GetBusPeakLabels());
    POINT at{};
    m_layout.GetDropPoint(&at, Button(33764));
    // The choice is returned instead of being sent as a command, so the meter group items can be
    // tried before HandleCommand sees the id. Closing the menu without a choice returns 0.
    const UINT chosen = UINT(popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this));
    if (chosen && !ChooseMeterGroupItem(chosen)) HandleCommand(chosen);
}

void CTrackPropsHeaderView::OverflowMenu() {
    CColorMenu menu(FALSE);
    if (!menu.CreatePopupMenu()) return;
    // The hidden controls first take their state as the shown ones do (the frame's update rules
    // and the panes' tool states), so each entry is offered as its button would be.
    RefreshButtons();
    for (auto& button : m_buttons) button->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    m_layout.BuildOverflowMenu(&menu);
    RECT rc{};
    m_overflow.GetWindowRect(&rc);
    // The menu draws its items through the bar; the chosen tool acts as if its button was clicked.
    CColorMenu* const shown[] = {&menu};
    // Opens at the lower right corner of the overflow button. The menu object is passed along
    // because measure and draw messages for its items reach this window while it is open, and
    // m_shownMenus answers them.
    const UINT chosen = m_shownMenus.Track(menu.m_hMenu, POINT{rc.right, rc.bottom}, m_hWnd, shown);
    // Posted, so the command runs after this function has returned and the menu is gone. Its high
    // word is 0, which OnCommand accepts as a click.
    if (chosen) PostMessage(WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

void CTrackPropsHeaderView::OnMeasureItem(int, LPMEASUREITEMSTRUCT measure) {
    m_shownMenus.MeasureItem(measure);
}

void CTrackPropsHeaderView::OnDrawItem(int id, LPDRAWITEMSTRUCT draw) {
    if (!draw) return;
    // Menu items are told apart by their type before the control id is looked at, since the id
    // means nothing for a menu.
    if (draw->CtlType == ODT_MENU) {
        m_shownMenus.DrawItem(draw);
    } else if (id == kOverflowId) {
        m_overflow.DrawItem(draw);
    }
}

void CTrackPropsHeaderView::OnLButtonUp(UINT, CPoint) {
    FocusFrame();
    // Gives back a mouse capture that may still be held, so that later mouse messages go where
    // they belong.
    if (GetCapture()) ReleaseCapture();
}

void CTrackPropsHeaderView::OnRButtonUp(UINT flags, CPoint point) {
    FocusFrame();
    Default();
    (void)flags;
    (void)point;
}

void CTrackPropsHeaderView::OnCancelMode() {
    Default();
    // Only a capture that was really held is released and followed by a repaint.
    if (GetCapture()) {
        ReleaseCapture();
        Invalidate();
    }
    FocusFrame();
}

void CTrackPropsHeaderView::OnKeyDown(UINT key, UINT, UINT) {
    // Escape takes the same path as a cancelled mode, so a held capture is released. Other keys
    // just pass the focus back to the frame.
    if (key == VK_ESCAPE) OnCancelMode();
    FocusFrame();
    Default();
}

BOOL CTrackPropsHeaderView::PreTranslateMessage(MSG* msg) {
    // The tooltip control has to see mouse messages before they are dispatched to the buttons. The
    // test covers messages that arrive while it has no window.
    if (m_tips && m_tips->GetSafeHwnd()) m_tips->RelayEvent(msg);
    return CView::PreTranslateMessage(msg);
}
