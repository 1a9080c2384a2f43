// The faces the mouse tools, a row's editors and the selection's walks reach the clip pane through.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/strips/TVStateManager.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/SplitterWnd.h"
#include "platform/user/Clipboard.h"
#include "platform/user/Input.h"
#include "platform/user/OleDragDrop.h"
#include "platform/mfc/File.h"
#include "platform/win/Memory.h"

using namespace clipsgeom;

// ---- The tool host ----

LONG CClipsToolHost::TimeToX(LONGLONG time) { return SpanToX(m_view.GetRuler().GetPixelsPerQuarter(), time); }

LONGLONG CClipsToolHost::XToTime(LONG x) { return XToSpan(m_view.GetRuler().GetPixelsPerQuarter(), x); }

LONG CClipsToolHost::TicksToX(LONG ticks) { return clipsgeom::TicksToX(m_view.GetRuler().GetPixelsPerQuarter(), ticks); }

// The 64-bit tick count is held to the 32-bit range, so a far x at a wide zoom stops at the limit
// instead of wrapping to the other sign.
void CClipsToolHost::XToTicks(LONG* ticks, LONG x) {
    if (!ticks) return;
    const LONGLONG t = clipsgeom::XToTicks(m_view.GetRuler().GetPixelsPerQuarter(), x);
    *ticks = LONG(std::clamp<LONGLONG>(t, INT32_MIN, INT32_MAX));
}

CFenwirthDoc* CClipsToolHost::GetDocument() { return m_view.GetProjectDocument(); }

COLORREF CClipsToolHost::GetTrackColor(LONG track) {
    // Tracks carry no colour of their own, so the clips' colours stand for every track.
    CFenwirthDoc* doc = GetDocument();
    if (!doc || !doc->GetTrack(track)) return viewcolours::kNoTrackColour;
    return m_view.GetSettings().prvUseForegroundColor ? kClipContentsColour : kClipBodyColour;
}

LONGLONG CClipsToolHost::GetOriginTime() { return m_view.GetOrigin(); }

BOOL CClipsToolHost::IsSnapOn() { return m_view.GetRuler().IsSnapOn(); }

// The answer is at least 1, also with the snap off, so it can serve as a step or a divisor. The
// grid step is taken at the pane's origin and cut to whole ticks; a step finer than one tick
// becomes 1.
LONG CClipsToolHost::GetSnapTicks() {
    if (!IsSnapOn()) return 1;
    const LONGLONG ticks = m_view.GetRuler().GetSnapStep(m_view.GetOrigin()) / kFixedPerTick;
    return LONG(std::clamp<LONGLONG>(ticks, 1, INT32_MAX));
}

LONGLONG CClipsToolHost::SnapTime(LONGLONG time) { return m_view.GetRuler().SnapTime(time); }

LONGLONG CClipsToolHost::SnapTimeNear(LONGLONG time) {
    const LONGLONG snapped = SnapTime(time);
    // The grid is taken only within three pixels.
    const LONGLONG reach = XToTime(3);
    // The reach is a pixel distance turned into time, so it covers less time the further the ruler
    // is zoomed in. A grid line exactly at the reach is still taken.
    return std::llabs(snapped - time) > reach ? time : snapped;
}

// The rectangle is the row's band less one pixel at the top and bottom: a row at 100 with height
// 40 gives 101 to 139. An unknown or collapsed track leaves the empty rectangle set first.
void CClipsToolHost::GetValueRect(RECT* out, LONG track) {
    if (!out) return;
    *out = RECT{0, 0, 0, 0};
    const LONG row = m_view.TrackIdToRowIndex(track);
    const LONG h = row >= 0 ? m_view.GetRowHeight(row) : 0;
    if (h <= 0) return;
    RECT client;
    m_view.GetClientRect(&client);
    const LONG top = m_view.GetRowTop(row);
    *out = RECT{client.left, top + 1, client.right, top + h - 1};
}

void CClipsToolHost::AutoScroll(LONG, int dx, int) {
    // Rows keep their heights here: the track pane owns them.
    if (dx == 0) return;
    // The scroll code holds the horizontal part in its low byte and the vertical part in its high
    // byte; 0xFF there leaves the rows where they are. One line is scrolled whatever the size of
    // dx.
    m_view.OnScroll(MAKEWORD(dx < 0 ? SB_LINELEFT : SB_LINERIGHT, 0xFF), 0, TRUE);
}

