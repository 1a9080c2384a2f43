#include "app/views/strips/TVFolderTrackStrip.h"

#include <algorithm>

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/LayoutBytes.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/user/Input.h"

BEGIN_MESSAGE_MAP(CTVFolderTrackStrip, CTVStripBase)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CTVFolderTrackStrip::CTVFolderTrackStrip(int folderId, CTVBaseView* pane, CFenwirthDoc* doc)
    : CTVStripBase(folderId, pane, doc, kStripFolder) {
    // A folder starts as the project keeps it; a loaded layout may say otherwise.
    if (CFolderTrack* folder = GetFolder()) m_open = folder->IsOpen();
}

CFolderTrack* CTVFolderTrackStrip::GetFolder() const {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!folders || FAILED(folders->GetFolderById(m_stripId, &folder))) return nullptr;
    return folder;
}

void CTVFolderTrackStrip::LayoutTitleBand() {
    CTVStripBase::LayoutTitleBand();
    const int bandBottom = m_titleBand.bottom > m_titleBand.top ? int(m_titleBand.bottom) : kTitleHeight;
    m_iconRect = RECT{m_titleBand.left + 2, bandBottom - 13, m_titleBand.left + 2 + kIconSize, bandBottom - 13 + kIconSize};
    // The name follows the icon and still stops short of the size buttons.
    const int left = m_iconRect.right + 3;
    const int room = std::max(0, int(GetMinimizeButton().GetRect().left) - 2 - left);
    m_name->MoveTo(POINT{left, 2}, FALSE);
    m_name->SetSize(SIZE{std::min(m_nameWidth, room), kTitleHeight - 4}, FALSE);
}

int CTVFolderTrackStrip::HitTestZone(int x, int y) {
    const POINT pt{x, y};
    if (PtInRect(&m_iconRect, pt)) return kZoneFolderIcon;
    return CTVStripBase::HitTestZone(x, y);
}

void CTVFolderTrackStrip::ToggleOpen() {
    m_open = !m_open;
    if (m_pane) m_pane->OnToggleFolder(m_stripId, m_open);
    if (GetSafeHwnd()) InvalidateRect(&m_iconRect, FALSE);
}

void CTVFolderTrackStrip::OnLButtonDown(UINT flags, CPoint point) {
    m_iconPressed = HitTestZone(point.x, point.y) == kZoneFolderIcon;
    if (m_iconPressed) {
        if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
        SetCapture();
        Default();
        return;
    }
    CTVStripBase::OnLButtonDown(flags, point);
}

void CTVFolderTrackStrip::OnLButtonUp(UINT flags, CPoint point) {
    const BOOL toggle = m_iconPressed && HitTestZone(point.x, point.y) == kZoneFolderIcon;
    if (m_iconPressed) {
        m_iconPressed = FALSE;
        if (GetCapture() == this) ReleaseCapture();
        if (toggle) ToggleOpen();
        Default();
        return;
    }
    CTVStripBase::OnLButtonUp(flags, point);
}

// A double click on the icon is its two clicks: the second press and release toggle again.
void CTVFolderTrackStrip::OnLButtonDblClk(UINT flags, CPoint point) {
    if (HitTestZone(point.x, point.y) == kZoneFolderIcon) {
        OnLButtonDown(flags, point);
        return;
    }
    CTVStripBase::OnLButtonDblClk(flags, point);
}

// The icon: a black-framed square with a bar across, and a bar down it too while the folder is
// closed; the skin's pictures of it are not among our resources.
void CTVFolderTrackStrip::DrawBackground(CDC* dc) {
    CTVStripBase::DrawBackground(dc);
    if (!dc->RectVisible(&m_iconRect)) return;
    const RECT& r = m_iconRect;
    const COLORREF face = StripScreenColor(72), ink = RGB(0, 0, 0);
    dc->FillSolidRect(&r, face);
    const RECT edges[] = {{r.left, r.top, r.right, r.top + 1},
                          {r.left, r.bottom - 1, r.right, r.bottom},
                          {r.left, r.top, r.left + 1, r.bottom},
                          {r.right - 1, r.top, r.right, r.bottom}};
    for (const RECT& e : edges) dc->FillSolidRect(&e, ink);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const RECT across{r.left + 2, cy, r.right - 2, cy + 1};
    dc->FillSolidRect(&across, ink);
    if (!m_open) {
        const RECT down{cx, r.top + 2, cx + 1, r.bottom - 2};
        dc->FillSolidRect(&down, ink);
    }
}

// ---- Saved state: the folder's block, then the base's ----

BOOL CTVFolderTrackStrip::SaveStripState(CFile* file, CTVStateManager* manager) {
    using namespace layoutbytes;
    std::vector<BYTE> b;
    PutFolderStripBlock(b, DWORD(m_open ? 1 : 0), m_reserved);
    return WriteAll(file, b) && CTVStripBase::SaveStripState(file, manager);
}

void CTVFolderTrackStrip::LoadStripState(CFile* file, CTVStateManager* manager) {
    using namespace layoutbytes;
    if (!file) return;
    // A block that is not there, or is cut short, leaves the file for the base block.
    FolderStripBlock block;
    if (ReadFolderStripBlock(file, &block)) {
        m_open = block.open ? TRUE : FALSE;
        m_reserved = block.reserved;
    }
    CTVStripBase::LoadStripState(file, manager);
}
