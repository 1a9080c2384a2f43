/*
 * Draws a report list cell by cell and turns mouse and keyboard input into calls on a host it does
 * not own. A click or an arrow key sets the current column, and the current cell is that column in
 * the focused row. Double click, Space and F2 go through Activate, which picks a menu, a cell
 * button or a toggle from the column's type. Read-only marks and check states lie beside the
 * list's items, keyed by row and column index. Painting and hit testing both use GetCellRect, so
 * they agree on where a cell lies.
 */
#include "ui/framework/shell/EIPListCtrl.h"

#include <algorithm>

#include "foundation/CellPropEditCtrl.h"
#include "foundation/props/Property.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/MessageMap.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {
constexpr int kImageSize = 9;

// Shared by every list: made with the first, freed with the last.
int g_listCount = 0;
// Both handles may be null if creation failed; the drawing helpers test the image list before each
// use.
HPEN g_blackPen = nullptr;
CImageList* g_images = nullptr;

void AcquireShared() {
    // The old count is tested, so only the call that raises it from 0 to 1 creates anything.
    if (g_listCount++ > 0) return;
    g_blackPen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    g_images = new CImageList;
    CBitmap strip;
    // The strip is cut into images 9 pixels wide, with white as the transparent colour. The image
    // list keeps its own copy, so the bitmap may go when this function ends. If loading or
    // creation fails, the list has no handle and DrawImage draws nothing.
    if (strip.LoadBitmap(CEIPListCtrl::kImagesBitmap) && g_images->Create(kImageSize, kImageSize, ILC_COLOR24 | ILC_MASK, 0, 1))
        g_images->Add(&strip, RGB(255, 255, 255));
}

void ReleaseShared() {
    // The new count is tested here, so the pen and images go with the last list. Clearing the
    // pointers lets a later first list create them afresh.
    if (--g_listCount > 0) return;
    if (g_blackPen) DeleteObject(g_blackPen);
    g_blackPen = nullptr;
    delete g_images;
    g_images = nullptr;
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// DrawStateW calls this back to render the picture it then greys. It has already moved the origin
// to the target position, so the image goes at 0, 0, and the image index travels in the LPARAM.
BOOL CALLBACK DrawImageState(HDC dc, LPARAM image, WPARAM, int, int) {
    return g_images && ImageList_Draw(g_images->GetSafeHandle(), int(image), dc, 0, 0, ILD_TRANSPARENT);
}

void DrawImage(HDC dc, int image, int x, int y, BOOL disabled) {
    if (!g_images || !g_images->GetSafeHandle()) return;
    // An image list has no disabled style of its own, so the greyed form goes through DrawStateW,
    // with DST_COMPLEX asking for the callback.
    if (disabled) DrawStateW(dc, nullptr, DrawImageState, image, 0, x, y, kImageSize, kImageSize, DST_COMPLEX | DSS_DISABLED);
    else ImageList_Draw(g_images->GetSafeHandle(), image, dc, x, y, ILD_TRANSPARENT);
}

// LineTo leaves out the end point: a line from x 10 to x 20 paints pixels 10 to 19.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}
}  // namespace

// The list's notifications are reflected from the parent window back to the control, so it handles
// them itself and the host hears of them only through IHost.
BEGIN_MESSAGE_MAP(CEIPListCtrl, CListCtrl)
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_KEYUP()
    ON_NOTIFY_REFLECT(NM_CLICK, &CEIPListCtrl::OnClick)
    ON_NOTIFY_REFLECT(NM_DBLCLK, &CEIPListCtrl::OnDblClick)
    ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &CEIPListCtrl::OnColumnClick)
    ON_NOTIFY_REFLECT(LVN_KEYDOWN, &CEIPListCtrl::OnListKeyDown)
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &CEIPListCtrl::OnBeginDrag)
END_MESSAGE_MAP()

CEIPListCtrl::CEIPListCtrl(IHost* host) : m_host(host) { AcquireShared(); }

CEIPListCtrl::~CEIPListCtrl() { ReleaseShared(); }

// A column that is never given a type draws its text without an image, and clicks and keys start
// no action in it.
void CEIPListCtrl::SetColumnType(int column, int kind, int activation) { m_columnTypes[column] = ColumnType{kind, activation}; }