// ---- Rows for the tools ----

double CClipsView::YToRowFraction(LONG row, LONG y, LONG lane) {
    if (row < 0 || row >= GetRowCount()) return 0.0;
    const LONG top = GetRowTop(row), h = GetRowHeight(row);
    const LONG lanes = GetRowTrack(row) ? GetLaneCount(row) : 1;
    if (lane >= 0 && lanes > 1) {
        // The fraction of the asked lane: y is held in that lane's band.
        const LONG laneTop = top + LONG(LONGLONG(h) * std::min(lane, lanes - 1) / lanes);
        // Both edges multiply before dividing, so neighbouring lanes share an edge and no pixel is
        // lost: a height of 50 in 3 lanes gives edges at 0, 16, 33 and 50. A lane past the last is
        // taken as the last.
        const LONG laneBottom = top + LONG(LONGLONG(h) * (std::min(lane, lanes - 1) + 1) / lanes);
        // The last pixel of the band is laneBottom - 1, since laneBottom is already the next
        // lane's. The max keeps the upper bound from falling under the lower one, which std::clamp
        // does not allow, when a lane has no height.
        y = std::clamp(y, laneTop, std::max(laneTop, laneBottom - 1));
    }
    return YToLaneFraction(y, top, h, lanes, 4);
}

// Lane -1 leaves y unclamped, so the lane under y decides. Below the last row the other overload's
// range check gives 0.0.
double CClipsView::YToRowFraction(LONG y) {
    LONG row = 0;
    HitTestRow(y, &row, nullptr);
    return YToRowFraction(row, y, -1);
}

// A negative lane means the first lane here, unlike in YToRowFraction, where it leaves the choice
// to y.
LONG CClipsView::RowFractionToY(LONG row, double fraction, LONG lane) {
    if (row < 0 || row >= GetRowCount()) return 0;
    const LONG lanes = GetRowTrack(row) ? GetLaneCount(row) : 1;
    return LaneFractionToY(fraction, GetRowTop(row), GetRowHeight(row), lane < 0 ? 0 : lane, lanes, 4);
}

// S_FALSE means y lies below the last row and nothing is written. E_FAIL comes after *row has been
// written, when the lane is asked of a row without an id or a track. A y above the pane counts as
// 0. Asking for the row alone skips the lane work and those failures.
HRESULT CClipsView::YToRow(LONG y, LONG* row, LONG* lane, BOOL* lowerHalf) {
    y = std::max<LONG>(0, y);
    LONG r = 0;
    HitTestRow(y, &r, nullptr);
    const LONG n = GetRowCount();
    if (r >= n) return S_FALSE;
    if (row) *row = r;
    if (!lane && !lowerHalf) return S_OK;
    BOOL folder = FALSE;
    const LONG id = RowIndexToTrackId(r, &folder);
    if (id < 0) return E_FAIL;
    LONG lanes = 1;
    // A folder row is divided into one lane for each member track. An empty folder, or one that
    // cannot be looked up, still counts as one lane, so the lane count does not reach zero.
    if (folder) {
        CSeq* seq = GetProject();
        CFolderTrack* f = nullptr;
        std::set<LONG> members;
        if (seq && seq->GetFolders() && seq->GetFolders()->GetFolderById(id, &f) == S_OK && f &&
            SUCCEEDED(f->GetTracks(&members)))
            lanes = std::max<LONG>(1, LONG(members.size()));
    } else {
        if (!GetRowTrack(r)) return E_FAIL;
        lanes = GetLaneCount(r);
    }
    const LONG top = GetRowTop(r), h = GetRowHeight(r);
    // A collapsed row still answers S_OK but leaves the lane and the half unwritten, so callers
    // set their variables before the call.
    if (h <= 0) return S_OK;
    const LONG l = YToLane(y, top, h, lanes);
    if (lane) *lane = l;
    if (lowerHalf) *lowerHalf = InLowerHalf(y, top, h, l, lanes) ? TRUE : FALSE;
    return S_OK;
}

CTrack* CClipsView::TrackAtY(LONG y) {
    LONG row = 0;
    if (YToRow(y, &row, nullptr, nullptr) != S_OK) return nullptr;
    return GetRowTrack(row);
}

