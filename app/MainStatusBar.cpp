/*
 * Polls the program through m_site and shows the answers in the main window's status bar panes.
 * The idle update compares fresh values with those last shown and touches a pane when they differ,
 * so it can run as often as the frame likes. Dropouts follow a separate path: CheckDropouts moves
 * a pair of counters, and the indicator is lit while the two differ, until a reset makes them
 * equal. The load meters are drawn into a cached bitmap that is rebuilt when a load or the pane's
 * rectangle changes. Wait mode is one flag for the whole program, and while it is set
 * PollWaitCancel pumps messages and looks for a cancel key.
 */
#include "app/MainStatusBar.h"

#include <algorithm>
#include <atomic>

#include "app/AllTracksStates.h"
#include "app/AppRegKey.h"
#include "app/DropoutDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "model/AutomationReparent.h"
#include "model/Seq.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/DiskSpace.h"
#include "platform/win/Time.h"
#include "ui/framework/BaseApp.h"

IMPLEMENT_DYNAMIC(CMainStatusBar, CStatusBar)

namespace {

// Held outside the class because the static IsWaitMode answers without a bar. It is a flag and not
// a count: a second begin does nothing, and one end closes the mode.
std::atomic<bool> g_waitMode{false};

constexpr const WCHAR* kDropoutKey = u"Audio Dropout";
constexpr const WCHAR* kShowDropoutValue = u"Show Dropout Dialog";

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);
// The engine's panes: running without dropouts, dropouts while playing and after, and the grounds
// of the mute, solo and arm panes while any is on.
constexpr COLORREF kRunningInk = RGB(0, 128, 0), kDropoutGround = RGB(255, 0, 0), kDropoutInk = RGB(128, 0, 0);
constexpr COLORREF kMuteGround = RGB(255, 255, 0), kSoloGround = RGB(0, 255, 0), kArmGround = RGB(255, 0, 0);
// The load meters' zones (safe, high, over), lit and unlit.
constexpr MeterColumn kMeterSafe{RGB(80, 240, 90), RGB(96, 123, 96)};
// The lit colours of the three zones must stay different, since DrawMeters finds the end of a zone
// by comparing them.
constexpr MeterColumn kMeterHigh{RGB(255, 102, 102), RGB(120, 102, 101)};
constexpr MeterColumn kMeterOver{RGB(255, 32, 64), RGB(128, 0, 0)};