void CEIPListCtrl::SetCellReadOnly(int row, int column, BOOL readOnly) {
    auto it = std::find(m_readOnly.begin(), m_readOnly.end(), std::make_pair(row, column));
    // Adding only when absent keeps one entry for a cell, so a single erase is enough to lift the
    // mark. The key is the row's index, not its content: a host that reorders rows has to set the
    // marks anew.
    if (readOnly && it == m_readOnly.end()) m_readOnly.emplace_back(row, column);
    else if (!readOnly && it != m_readOnly.end()) m_readOnly.erase(it);
}

BOOL CEIPListCtrl::IsCellReadOnly(int row, int column) const {
    return std::find(m_readOnly.begin(), m_readOnly.end(), std::make_pair(row, column)) != m_readOnly.end();
}

void CEIPListCtrl::SetCheckState(int row, int column, int state) {
    // An existing entry is changed in place, so a cell never has two states and the lookup may
    // stop at its first match.
    for (CheckState& c : m_checkStates)
        if (c.row == row && c.column == column) {
            c.state = state;
            return;
        }
    m_checkStates.push_back(CheckState{row, column, state});
}

int CEIPListCtrl::GetCheckState(int row, int column) const {
    for (const CheckState& c : m_checkStates)
        if (c.row == row && c.column == column) return c.state;
    // A cell whose state was never set counts as 2, which DrawItem paints as a grey filled box
    // with image 4. State 1 gets image 3, and other values leave the box empty.
    return 2;
}

void CEIPListCtrl::InvalidateCell(int row, int column) {
    // Row -1 arrives here when no row has the focus, and there is then nothing to repaint.
    if (!m_hWnd || row < 0) return;
    RECT r;
    GetCellRect(row, column, &r);
    InvalidateRect(&r, TRUE);
}

void CEIPListCtrl::SetCurrentColumn(int column) {
    if (column == m_currentColumn) return;
    const int row = GetFocusedRow();
    // The cell being left is invalidated before the member changes and the new one after it; both
    // need repainting because DrawItem marks only the current column.
    InvalidateCell(row, m_currentColumn);
    m_currentColumn = column;
    InvalidateCell(row, m_currentColumn);
}

int CEIPListCtrl::GetFocusedRow() const {
    const int n = GetItemCount();
    for (int i = 0; i < n; ++i)
        if (GetItemState(i, LVIS_FOCUSED) & LVIS_FOCUSED) return i;
    return -1;
}

// The header supplies left and right, the row supplies top and bottom. Header coordinates do not
// follow the list's horizontal scrolling, so the scroll position is subtracted: a column at 100 to
// 180 with a scroll of 40 lies at 60 to 140. The result also stays in m_cellRect, so a caller may
// pass null and read it there.
void CEIPListCtrl::GetCellRect(int row, int column, RECT* rect) {
    RECT head{};
    ::SendMessageW(GetHeaderCtrl(), HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&head));
    RECT bounds{};
    GetItemRect(row, &bounds, LVIR_BOUNDS);
    const int scroll = ::GetScrollPos(m_hWnd, SB_HORZ);
    m_cellRect = RECT{head.left - scroll, bounds.top, head.right - scroll, bounds.bottom};
    if (rect) *rect = m_cellRect;
}

UINT CEIPListCtrl::GetRowState(int row) const { return GetItemState(row, LVIS_FOCUSED | LVIS_SELECTED | LVIS_DROPHILITED); }

BOOL CEIPListCtrl::IsRowSelected(int row) const { return (GetRowState(row) & LVIS_SELECTED) != 0; }

void CEIPListCtrl::DeselectAll() {
    const int n = GetItemCount();
    // The mask names the selected bit alone, so the focused row, and with it the current cell,
    // stays as it was.
    for (int i = 0; i < n; ++i) SetItemState(i, 0, LVIS_SELECTED);
}

const CEIPListCtrl::ColumnType* CEIPListCtrl::TypeOf(int column) const {
    auto it = m_columnTypes.find(column);
    return it == m_columnTypes.end() ? nullptr : &it->second;
}

int CEIPListCtrl::ColumnCount() const { return static_cast<int>(::SendMessageW(GetHeaderCtrl(), HDM_GETITEMCOUNT, 0, 0)); }

CEIPListCtrl::CellRef CEIPListCtrl::CurrentCell() const { return CellRef{GetFocusedRow(), m_currentColumn, -1}; }