void CClipsView::GetZoomBand(LONG row, int mode, POINT point, LONG* top, LONG* bottom) {
    LONG t = 0, b = 0;
    if (row >= 0 && row < GetRowCount()) ZoomBand(GetRowTop(row), GetRowHeight(row), mode, point.y, &t, &b);
    if (top) *top = t;
    if (bottom) *bottom = b;
}

// ---- Repainting for the tools and the selection ----

LONG CClipsView::RowOfTrack(CTrack* track) {
    // Without this test a null track would match the first row for which GetRowTrack gives null.
    if (!track) return -1;
    const LONG n = GetRowCount();
    for (LONG i = 0; i < n; ++i)
        if (GetRowTrack(i) == track) return i;
    return -1;
}

// A clip of a track in a folder shows in the folder's row too, so the same horizontal span of that
// row is repainted at its full height. The rectangle's own area is skipped when it is empty, but
// its left and right still serve the folder row; OnTrack relies on this.
void CClipsView::InvalidateInRows(LONG row, RECT rc, BOOL erase) {
    if (!GetSafeHwnd() || row < 0) return;
    if (rc.right > rc.left && rc.bottom > rc.top) InvalidateRect(&rc, erase);
    BOOL folder = FALSE;
    const LONG id = RowIndexToTrackId(row, &folder);
    CSeq* seq = GetProject();
    LONG folderId = -1;
    if (id < 0 || folder || !seq || !seq->GetFolders() || seq->GetFolders()->FindFolderOfTrack(id, &folderId) != S_OK)
        return;
    const LONG folderRow = TrackIdToRowIndex(folderId, TRUE);
    if (folderRow < 0 || GetRowHeight(folderRow) <= 0) return;
    RECT f;
    GetRowRect(&f, folderRow, -1);
    f.left = rc.left;
    f.right = rc.right;
    if (f.right > f.left) InvalidateRect(&f, TRUE);
}

void CClipsView::InvalidateClip(CStream* clip) {
    const LONG row = clip ? RowOfTrack(clip->GetTrack()) : -1;
    if (row < 0) return;
    RECT rc;
    if (!GetClipRect(row, clip, &rc)) return;
    // The outline is drawn one pixel outside the band.
    rc.top -= 1;
    rc.bottom += 1;
    // The shadow falls past the outline to the right and below, so the area grows there only;
    // otherwise a moved clip would leave its shadow behind.
    if (m_settings.showClipShadow) {
        rc.right += 2;
        rc.bottom += 1;
    }
    InvalidateInRows(row, rc, TRUE);
}

// ForEachTrack calls back into OnTrack, which does the invalidating. This has to run before the
// selection is cleared, because OnTrack takes the area from the selection's From and Thru.
void CClipsView::RepaintSelectedTracks() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr) sel->ForEachTrack(this);
}

// Repaints one track's part of the selected range, held to the pane: a start left of the origin
// counts as 0 and the end stops at the client's right edge. The 3 pixels on each side cover what
// is drawn on the range's edges. A range wholly left of the view ends up with right not past left
// and is skipped. The return value is 0 on every path.
int CClipsView::OnTrack(CTrkEvtSelection* selection, CTrack* track) {
    const LONG row = selection ? RowOfTrack(track) : -1;
    if (row < 0) return 0;
    RECT rc;
    GetRowRect(&rc, row, -1);
    RECT client;
    GetClientRect(&client);
    const LONGLONG from = std::max<LONGLONG>(selection->GetFrom() - m_tOrigin, 0);
    const LONGLONG thru = selection->GetThru() - m_tOrigin;
    rc.left = ViewTimeToX(from) - 3;
    rc.right = std::min(ViewTimeToX(thru), client.right) + 3;
    if (m_settings.showClipShadow) {
        rc.right += 2;
        rc.bottom += 1;
    }
    if (rc.right <= rc.left) return 0;
    if (GetSafeHwnd()) InvalidateRect(&rc, FALSE);
    // The track's own row is invalidated already, so the rectangle passed has no height and only
    // the folder row's span is added.
    InvalidateInRows(row, RECT{rc.left, 0, rc.right, 0}, TRUE);
    return 0;
}

// ---- Drop target ----