CString LoadText(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// Gives a font the caller must not delete: the shared small font or, while that has no handle, a
// stock font.
HFONT SmallFont() {
    HFONT font = reinterpret_cast<HFONT>(g_fontSmall.GetSafeHandle());
    return font ? font : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Pane 7's last text, kept for the program: a second bar shows the same.
struct DiskShown {
    // The starting values match no real reading: a folder's letter is not 0, and a byte count
    // shifted right by 20 cannot have all bits set. The first successful check therefore writes
    // the pane.
    WCHAR letter = 0;
    ULONGLONG megabytes = ~0ull;
    ULONGLONG percent = ~0ull;
} g_diskShown;

}  // namespace

// Writes a rate in Hz as kilohertz with at most two decimals, cut and not rounded, and without
// trailing zeros. 44100 gives "44.1", 192000 gives "192", 22050 gives "22.05" and 11025 gives
// "11.02".
CString SampleRateText(LONG rate) {
    CString text;
    text.Format(u"%d", static_cast<int>(rate / 1000));
    LONG rest = rate % 1000;
    if (rest <= 0) return text;
    text += u".";
    // Ends early once nothing is left, which drops trailing zeros; a zero between digits is still
    // written, as in 22.05, where rest is 50 and the hundreds digit is 0.
    for (LONG digit = 100; digit >= 10 && rest > 0; digit /= 10) {
        text += static_cast<WCHAR>(u'0' + rest / digit);
        rest %= digit;
    }
    return text;
}

// The limits are cut to whole columns. In a meter 45 columns wide they fall at 31 and 40, so
// columns 0 to 30 are safe, 31 to 39 high and 40 to 44 over.
MeterColumn MeterZoneColours(int column, int width) {
    if (column < static_cast<int>(0.7 * width)) return kMeterSafe;
    if (column < static_cast<int>(0.9 * width)) return kMeterHigh;
    return kMeterOver;
}

BEGIN_MESSAGE_MAP(CMainStatusBar, CStatusBar)
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CMainStatusBar::CMainStatusBar() {
    // Compared with 0, so any other stored number also leaves the dialog on.
    CAppRegKey key(kDropoutKey, FALSE);
    m_showDropoutDialog = key.ReadDWord(kShowDropoutValue, static_cast<DWORD>(-1)) != 0;
}

CMainStatusBar::~CMainStatusBar() {
    // The cached meter bitmap belongs to the bar and stays between paints, so its last copy is
    // freed here.
    if (m_meterBitmap) DeleteObject(m_meterBitmap);
}

// Creates the window, then the panes, then sizes them from measured text; the panes must exist
// before SetPaneInfo can address them. The site is kept as a plain pointer and used by every later
// update, so it has to stay alive as long as the bar is updated.
BOOL CMainStatusBar::CreateMainBar(CWnd* frame, IMainStatusSite* site, BOOL japanese) {
    m_site = site;
    if (!Create(frame, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, kBarId)) return FALSE;
    UINT ids[kMainStatusPanes] = {};
    ids[kPaneMeters] = kMeterPaneId;
    if (!SetIndicators(ids, kMainStatusPanes)) return FALSE;
    // Measured on the screen in the bar's font.
    HDC screen = ::GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
    SIZE solo = {0, 0}, meters = {0, 0};
    GetTextExtentPoint32W(screen, u"SOLO", 4, &solo);
    const CString meterText = u"[CPU:00% ][Disk:00% ]";
    GetTextExtentPoint32W(screen, meterText.GetString(), meterText.GetLength(), &meters);
    // The format pane holds its widest text: a pane sized in units of "SOLO" cut the rate's unit.
    int format = 0;
    // Tries each listed depth with each listed rate through the same resource format that
    // UpdateFormat uses, and keeps the greatest width. A longer rate text added elsewhere needs
    // its rate in this list to be sure of fitting.
    for (int depth : {16, 24, 32})
        for (LONG rate : {44100, 88200, 176400, 192000}) {
            CString text;
            text.Format(LoadText(17587).GetString(), depth, SampleRateText(rate).GetString());
            SIZE size = {0, 0};
            GetTextExtentPoint32W(screen, text.GetString(), text.GetLength(), &size);
            format = std::max<int>(format, size.cx);
        }
    // The bar's font must be out of the screen's context before that context is given back.
    SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
    // The unit is half the width of "SOLO". If that word measures 30 pixels, w is 15: the mute,
    // solo and arm panes get 30 each, the dropout pane 60 and the disk pane 17 * 15 / 2 = 127.
    const int w = solo.cx / 2;
    m_unit = w;
    SetPaneInfo(kPaneMessage, 0, SBPS_STRETCH | SBPS_NOBORDERS, 0);
    SetPaneInfo(kPaneTrackView, 0, SBPS_NORMAL, (japanese ? 14 * w : 18 * w) / 2);
    SetPaneInfo(kPaneDropout, 0, SBPS_OWNERDRAW, 4 * w);
    SetPaneInfo(kPaneMute, 0, SBPS_OWNERDRAW, 2 * w);
    SetPaneInfo(kPaneSolo, 0, SBPS_OWNERDRAW, 2 * w);
    SetPaneInfo(kPaneArm, 0, SBPS_OWNERDRAW, 2 * w);
    SetPaneInfo(kPaneFormat, 0, SBPS_NORMAL, std::max(9 * w / 2, format + w / 2));
    SetPaneInfo(kPaneDisk, 0, SBPS_NORMAL, 17 * w / 2);
    SetPaneInfo(kPaneMeters, kMeterPaneId, SBPS_OWNERDRAW, meters.cx);
    return TRUE;
}

// Marks the pane without erasing its background, as the drawing covers the whole rectangle itself;
// the paint comes later unless UpdateWindow follows.
void CMainStatusBar::RepaintPane(int pane) {
    if (!m_hWnd) return;
    RECT rc;
    GetItemRect(pane, &rc);
    InvalidateRect(&rc, FALSE);
}

// ---- Idle update ---------------------------------------------------------------------------------

void CMainStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    // No site is set before CreateMainBar, and the three updates use it without a test of their
    // own.
    if (m_site) {
        UpdateDiskSpace();
        UpdateTrackStates();
        UpdateFormat();
    }
    CStatusBar::OnUpdateCmdUI(target, disableIfNoHandler);
    // The meter pane is always on; it repaints whenever it has room.
    RECT rc;
    GetItemRect(kPaneMeters, &rc);
    if (rc.right - rc.left > 2 && rc.bottom - rc.top > 2) RedrawMeters();
}