// Runs the column's action when the trigger matches its activation; kTriggerActivate matches
// activations 0, 2, 3 and 4 alike. F2 arrives as trigger 2 and so reaches only columns with
// activation 2, unless Ctrl is held. A column with the default activation 5 does nothing here
// without Ctrl.
void CEIPListCtrl::Activate(int trigger) {
    const ColumnType* type = TypeOf(m_currentColumn);
    if (!type) return;
    // With Ctrl down the activation is bypassed and the kind alone decides, whatever the trigger
    // was.
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000) {
        EditCurrentCell();
        return;
    }
    switch (type->activation) {
    case 0:
        if (trigger == 0 || trigger == kTriggerActivate) ChooseFromList();
        break;
    case 2:
        if (trigger == 2 || trigger == kTriggerActivate) PressCellButton();
        break;
    case 3:
    case 4:
        if (trigger == 3 || trigger == kTriggerActivate) ToggleCell();
        break;
    default:
        break;
    }
}

// Goes by kind, not activation: 0 opens the menu, 2 presses the button, and other kinds with one
// of the low three bits set toggle. A kind such as 8 has none of them and does nothing.
void CEIPListCtrl::EditCurrentCell() {
    const ColumnType* type = TypeOf(m_currentColumn);
    if (!type) return;
    if (type->kind == 0) ChooseFromList();
    else if (type->kind == 2) PressCellButton();
    else if (type->kind & 7) ToggleCell();
}

void CEIPListCtrl::ChooseFromList() {
    CellRef cell = CurrentCell();
    if (cell.row < 0 || IsCellReadOnly(cell.row, cell.column)) return;
    GetCellRect(cell.row, cell.column, nullptr);
    std::vector<CString> choices;
    // The host fills the choices and may also set cell.choice, which is passed by reference, to
    // say which entry gets the check mark.
    m_host->GetChoices(GetDlgCtrlID(), cell, choices);
    HMENU menu = CreatePopupMenu();
    const int menuHeight = GetSystemMetrics(SM_CYMENU);
    // The number of entries that fit the screen's height: 1080 pixels with 20 pixel entries give
    // 54, so entries 54 and 108 each start a new menu column. A zero menu height gives 0, which
    // turns the breaks off.
    const int perColumn = menuHeight > 0 ? GetSystemMetrics(SM_CYSCREEN) / menuHeight : 0;
    for (size_t i = 0; i < choices.size(); ++i) {
        UINT flags = MF_STRING;
        if (m_menuColumnBreaks && perColumn > 0 && i > 0 && i % size_t(perColumn) == 0) flags |= MF_MENUBARBREAK;
        if (cell.choice >= 0 && size_t(cell.choice) == i) flags |= MF_CHECKED;
        // Command ids start at 1 because TrackPopupMenu returns 0 when the menu is dismissed.
        AppendMenuW(menu, flags, i + 1, choices[i].GetString());
    }
    POINT at{m_cellRect.left, m_cellRect.top};
    ::ClientToScreen(m_hWnd, &at);
    const int picked = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
    // A dismissed menu gives 0 - 1 = -1, and the host's OnChoice is called with that too. Only an
    // index within the choices changes the cell's text, and OnChoiceDone follows in both cases.
    cell.choice = picked - 1;
    m_host->OnChoice(GetDlgCtrlID(), cell);
    if (cell.choice >= 0 && size_t(cell.choice) < choices.size()) SetItemText(cell.row, cell.column, choices[size_t(cell.choice)]);
    m_host->OnChoiceDone();
    DestroyMenu(menu);
}

void CEIPListCtrl::PressCellButton() {
    const CellRef cell = CurrentCell();
    if (cell.row < 0 || IsCellReadOnly(cell.row, cell.column)) return;
    m_host->OnCellButton(GetDlgCtrlID(), cell);
}

void CEIPListCtrl::ToggleCell() {
    const CellRef cell = CurrentCell();
    if (cell.row < 0 || IsCellReadOnly(cell.row, cell.column)) return;
    m_host->OnToggle(GetDlgCtrlID(), cell);
}