namespace {
// A plug-in record may be dropped only when its word at 192 and its flags at 200 are both clear.
BOOL PluginRecordDroppable(COleDataObject* data, CLIPFORMAT format) {
    HGLOBAL block = data->GetGlobalData(format);
    if (!block) return FALSE;
    BOOL ok = FALSE;
    // 204 is the end of the four bytes at 200, so both reads stay inside the block. They are
    // copied out because the offsets carry no promise of alignment.
    if (GlobalSize(block) >= 204) {
        if (const auto* p = static_cast<const BYTE*>(GlobalLock(block))) {
            DWORD word = 0, flags = 0;
            std::memcpy(&word, p + 192, sizeof word);
            std::memcpy(&flags, p + 200, sizeof flags);
            ok = word == 0 && flags == 0;
            GlobalUnlock(block);
        }
    }
    // The block GetGlobalData hands over belongs to the caller, so it is freed on the refused path
    // as well.
    GlobalFree(block);
    return ok;
}
}  // namespace

// The Standard MIDI File a drag carries: as data of that format, or as the one file of a file
// list whose name ends in .mid or .midi (read only when read is set). Data the drag offers but
// cannot hand over leaves *failure with the reason (S_OK otherwise).
static BOOL DroppedMidiFile(COleDataObject* data, std::vector<BYTE>* bytes, BOOL read, HRESULT* failure = nullptr) {
    // FALSE means the drag carries no MIDI file. TRUE with empty bytes means it does but nothing
    // could be read, and DropMidiFile turns that into a message. With read off, TRUE comes back as
    // soon as the kind is known, so entering the pane does not load the data.
    bytes->clear();
    if (failure) *failure = S_OK;
    if (!data) return FALSE;
    const CLIPFORMAT smf = CLIPFORMAT(RegisterClipboardFormatW(u"Standard MIDI File"));
    if (data->IsDataAvailable(smf)) {
        if (!read) return TRUE;
        HGLOBAL block = data->GetGlobalData(smf);
        if (!block) {
            // Refused on its way here (too large, cut short): the user is told why.
            FORMATETC f = {smf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            // GetGlobalData gives no reason for a failure, so the source is asked again directly
            // for its HRESULT. Should this second request succeed, its medium is released and the
            // drop is still reported as E_FAIL.
            STGMEDIUM m = {};
            IDataObject* object = data->GetIDataObject(FALSE);
            HRESULT hr = object ? object->GetData(&f, &m) : E_FAIL;
            if (SUCCEEDED(hr)) {
                ReleaseStgMedium(&m);
                hr = E_FAIL;
            }
            if (failure) *failure = hr;
            return TRUE;
        }
        if (const auto* at = static_cast<const BYTE*>(GlobalLock(block))) {
            bytes->assign(at, at + GlobalSize(block));
            GlobalUnlock(block);
        }
        GlobalFree(block);
        return TRUE;
    }
    if (!data->IsDataAvailable(CF_HDROP)) return FALSE;
    HGLOBAL block = data->GetGlobalData(CF_HDROP);
    std::vector<std::u16string> paths;
    const bool listed = block && ReadDropFiles(block, &paths);
    if (block) GlobalFree(block);
    if (!listed || paths.size() != 1) return FALSE;
    std::u16string lower = paths[0];
    // Only the letters A to Z are folded, which is enough for the endings tested: SONG.MID and
    // song.mid both pass.
    for (char16_t& c : lower) c = c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    auto endsWith = [&](const std::u16string& tail) {
        return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (!endsWith(u".mid") && !endsWith(u".midi")) return FALSE;
    if (!read) return TRUE;
    CFile file;
    if (!file.Open(paths[0].c_str(), CFile::modeRead)) return TRUE;  // read as nothing: refused with a message
    const ULONGLONG length = file.GetLength();
    // An empty file, or one of 0x10000000 bytes (256 MB) or more, leaves the bytes empty, and so
    // does a short read. The bound also keeps the length inside the UINT that Read takes.
    if (length > 0 && length < 0x10000000) {
        bytes->resize(size_t(length));
        if (file.Read(bytes->data(), UINT(length)) != length) bytes->clear();
    }
    file.Close();
    return TRUE;
}

DROPEFFECT CClipsDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
    m_inProgress = FALSE;
    m_plugin = FALSE;
    if (!data) return DROPEFFECT_NONE;
    m_midiFile = FALSE;
    m_clipSource = CClipsView::FindDragSourceView(data);
    // The clip pane's own drag is looked for first, because StartClipDrag offers its clips as a
    // Standard MIDI File too; asked the other way round, a drag between clip panes would be taken
    // for a file from outside.
    if (!m_clipSource) {
        std::vector<BYTE> bytes;
        m_midiFile = DroppedMidiFile(data, &bytes, FALSE);
        if (m_midiFile) {
            m_inProgress = TRUE;
            return OnDragOver(wnd, data, keyState, point);
        }
    }
    if (m_clipSource) {
        m_inProgress = TRUE;
        return OnDragOver(wnd, data, keyState, point);
    }
    const CLIPFORMAT plugin = CLIPFORMAT(RegisterClipboardFormatW(u"CF_PLUGIN"));
    BOOL known = FALSE;
    for (LPCWSTR name : {u"Standard MIDI File", u"CF_FENWIRTH_TALVO"})
        known = known || data->IsDataAvailable(CLIPFORMAT(RegisterClipboardFormatW(name)));
    m_plugin = data->IsDataAvailable(plugin);
    if (!known && !m_plugin) return DROPEFFECT_NONE;
    m_inProgress = m_plugin ? PluginRecordDroppable(data, plugin) : TRUE;
    return OnDragOver(wnd, data, keyState, point);
}

// Holding Shift stops the side scrolling: inside the inset the answer is then DROPEFFECT_NONE, and
// OnDragOver scrolls on DROPEFFECT_SCROLL alone.
DROPEFFECT CClipsDropTarget::OnDragScroll(DWORD keyState, CPoint point) {
    if (!(keyState & MK_SHIFT)) return DROPEFFECT_SCROLL;
    RECT client;
    m_view.GetClientRect(&client);
    const LONG inset = m_view.GetSettings().dragScrollInset;
    if (point.x < client.left + inset || point.x >= client.right - inset) return DROPEFFECT_NONE;
    return DROPEFFECT_SCROLL;
}

DROPEFFECT CClipsDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD keyState, CPoint point) {
    // Any drag near a side scrolls the pane a line toward it, as the framework's drag scrolling does.
    RECT client;
    m_view.GetClientRect(&client);
    const LONG inset = m_view.GetSettings().dragScrollInset;
    // With an inset of 10 in a pane 200 wide, x from 0 to 9 scrolls left and from 190 to 199
    // scrolls right.
    const BOOL left = point.x >= client.left && point.x < client.left + inset;
    const BOOL right = point.x < client.right && point.x >= client.right - inset;
    if ((left || right) && OnDragScroll(keyState, point) == DROPEFFECT_SCROLL)
    {
        // The whole column scrolls, the ruler with the pane.
        const UINT code = MAKEWORD(left ? SB_LINELEFT : SB_LINERIGHT, 0xFF);
        if (auto* splitter = dynamic_cast<CSplitterWnd*>(m_view.GetParent()))
            splitter->DoScroll(&m_view, code, TRUE);
        else
            m_view.OnScroll(code, 0, TRUE);
    }
    // Asked after the scrolling above, so the landing time and the drag image follow the pane's
    // position as it now is.
    if (m_inProgress && m_clipSource) return m_view.ClipDragEffect(m_clipSource, keyState, point);
    if (m_inProgress && m_midiFile) return DROPEFFECT_COPY;
    return DROPEFFECT_NONE;
}

BOOL CClipsDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) {
    if (m_inProgress && m_midiFile) {
        m_inProgress = FALSE;
        m_midiFile = FALSE;
        std::vector<BYTE> bytes;
        HRESULT failure = S_OK;
        // Empty bytes and the failure code are passed on, since DropMidiFile is what tells the
        // user why nothing was dropped.
        return DroppedMidiFile(data, &bytes, TRUE, &failure) && m_view.DropMidiFile(bytes, point, failure);
    }
    // The drag's state is taken out and cleared before the drop runs, so nothing of it is left for
    // the next drag, whatever DropClips answers.
    CClipsView* source = m_inProgress ? m_clipSource : nullptr;
    m_inProgress = FALSE;
    m_plugin = FALSE;
    m_clipSource = nullptr;
    // The key state as the drop finds it: Shift keeps the clips' times.
    const DWORD keys = GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0;
    return source ? m_view.DropClips(source, effect, keys, point) : FALSE;
}

void CClipsDropTarget::OnDragLeave(CWnd*) {
    m_midiFile = FALSE;
    m_inProgress = FALSE;
    m_plugin = FALSE;
    m_clipSource = nullptr;
}