void CMainStatusBar::UpdateDiskSpace() {
    const DWORD now = ::GetTickCount();
    const DWORD period = m_site->IsTransportRecording() ? 1000 : 2000;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 5 it gives
    // 21. The first check needs m_diskChecked, because a last time of 0 says nothing about whether
    // a check was made.
    if (m_diskChecked && now - m_lastDiskCheck < period) return;
    m_diskChecked = TRUE;
    // Stamped before the query, so a folder that is empty or cannot be read is tried again after
    // the full period and not at every idle call. The pane keeps its old text meanwhile.
    m_lastDiskCheck = now;
    const CString folder = m_site->GetAudioFolder(m_site->GetActiveProjectDoc());
    ULARGE_INTEGER avail = {}, total = {};
    if (folder.IsEmpty() || !GetDiskFreeSpaceExW(folder.GetString(), &avail, &total, nullptr) || total.QuadPart == 0)
        return;
    const ULONGLONG megabytes = avail.QuadPart >> 20;
    const ULONGLONG percent = avail.QuadPart * 100 / total.QuadPart;
    WCHAR letter = folder[0];
    if (letter >= u'a' && letter <= u'z') letter = static_cast<WCHAR>(letter - u'a' + u'A');
    // The remembered values are shared by all bars, so equal values do not prove that this bar
    // shows them. The test for text lets a new bar with an empty pane fill it.
    if (letter == g_diskShown.letter && megabytes == g_diskShown.megabytes && percent == g_diskShown.percent &&
        GetPaneText(kPaneDisk).GetLength() > 0)
        return;
    g_diskShown = {letter, megabytes, percent};
    CString text;
    // The format comes from a resource: its placeholders must take a character and two unsigned
    // numbers, in this order.
    text.Format(LoadText(16582).GetString(), letter, static_cast<unsigned>(megabytes), static_cast<unsigned>(percent));
    SetPaneText(kPaneDisk, text.GetString());
}

void CMainStatusBar::UpdateTrackStates() {
    CFenwirthDoc* doc = m_site->GetActiveProjectDoc();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project) {
        // Clears the panes once when the project goes away. With m_lastDoc null, later idle calls
        // skip the repaint, and the stamp of -1 goes with no document seen.
        if (m_lastDoc) {
            m_mute = m_solo = FALSE;
            m_arm = 0;
            Invalidate(FALSE);
            m_docStamp = -1;
            m_lastDoc = nullptr;
        }
        return;
    }
    // The counts are read every time too: not every change of a track marks the document.
    static constexpr ConnectionPair mutePairs[] = {{&CATID_Bus, &PARAM_TYPE_MUTE}, {&CATID_HwOutput, &PARAM_TYPE_MUTE}};
    const LONG stamp = doc->GetModificationCount();
    const BOOL mute = CountTracks(project, TrackState::Mute) > 0;
    const BOOL solo = CountTracks(project, TrackState::Solo) > 0;
    const int arm = CountTracks(project, TrackState::Arm) > 0 ? 1 : 0;
    // Here mute covers tracks alone, while m_mute also covers buses and hardware outputs. If just
    // a bus is muted, the two differ and the full check runs at every call, so its unmuting is
    // seen without a new stamp. The arm comparison treats m_arm 0 and 2 alike, as both mean that
    // no track is armed.
    if (doc == m_lastDoc && stamp == m_docStamp && mute == m_mute && solo == m_solo && (arm == 1) == (m_arm == 1))
        return;
    const BOOL newMute = mute || AnyConnectionGroupSet(doc, mutePairs, 2);
    // 1 means an armed track, 2 automation recording with no track armed, 0 neither. An armed
    // track wins, and DrawIndicator picks a different text for each.
    const int newArm = arm ? 1 : doc->IsAutomationRecordEnabled() ? 2 : 0;
    BOOL changed = FALSE;
    if (newMute != m_mute) {
        m_mute = newMute;
        RepaintPane(kPaneMute);
        changed = TRUE;
    }
    if (solo != m_solo) {
        m_solo = solo;
        RepaintPane(kPaneSolo);
        changed = TRUE;
    }
    if (newArm != m_arm) {
        m_arm = newArm;
        RepaintPane(kPaneArm);
        changed = TRUE;
    }
    // Paints the changed panes now instead of waiting for the queue to run empty.
    if (changed && m_hWnd) UpdateWindow();
    m_lastDoc = doc;
    m_docStamp = stamp;
}

