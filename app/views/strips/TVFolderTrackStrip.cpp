#include "app/views/strips/TVFolderTrackStrip.h"

#include <algorithm>
#include <set>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackStateToggles.h"
#include "app/views/strips/LayoutBytes.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "foundation/DrawUtil.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Input.h"
#include "ui/framework/BitmapCache.h"

BEGIN_MESSAGE_MAP(CTVFolderTrackStrip, CTVStripBase)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CTVFolderTrackStrip::CTVFolderTrackStrip(int folderId, CTVBaseView* pane, CFenwirthDoc* doc)
    : CTVStripBase(folderId, pane, doc, kStripFolder) {
    // A folder starts as the project keeps it; a loaded layout may say otherwise.
    if (CFolderTrack* folder = GetFolder()) m_open = folder->IsOpen();
    // The lamps' pictures stay loaded for the process once the first folder strip is made.
    static bool loaded = false;
    if (!loaded)
        for (UINT id : {kMuteOff, kMuteAll, kMuteSome, kArchiveOff, kArchiveAll, kArchiveSome})
            CBitmapCache::Instance()->LoadBitmap(id, 0, TRUE);
    loaded = true;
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
    // The number box after the icon, over the band's height; the lamps where a track strip has its
    // mute group, less the archive lamp's room; the name follows the number box and stops short of them.
    m_numberBox = RECT{m_iconRect.right, m_titleBand.top, m_iconRect.right + kNumberBoxWidth, bandBottom};
    const int top = m_titleBand.top + 2;
    const int archiveLeft = std::max(int(m_titleBand.right) - (kLampsRoom + 3 + kLampWidth), int(m_numberBox.right) + 1);
    m_archiveRect = RECT{archiveLeft, top, archiveLeft + kLampWidth, top + kLampHeight};
    m_muteRect = RECT{m_archiveRect.right + 3, top, m_archiveRect.right + 3 + kLampWidth, top + kLampHeight};
    const int left = m_numberBox.right + 3;
    const int room = std::max(0, std::min(int(GetMinimizeButton().GetRect().left), archiveLeft) - 2 - left);
    m_name->MoveTo(POINT{left, 2}, FALSE);
    m_name->SetSize(SIZE{std::min(m_nameWidth, room), kTitleHeight - 4}, FALSE);
}

namespace {

// The folder's members that exist, with the number of them that have the state.
int MemberState(CFolderTrack* folder, CSeq* seq, BOOL (*has)(CTrack*)) {
    std::set<LONG> ids;
    if (!folder || !seq || FAILED(folder->GetTracks(&ids))) return 0;
    int members = 0, with = 0;
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (folder->IsNotMember(id) || FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        ++members;
        if (has(track)) ++with;
    }
    return with == 0 ? 0 : with == members ? 2 : 1;
}

BOOL Muted(CTrack* t) { return (t->GetStrip().GetMuteBits() & CStrip::kMuteExplicit) ? TRUE : FALSE; }
BOOL Archived(CTrack* t) { return t->GetStrip().IsArchived(); }

std::vector<LONG> Members(CFolderTrack* folder, CSeq* seq, BOOL skipArchived) {
    std::vector<LONG> out;
    std::set<LONG> ids;
    if (!folder || !seq || FAILED(folder->GetTracks(&ids))) return out;
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (folder->IsNotMember(id) || FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        if (!skipArchived || !track->GetStrip().IsArchived()) out.push_back(id);
    }
    return out;
}

// Centred on the rectangle, magenta clear.
void DrawLamp(CDC* dc, UINT id, const RECT& r) {
    CBitmap* bmp = CBitmapCache::Instance()->Find(id);
    BITMAP bm{};
    if (!bmp || !bmp->GetSafeHandle() || !bmp->GetBitmap(&bm)) return;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(bmp);
    const int x = (r.left + r.right) / 2 - bm.bmWidth / 2, y = (r.top + r.bottom) / 2 - bm.bmHeight / 2;
    StretchTransparentBlt(dc->GetSafeHdc(), x, y, bm.bmWidth, bm.bmHeight, mem.GetSafeHdc(), 0, 0, bm.bmWidth,
                          bm.bmHeight, RGB(255, 0, 255));
    mem.SelectObject(old);
}

}  // namespace