// Edits the property in a box over the current cell, and returns TRUE only when the edit was
// accepted and the formatted text differs from before. The cell shows the property formatted
// again, not the raw typing. m_editText is refreshed on acceptance even if the text is unchanged.
BOOL CEIPListCtrl::EditCell(CProperty& property, ITimePropertyHostProvider* context) {
    RECT r;
    GetCellRect(GetFocusedRow(), m_currentColumn, &r);
    // The box is a quarter taller than the row, to leave room for its border: a 16 pixel row gets
    // a 20 pixel box.
    r.bottom += (r.bottom - r.top) / 4;
    CString before;
    property.Format(before);
    CCellPropEditCtrl editor(context, &property, -1);
    // The editor lives on this stack frame and its outcome is read on the next line, so this
    // relies on BeginEdit returning only when editing has ended.
    editor.BeginEdit(this, r, WS_BORDER | ES_AUTOHSCROLL, 0, 0, nullptr, 0, before);
    if (!editor.IsAccepted()) return FALSE;
    property.Format(m_editText);
    if (m_editText == before) return FALSE;
    SetItemText(GetFocusedRow(), m_currentColumn, m_editText);
    return TRUE;
}

// By the rows' bounds and the header's columns, so that the whole width of a row counts.
void CEIPListCtrl::CellAt(POINT pt, int* row, int* column) {
    *row = -1;
    *column = -1;
    const int rows = GetItemCount();
    for (int r = 0; r < rows && *row < 0; ++r) {
        RECT b{};
        GetItemRect(r, &b, LVIR_BOUNDS);
        // Bottom and right edges are exclusive, so a point on the border between two cells belongs
        // to just one of them.
        if (pt.y >= b.top && pt.y < b.bottom) *row = r;
    }
    if (*row < 0) return;
    const int columns = ColumnCount();
    for (int c = 0; c < columns; ++c) {
        RECT cell;
        GetCellRect(*row, c, &cell);
        if (pt.x >= cell.left && pt.x < cell.right) *column = c;
    }
    // A point beside the last column counts as off the rows, so callers need to test only the row.
    if (*column < 0) *row = -1;
}

void CEIPListCtrl::OnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    ReleaseCapture();
    const auto* act = reinterpret_cast<const NMITEMACTIVATE*>(pNMHDR);
    int row, column;
    CellAt(act->ptAction, &row, &column);
    if (row < 0) return;
    SetCurrentColumn(column);
    const ColumnType* type = TypeOf(column);
    if (!type) return;
    RECT cell;
    // Row 0 serves for any row, since only the column's edges and the row height are used below.
    GetCellRect(0, column, &cell);
    const int x = act->ptAction.x;
    BOOL inZone;
    if ((type->kind & 7) == 0) {
        // For the menu kind the zone is the last 12 pixels of the cell, which hold the 9 pixel
        // image and a small margin.
        inZone = x >= cell.right - kImageSize - 3;
    } else {
        const int height = cell.bottom - cell.top;
        // For the other kinds the zone is a square as high as the row, centred in the cell: a cell
        // from 100 to 200 with height 16 answers from 142 to 157. A click elsewhere only makes the
        // cell current.
        const int left = (cell.left + cell.right) / 2 - height / 2;
        inZone = x >= left && x < left + height;
    }
    if (inZone) EditCurrentCell();
}

void CEIPListCtrl::OnDblClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const auto* act = reinterpret_cast<const NMITEMACTIVATE*>(pNMHDR);
    int row, column;
    CellAt(act->ptAction, &row, &column);
    if (row < 0) return;
    SetCurrentColumn(column);
    Activate(kTriggerActivate);
}

// Columns do not sort: the rows' order is the host's.
void CEIPListCtrl::OnColumnClick(NMHDR*, LRESULT* pResult) { *pResult = 0; }