void CMainStatusBar::UpdateFormat() {
    const LONG depth = m_site->GetEngineBitDepth();
    const LONG rate = m_site->GetSampleRate(m_site->GetActiveProjectDoc());
    // The text is built again after a change of depth or rate, so idle calls with the same values
    // do not load the resource or touch the pane.
    if (depth == m_bitDepth && rate == m_sampleRate) return;
    m_bitDepth = depth;
    m_sampleRate = rate;
    CString text;
    text.Format(LoadText(17587).GetString(), static_cast<int>(depth), SampleRateText(rate).GetString());
    SetPaneText(kPaneFormat, text.GetString());
}

// ---- Dropouts ------------------------------------------------------------------------------------

void CMainStatusBar::CheckDropouts() {
    LONG count = 0;
    if (!m_site) return;
    const BOOL playing = m_site->IsTransportPlaying();
    // With the transport stopped the mark is cleared at every call, so the limit of one notice
    // applies to dropouts during playback alone.
    if (!playing) m_noticedThisPass = FALSE;
    if (!m_site->GetEngineDropouts(&count) || count == m_curDropouts) return;
    // The old count becomes the reference, so the two now differ and the indicator lights. A count
    // that went down is taken as a change as well.
    m_prevDropouts = m_curDropouts;
    m_curDropouts = count;
    m_dropoutPlaying = playing;
    Invalidate(FALSE);
    if (!m_showDropoutDialog) return;
    // One notice a pass: an output that keeps dropping out while the song plays would bring it
    // back over and over; the indicator shows the later ones.
    if (playing && m_noticedThisPass) return;
    // Set before the dialog opens: its message loop may lead back here while the song still plays,
    // and the mark then stops a second notice.
    m_noticedThisPass = playing;
    CAppRegKey key(kDropoutKey, TRUE);
    // The stored choice is read again, so a dialog forced open by a shift click starts from what
    // the user last chose and not from the TRUE that ClickPane set.
    BOOL showAgain = key.ReadDWord(kShowDropoutValue, m_showDropoutDialog ? 1 : 0) != 0;
    const BOOL ok = m_site->RunDropoutDialog(&showAgain);
    m_showDropoutDialog = showAgain;
    key.WriteDWord(kShowDropoutValue, showAgain ? 1 : 0);
    // Reads the count anew, which also takes in dropouts that came while the dialog was open.
    ResetDropoutIndicator();
    if (ok) m_site->OpenHelpTopic(kDropoutHelpTopic);
}

void CMainStatusBar::StartOfPass() {
    m_noticedThisPass = FALSE;
    ResetDropoutIndicator();
}

// Takes the engine's present count as both values, which puts the indicator out. If the engine
// gives no count, the two keep their difference, and a lit indicator changes to its look for
// dropouts after playing.
void CMainStatusBar::ResetDropoutIndicator() {
    LONG count = 0;
    if (m_site && m_site->GetEngineDropouts(&count)) m_prevDropouts = m_curDropouts = count;
    m_dropoutPlaying = FALSE;
    if (m_hWnd) Invalidate(FALSE);
}

// ---- Clicks --------------------------------------------------------------------------------------