int CTVFolderTrackStrip::MembersMuted() const {
    return MemberState(GetFolder(), m_document ? m_document->GetSeq() : nullptr, Muted);
}

int CTVFolderTrackStrip::MembersArchived() const {
    return MemberState(GetFolder(), m_document ? m_document->GetSeq() : nullptr, Archived);
}

void CTVFolderTrackStrip::ToggleMembersMute() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    const BOOL on = MembersMuted() == 0;
    const std::vector<LONG> targets = Members(GetFolder(), seq, TRUE);
    if (targets.empty()) return;
    SetTrackState(m_document, TrackToggle::Mute, targets, on);
    Invalidate();
}

void CTVFolderTrackStrip::ToggleMembersArchive() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    const BOOL on = MembersArchived() != 2;
    const std::vector<LONG> targets = Members(GetFolder(), seq, FALSE);
    if (targets.empty()) return;
    SetTrackState(m_document, TrackToggle::Archive, targets, on);
    Invalidate();
}

void CTVFolderTrackStrip::OnUpdateHint(int hint) {
    CTVStripBase::OnUpdateHint(hint);
    // A member's mute or archive changed somewhere: the lamps follow.
    if ((hint == 6 || hint == 20) && GetSafeHwnd()) {
        InvalidateRect(&m_archiveRect, FALSE);
        InvalidateRect(&m_muteRect, FALSE);
    }
}

int CTVFolderTrackStrip::HitTestZone(int x, int y) {
    const POINT pt{x, y};
    if (PtInRect(&m_iconRect, pt)) return kZoneFolderIcon;
    if (PtInRect(&m_archiveRect, pt)) return kZoneArchive;
    if (PtInRect(&m_muteRect, pt)) return kZoneMute;
    const int zone = CTVStripBase::HitTestZone(x, y);
    return zone == 1 && PtInRect(&m_numberBox, pt) ? kZoneNumberBox : zone;
}

void CTVFolderTrackStrip::ToggleOpen() {
    m_open = !m_open;
    if (m_pane) m_pane->OnToggleFolder(m_stripId, m_open);
    if (GetSafeHwnd()) InvalidateRect(&m_iconRect, FALSE);
}

void CTVFolderTrackStrip::OnLButtonDown(UINT flags, CPoint point) {
    const int zone = HitTestZone(point.x, point.y);
    if (zone == kZoneArchive || zone == kZoneMute) {
        if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
        if (zone == kZoneMute) ToggleMembersMute();
        else ToggleMembersArchive();
        Default();
        return;
    }
    m_iconPressed = zone == kZoneFolderIcon;
    if (m_iconPressed) {
        if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
        SetCapture();
        Default();
        return;
    }
    const BOOL number = HitTestZone(point.x, point.y) == kZoneNumberBox;
    CTVStripBase::OnLButtonDown(flags, point);
    if (number && m_pane) m_pane->OnStripClicked(this, flags, 0);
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

// A double click on the icon or a lamp is its two clicks: the second press toggles again.
void CTVFolderTrackStrip::OnLButtonDblClk(UINT flags, CPoint point) {
    const int zone = HitTestZone(point.x, point.y);
    if (zone == kZoneFolderIcon || zone == kZoneArchive || zone == kZoneMute) {
        OnLButtonDown(flags, point);
        return;
    }
    CTVStripBase::OnLButtonDblClk(flags, point);
}

// The icon: a black-framed square with a bar across, and a bar down it too while the folder is
// closed; the skin's pictures of it are not among our resources.
void CTVFolderTrackStrip::DrawBackground(CDC* dc) {
    CTVStripBase::DrawBackground(dc);
    if (!IsRectEmpty(&m_archiveRect) && dc->RectVisible(&m_archiveRect)) {
        const int archived = MembersArchived();
        DrawLamp(dc, archived == 2 ? kArchiveAll : archived == 1 ? kArchiveSome : kArchiveOff, m_archiveRect);
    }
    if (!IsRectEmpty(&m_muteRect) && dc->RectVisible(&m_muteRect)) {
        const int muted = MembersMuted();
        DrawLamp(dc, muted == 2 ? kMuteAll : muted == 1 ? kMuteSome : kMuteOff, m_muteRect);
    }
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