void CEIPListCtrl::OnListKeyDown(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const UINT key = reinterpret_cast<const NMLVKEYDOWN*>(pNMHDR)->wVKey;
    const int columns = ColumnCount();
    int column = m_currentColumn;
    switch (key) {
    case VK_SPACE:
        if (m_shiftSpaceToHost && GetKeyState(VK_SHIFT) < 0) {
            // With the Shift+Space option on, the key never starts an edit, even when no row has
            // the focus and the host is not told.
            if (GetFocusedRow() >= 0) m_host->OnKeyDown(GetDlgCtrlID(), key, CurrentCell());
            break;
        }
        Activate(kTriggerActivate);
        break;
    case VK_F2:
        Activate(kTriggerF2);
        break;
    case VK_LEFT:
        // The arrows wrap around: with four columns, Left from 0 goes to 3 and Right from 3 goes
        // to 0. The initial column -1 goes to the last or the first.
        column = column <= 0 ? columns - 1 : column - 1;
        break;
    case VK_RIGHT:
        column = column >= columns - 1 ? 0 : column + 1;
        break;
    default:
        if (GetFocusedRow() < 0) return;
        m_host->OnKeyDown(GetDlgCtrlID(), key, CurrentCell());
        break;
    }
    SetCurrentColumn(column);
}

void CEIPListCtrl::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
    m_host->OnKeyUp(GetDlgCtrlID(), nChar, CurrentCell());
    CListCtrl::OnKeyUp(nChar, nRepCnt, nFlags);
}

void CEIPListCtrl::OnBeginDrag(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const int row = reinterpret_cast<const NMLISTVIEW*>(pNMHDR)->iItem;
    // Source and target start equal, so a drag that never leaves its row moves nothing.
    m_dragSource = row;
    m_dragTarget = row;
    SetCapture();
}

void CEIPListCtrl::OnMouseMove(UINT nFlags, CPoint point) {
    if (::GetCapture() == m_hWnd && m_dragSource >= 0) {
        RECT client;
        GetClientRect(&client);
        RECT row0{};
        GetItemRect(0, &row0, LVIR_BOUNDS);
        const int rowHeight = row0.bottom - row0.top;
        RECT header{};
        ::GetWindowRect(GetHeaderCtrl(), &header);
        // Scrolls one row per mouse move: up while the pointer is over the header or above it and
        // rows are hidden there, down while it is below the client area.
        if (point.y < header.bottom - header.top && ::GetScrollPos(m_hWnd, SB_VERT) >= 1) Scroll(SIZE{0, -rowHeight});
        else if (point.y > client.bottom) Scroll(SIZE{0, rowHeight});
        int target, column;
        CellAt(POINT{point.x, point.y}, &target, &column);
        if (target != m_dragTarget) {
            // The old and the new target rows are both repainted, to remove one pair of marker
            // lines and draw the other. The area runs to the client's right edge because the lines
            // do.
            for (int r : {m_dragTarget, target}) {
                if (r < 0) continue;
                RECT b{};
                GetItemRect(r, &b, LVIR_BOUNDS);
                InflateRect(&b, 2, 2);
                b.right = client.right;
                InvalidateRect(&b, TRUE);
            }
            m_dragTarget = target;
        }
    }
    CListCtrl::OnMouseMove(nFlags, point);
}

void CEIPListCtrl::OnLButtonUp(UINT nFlags, CPoint point) {
    // Only a row drag's own capture: releasing the list's press capture would cancel its click.
    if (m_dragSource >= 0 && ::GetCapture() == m_hWnd) ReleaseCapture();
    // The host does the move itself; this class leaves its items alone. The target is -1 when the
    // button is released off the rows. The drag members are reset only afterwards, so
    // GetDragSource and GetDragTarget still answer during the call.
    if (m_dragSource >= 0 && m_dragTarget != m_dragSource) m_host->OnMoveRow(GetDlgCtrlID(), m_dragSource, m_dragTarget);
    m_dragSource = -1;
    m_dragTarget = -1;
    CListCtrl::OnLButtonUp(nFlags, point);
}

BOOL CEIPListCtrl::OnEraseBkgnd(CDC* pDC) {
    HDC dc = pDC->GetSafeHdc();
    RECT client;
    GetClientRect(&client);
    // The whole background is painted here and the base class is not called. Later fills cover
    // earlier ones: white, then read-only cells, then selected rows.
    Fill(dc, client, RGB(255, 255, 255));
    const int rows = GetItemCount();
    for (int row = 0; row < rows; ++row) {
        for (const auto& [r, c] : m_readOnly) {
            if (r != row) continue;
            RECT cell;
            GetCellRect(row, c, &cell);
            Fill(dc, cell, kReadOnlyFill);
        }
        if (IsRowSelected(row)) {
            RECT b{};
            GetItemRect(row, &b, LVIR_BOUNDS);
            Fill(dc, b, kSelectedFill);
        }
    }
    return TRUE;
}