void CMainStatusBar::OnLButtonUp(UINT flags, CPoint point) {
    // Only the neighbouring panes from dropout to arm react. The right and bottom edges are left
    // out, so a point on a shared border belongs to one pane.
    for (int pane = kPaneDropout; pane <= kPaneArm; ++pane) {
        RECT rc;
        GetItemRect(pane, &rc);
        if (point.x >= rc.left && point.x < rc.right && point.y >= rc.top && point.y < rc.bottom) {
            ClickPane(pane, (flags & MK_SHIFT) ? TRUE : FALSE);
            return;
        }
    }
}

void CMainStatusBar::ClickPane(int pane, BOOL shift) {
    if (!m_site) return;
    if (pane == kPaneDropout) {
        if (!shift) {
            ResetDropoutIndicator();
        } else if (m_curDropouts != m_prevDropouts) {
            // Makes CheckDropouts see a change although the engine's count stands still. With 3
            // and 5 held, the current count drops to 4, the engine reports 5 again, and the pair
            // becomes 4 and 5. The two flags below must be set as well, or the call would return
            // before the dialog.
            --m_curDropouts;
            m_showDropoutDialog = TRUE;
            m_noticedThisPass = FALSE;
            CheckDropouts();
        }
        return;
    }
    CFenwirthDoc* doc = m_site->GetActiveProjectDoc();
    if (!doc || !doc->GetSeq()) return;
    if (pane == kPaneMute) ClearEveryTrack(doc, TrackState::Mute);
    else if (pane == kPaneSolo) ClearEveryTrack(doc, TrackState::Solo);
    else if (!m_site->IsTransportPlaying()) {
        // The begin and end calls are a pair around the edit: the site holds an object between
        // them that the second call releases, so no return may come in between.
        m_site->StopTransportForEdit(doc, TRUE);
        ClearEveryTrack(doc, TrackState::Arm);
        m_arm = 0;
        m_site->StopTransportForEdit(doc, FALSE);
    }
    Invalidate(FALSE);
}

// ---- Drawing -------------------------------------------------------------------------------------

void CMainStatusBar::DoPaint(CDC* dc) {
    CStatusBar::DoPaint(dc);
    // Panes 3 to 5 again in the small font, over what the base drew.
    for (int pane = kPaneMute; pane <= kPaneArm; ++pane) {
        RECT rc;
        GetItemRect(pane, &rc);
        rc = RECT{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
        // DrawIndicator leaves its font and colours selected, and the saved state keeps them from
        // whatever is painted next. The rectangle above is one pixel smaller on every side to
        // spare the pane's border.
        const int saved = SaveDC(dc->m_hDC);
        DrawIndicator(dc->m_hDC, rc, pane);
        RestoreDC(dc->m_hDC, saved);
    }
}

void CMainStatusBar::DrawItem(LPDRAWITEMSTRUCT dis) {
    const int pane = static_cast<int>(dis->itemID);
    if (pane == kPaneMeters) DrawMeters(dis->hDC, dis->rcItem);
    else DrawIndicator(dis->hDC, dis->rcItem, pane);
}

void CMainStatusBar::DrawIndicator(HDC dc, const RECT& rc, int pane) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    UINT text = 0;
    COLORREF ink = kBlack, back = face;
    switch (pane) {
    case kPaneDropout:
        // Equal counts mean no dropout since the last reset: the pane then shows the running text,
        // or stays blank with the engine stopped. Otherwise m_dropoutPlaying chooses between the
        // bright ground and plain dark ink.
        if (m_curDropouts == m_prevDropouts) {
            if (m_site && m_site->IsAudioEngineRunning()) {
                text = 18337;
                ink = kRunningInk;
            }
        } else if (m_dropoutPlaying) {
            text = 18249;
            ink = kWhite;
            back = kDropoutGround;
        } else {
            text = 18336;
            ink = kDropoutInk;
        }
        break;
    case kPaneMute:
        if (m_mute) text = 16200, back = kMuteGround;
        break;
    case kPaneSolo:
        if (m_solo) text = 18251, back = kSoloGround;
        break;
    case kPaneArm:
        if (m_arm) text = m_arm == 1 ? 18252 : 18319, back = kArmGround;
        break;
    default: return;
    }
    // No text means an idle pane, which must still be filled to wipe out what it showed before.
    if (!text) {
        HBRUSH brush = CreateSolidBrush(face);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        return;
    }
    const CString s = LoadText(text);
    SelectObject(dc, SmallFont());
    SetTextColor(dc, ink);
    SetBkColor(dc, back);
    SIZE size = {0, 0};
    GetTextExtentPoint32W(dc, s.GetString(), s.GetLength(), &size);
    const int y = rc.top + ((rc.bottom - rc.top) - size.cy) / 2;
    // ETO_OPAQUE fills the whole rectangle with the ground colour, so the text needs no separate
    // fill and does not flicker.
    ExtTextOutW(dc, rc.left + 2, y, ETO_OPAQUE | ETO_CLIPPED, &rc, s.GetString(), static_cast<UINT>(s.GetLength()),
                nullptr);
}

void CMainStatusBar::RedrawMeters() {
    if (!m_hWnd) return;
    RECT rc;
    GetItemRect(kPaneMeters, &rc);
    rc = RECT{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    if (rc.right <= rc.left || rc.bottom <= rc.top) return;
    // Draws straight to the window, outside a paint message; this stays cheap because DrawMeters
    // mostly copies its cached bitmap.
    HDC dc = ::GetDC(m_hWnd);
    DrawMeters(dc, rc);
    ::ReleaseDC(m_hWnd, dc);
}

void CMainStatusBar::DrawMeters(HDC dc, const RECT& rc) {
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    if (width <= 0 || height <= 0) return;
    const DWORD now = ::GetTickCount();
    // The new loads stay in locals until they have been compared with the members below. Storing
    // them at once would make every reading look unchanged and the bitmap would never be redrawn.
    float cpu = m_cpuLoad, disk = m_diskLoad;
    if (!m_metersFetched || now - m_lastMeterFetch >= 500) {
        m_metersFetched = TRUE;
        m_lastMeterFetch = now;
        cpu = m_site ? m_site->GetProcessorLoad() : 0.0f;
        disk = m_site ? m_site->GetDiskLoad() : 0.0f;
    }
    HDC mem = CreateCompatibleDC(dc);
    const bool same = m_meterBitmap && cpu == m_cpuLoad && disk == m_diskLoad && EqualRect(&rc, &m_meterRect);
    if (!same) {
        // Can be deleted here because the end of every drawing takes the bitmap out of its memory
        // context.
        if (m_meterBitmap) DeleteObject(m_meterBitmap);
        m_meterBitmap = CreateCompatibleBitmap(dc, width, height);
        m_meterRect = rc;
        m_cpuLoad = cpu;
        m_diskLoad = disk;
    }
    HGDIOBJ oldBitmap = SelectObject(mem, m_meterBitmap);
    if (!same) {
        RECT all = {0, 0, width, height};
        HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(mem, &all, face);
        DeleteObject(face);
        const int centre = width / 2;
        // Leaves a gap of two columns around the centre: a width of 100 gives 0 to 48 for the
        // processor and 51 to 99 for the disk.
        const RECT halves[2] = {{0, 0, centre - 1, height}, {centre + 1, 0, width, height}};
        const float values[2] = {cpu, disk};
        const UINT texts[2][2] = {{18245, 18246}, {18247, 18248}};
        SelectObject(mem, SmallFont());
        SetBkMode(mem, TRANSPARENT);
        SetTextColor(mem, kBlack);
        for (int m = 0; m < 2; ++m) {
            const RECT& r = halves[m];
            const int w = r.right - r.left;
            if (w <= 0) continue;
            const int lit = MeterLitColumns(values[m], w);
            // Each run of one colour as one fill.
            for (int x = 0; x < w;) {
                // A run ends where the zone changes or the lit part stops. With w 45 and lit 35
                // there are four fills: 0 to 30 lit safe, 31 to 34 lit high, 35 to 39 unlit high
                // and 40 to 44 unlit over.
                const MeterColumn c = MeterZoneColours(x, w);
                const bool on = x < lit;
                int end = x + 1;
                while (end < w && (end < lit) == on) {
                    const MeterColumn n = MeterZoneColours(end, w);
                    if (n.lit != c.lit) break;
                    ++end;
                }
                RECT run = {r.left + x, r.top, r.left + end, r.bottom};
                HBRUSH b = CreateSolidBrush(on ? c.lit : c.unlit);
                FillRect(mem, &run, b);
                DeleteObject(b);
                x = end;
            }
            CString text;
            // Below full load the percentage is cut to a whole number, so 0.426 shows 42; from 1.0
            // on a fixed text without a number takes its place.
            if (values[m] < 1.0f) text.Format(LoadText(texts[m][0]).GetString(), static_cast<int>(values[m] * 100));
            else text = LoadText(texts[m][1]);
            ExtTextOutW(mem, r.left + 2, r.top, ETO_CLIPPED, &r, text.GetString(), static_cast<UINT>(text.GetLength()),
                        nullptr);
        }
    }
    BitBlt(dc, rc.left, rc.top, width, height, mem, 0, 0, SRCCOPY);
    // The bitmap outlives this context, so it has to be deselected before the context goes; a
    // bitmap still selected could not be deleted later.
    SelectObject(mem, oldBitmap);
    DeleteDC(mem);
}

// ---- Wait mode -----------------------------------------------------------------------------------

BOOL CMainStatusBar::IsWaitMode() { return g_waitMode.load() ? TRUE : FALSE; }

void CMainStatusBar::BeginWaitMode() {
    if (g_waitMode.exchange(true)) return;
    SetPaneText(kPaneMessage, LoadText(17215).GetString());
    if (m_hWnd) {
        Invalidate(FALSE);
        // Paints the prompt at once, since the work that follows may not return to the message
        // loop.
        UpdateWindow();
    }
    if (CFrameWnd* frame = GetDockingFrame()) frame->BeginModalState();
    // After the frame is disabled, which takes the focus from its windows: the cancel keys come
    // here.
    SetFocus();
}

void CMainStatusBar::EndWaitMode() {
    if (!g_waitMode.exchange(false)) return;
    CFrameWnd* frame = GetDockingFrame();
    if (frame) {
        // Ends every nested modal state, not just the one begun here, and comes before SetFocus
        // because a disabled window cannot take the focus.
        frame->EndAllModalStates();
        frame->SetFocus();
    }
    if (m_hWnd) Invalidate(FALSE);
    SetPaneText(kPaneMessage, LoadText(16386).GetString());
}

// Puts the prompt back after another text has replaced it in the message pane; outside wait mode
// it does nothing.
void CMainStatusBar::ShowWaitPrompt() {
    if (g_waitMode.load()) SetPaneText(kPaneMessage, LoadText(17215).GetString());
}

// Meant to be called repeatedly during the work: it empties the thread's message queue and returns
// TRUE on Escape, Return or Space. Other messages are dispatched, so handlers run inside this
// call.
BOOL CMainStatusBar::PollWaitCancel() {
    if (!g_waitMode.load()) return FALSE;
    // The bar keeps the focus while it waits; a cancel key that reached another window of the
    // disabled frame counts too.
    HWND frame = m_hWnd ? ::GetAncestor(m_hWnd, GA_ROOT) : nullptr;
    if (m_hWnd && ::GetFocus() != m_hWnd) SetFocus();
    auto ours = [&](HWND hwnd) { return hwnd && (hwnd == m_hWnd || hwnd == frame || (frame && ::IsChild(frame, hwnd))); };
    MSG msg;
    // Looked at before removal, so a cancel key is recognised before it can be dispatched to a
    // window. Keys for windows outside the frame are passed on as usual.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && ours(msg.hwnd) &&
            (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN || msg.wParam == VK_SPACE)) {
            // Takes the key out, so that it neither cancels again at the next call nor acts on a
            // window afterwards. The rest of the queue waits for the next call.
            PeekMessageW(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE);
            return TRUE;
        }
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        if (msg.message == WM_QUIT) {
            // The quit message has been removed from the queue, so it is posted again for the
            // outer message loop to end on.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return FALSE;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return FALSE;
}