void CEIPListCtrl::DrawItem(LPDRAWITEMSTRUCT dis) {
    HDC dc = dis->hDC;
    const int row = static_cast<int>(dis->itemID);
    const int columns = ColumnCount();
    RECT client;
    GetClientRect(&client);
    const BOOL focused = ::GetFocus() == m_hWnd;
    // The shared black pen stays selected for the whole row; it draws the current cell's frame,
    // the drag lines and the dark edges of the check boxes.
    HGDIOBJ oldPen = SelectObject(dc, g_blackPen);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    for (int column = 0; column < columns; ++column) {
        RECT cell;
        GetCellRect(row, column, &cell);
        const UINT state = GetRowState(row);
        const BOOL readOnly = IsCellReadOnly(row, column);
        if (focused && (state & LVIS_FOCUSED) && column == m_currentColumn) {
            RECT r{cell.left + 1, cell.top, cell.right - 1, cell.bottom - 2};
            Fill(dc, r, kCurrentFill);
            // The null brush keeps Rectangle from painting over the fill just made.
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, r.left, r.top, r.right, r.bottom);
            SelectObject(dc, oldBrush);
        } else {
            Fill(dc, cell, (state & LVIS_SELECTED) ? kSelectedFill : RGB(255, 255, 255));
        }
        // Outside a drag the target is -1, which no row equals.
        if (row == m_dragTarget) {
            Line(dc, client.left, cell.top, client.right, cell.top);
            Line(dc, client.left, cell.bottom - 2, client.right, cell.bottom - 2);
        }
        // Selection wins over the read-only grey, as it does in the background.
        if (readOnly && !(state & LVIS_SELECTED)) Fill(dc, cell, kReadOnlyFill);
        const ColumnType* type = TypeOf(column);
        const int kind = type ? type->kind : -1;
        if (kind >= 0 && kind <= 2) DrawImage(dc, kind, cell.right - kImageSize - 1, cell.top, readOnly);
        if (kind == 3 || kind == 4) {
            const int cx = (cell.left + cell.right) / 2 - 6;
            const int cy = (cell.top + cell.bottom) / 2 - 6;
            // A cell from 100 to 140 by 20 to 38 gets a box from 114 to 126 by 23 to 34; the 9
            // pixel image at 116, 24 then sits inside the frame.
            RECT box{cx, cy, cx + 12, cy + 11};
            if (!readOnly) {
                const int check = GetCheckState(row, column);
                if (check == 2) {
                    Fill(dc, box, 0xC6C6C6);
                    DrawImage(dc, 4, cx + 2, cy + 1, FALSE);
                } else if (check == 1) {
                    DrawImage(dc, 3, cx + 2, cy + 1, FALSE);
                }
            }
            HBRUSH frame = CreateSolidBrush(0xC1C1C1);
            FrameRect(dc, &box, frame);
            DeleteObject(frame);
            if (!readOnly) {
                HPEN grey = CreatePen(PS_SOLID, 1, 0xC1C1C1);
                // Black on the left and top and grey on the right and bottom make the box look
                // sunken. Read-only boxes keep the plain frame.
                Line(dc, box.left + 1, box.bottom - 2, box.left + 1, box.top + 1);
                Line(dc, box.left + 1, box.top + 1, box.right - 1, box.top + 1);
                HGDIOBJ p = SelectObject(dc, grey);
                Line(dc, box.right - 2, box.top + 1, box.right - 2, box.bottom - 2);
                Line(dc, box.left + 1, box.bottom - 2, box.right - 1, box.bottom - 2);
                // The grey pen must be out of the device context before it is deleted.
                SelectObject(dc, p);
                DeleteObject(grey);
            }
            // Check box columns show no text, so the text drawing is skipped.
            continue;
        }
        const CString text = GetItemText(row, column);
        // The right margin of 10 pixels keeps the text clear of the column's image.
        RECT t{cell.left + 1, cell.top, cell.right - (kImageSize + 1), cell.bottom};
        if (readOnly)
            DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(text.GetString()), 0, t.left, t.top, t.right - t.left,
                       t.bottom - t.top, DST_PREFIXTEXT | DSS_DISABLED);
        else
            DrawTextW(dc, text.GetString(), -1, &t, 0);
    }
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldPen);
}
