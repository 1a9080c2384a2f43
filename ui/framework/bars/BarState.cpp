/*
 * Records how a frame's control bars are arranged and puts them back: docked or floating, where,
 * and whether shown. Capture reads the live windows into m_entries, Save and Load carry those
 * entries to and from the application's profile, and Apply arranges the bars from them. Bars are
 * matched by control ID, so an ID has to be unique among the bars passed in and the same from one
 * session to the next. Load empties m_entries before it reads, so an Apply after a failed Load
 * moves no bar.
 */
#include "ui/framework/bars/BarState.h"

#include <algorithm>

#include "platform/mfc/DockBar.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "ui/framework/bars/OurDockBar.h"

namespace {

const UINT kDockBarIds[] = {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_RIGHT, AFX_IDW_DOCKBAR_BOTTOM};
// Default for a coordinate that is not in the profile. Zero or -1 would not do, as both are real
// positions when a monitor lies left of or above the primary one.
const int kUnset = 0x7FFFFFFF;

CString SummarySection(LPCWSTR profile) { return CString(profile); }

// For a profile named "View" the third bar goes to section "View-Bar2", while the count is kept in
// "View" itself.
CString BarSection(LPCWSTR profile, int n) {
    CString section;
    section.Format(u"%s-Bar%d", profile, n);
    return section;
}

bool IsDockBarId(UINT id) { return std::find(std::begin(kDockBarIds), std::end(kDockBarIds), id) != std::end(kDockBarIds); }

CControlBar* FindBar(const std::vector<CControlBar*>& bars, UINT id) {
    for (CControlBar* bar : bars)
        if (bar && bar->GetSafeHwnd() && UINT(bar->GetDlgCtrlID()) == id) return bar;
    return nullptr;
}

// For floating bars only: their dock bar sits in a small frame of its own. The dock bar of a
// docked bar has the main frame as its parent, and Apply would then show or hide that.
CWnd* FloatingWindowOf(CControlBar* bar) { return bar->m_pDockBar ? bar->m_pDockBar->GetParent() : nullptr; }

}  // namespace

void CBarState::Capture(CFrameWnd* frame, const std::vector<CControlBar*>& bars) {
    m_entries.clear();
    for (CControlBar* bar : bars) {
        if (!bar || !bar->GetSafeHwnd()) continue;
        Entry e;
        e.id = UINT(bar->GetDlgCtrlID());
        e.floating = bar->IsFloating();
        if (e.floating) {
            e.visible = bar->IsWindowVisible();
            if (CWnd* window = FloatingWindowOf(bar)) {
                RECT r;
                window->GetWindowRect(&r);
                e.floatPoint = POINT{r.left, r.top};
                e.visible = window->IsWindowVisible() && (bar->GetStyle() & WS_VISIBLE);
            }
        } else {
            // The bar's own style bit, because IsWindowVisible is also false when just a parent
            // window is hidden.
            e.visible = (bar->GetStyle() & WS_VISIBLE) != 0;
            CDockBar* dock = bar->m_pDockBar;
            const UINT id = dock ? UINT(dock->GetDlgCtrlID()) : 0;
            if (dock && IsDockBarId(id) && frame->GetDockBar(id) == dock) {
                e.dockBarId = id;
                // Empty slots end rows; a row counts once a bar stood in it.
                int index = 0, row = 0;
                bool rowUsed = false;
                for (int i = 0; i < dock->GetDockedCount(); ++i) {
                    CControlBar* docked = dock->GetDockedBar(i);
                    if (docked == bar) break;
                    if (docked) ++index;
                    // With the slots empty, A, B, empty, C, the leading empty slot adds no row,
                    // and the one after B does. A gets index 0 and row 0, B index 1 and row 0, C
                    // index 2 and row 1; the index runs on across rows.
                    if (!docked && rowUsed) ++row;
                    rowUsed = docked != nullptr;
                }
                e.index = index;
                e.row = row;
            }
            if (!e.dockBarId) continue;  // neither docked nor floating: nothing to put back
        }
        m_entries.push_back(e);
    }
}

void CBarState::Apply(CFrameWnd* frame, const std::vector<CControlBar*>& bars) const {
    std::vector<Entry> docked;
    for (const Entry& e : m_entries)
        if (!e.floating) docked.push_back(e);
    // Dock bar first, then row, then index, so bars of one row are docked one after another and a
    // change of row shows up between neighbours.
    std::stable_sort(docked.begin(), docked.end(), [](const Entry& a, const Entry& b) {
        if (a.dockBarId != b.dockBarId) return a.dockBarId < b.dockBarId;
        return a.row != b.row ? a.row < b.row : a.index < b.index;
    });
    // Taken out first and docked again in order, so that each dock bar holds them as saved.
    for (const Entry& e : docked)
        if (CControlBar* bar = FindBar(bars, e.id); bar && bar->m_pDockBar) bar->m_pDockBar->RemoveControlBar(bar);
    const Entry* previous = nullptr;
    for (const Entry& e : docked) {
        CControlBar* bar = FindBar(bars, e.id);
        if (!bar) continue;
        // Only a change of row counts, not its size: saved rows 0, 0, 2 give one break, before the
        // third bar. Bars that were not found do not become previous, so they cause no break.
        if (previous && previous->dockBarId == e.dockBarId && previous->row != e.row)
            if (auto* dock = dynamic_cast<COurDockBar*>(frame->GetDockBar(e.dockBarId))) dock->BreakRow();
        frame->DockControlBar(bar, e.dockBarId);
        previous = &e;
    }
    for (const Entry& e : m_entries) {
        CControlBar* bar = FindBar(bars, e.id);
        if (!bar) continue;
        // Floated before the window is looked up, since floating gives the bar the dock bar that
        // FloatingWindowOf reads.
        if (e.floating) frame->FloatControlBar(bar, CPoint(e.floatPoint.x, e.floatPoint.y));
        bar->ShowWindow(e.visible ? SW_SHOWNA : SW_HIDE);
        if (e.floating)
            if (CWnd* window = FloatingWindowOf(bar)) window->ShowWindow(e.visible ? SW_SHOWNA : SW_HIDE);
    }
    frame->RecalcLayout();
}

BOOL CBarState::Save(CWinApp& app, LPCWSTR profileName) const {
    const CString summary = SummarySection(profileName);
    // Sections of a longer earlier record would otherwise be read back as bars.
    const int old = int(app.GetProfileInt(summary, u"Count", 0));
    // A null key deletes the whole section.
    for (int n = 0; n < std::min(old, kMaxBars); ++n) app.WriteProfileString(BarSection(profileName, n), nullptr, nullptr);
    BOOL ok = TRUE;
    int n = 0;
    for (const Entry& e : m_entries) {
        const CString section = BarSection(profileName, n++);
        ok &= app.WriteProfileInt(section, u"Id", int(e.id));
        ok &= app.WriteProfileInt(section, u"Shown", e.visible ? 1 : 0);
        ok &= app.WriteProfileInt(section, u"Floating", e.floating ? 1 : 0);
        if (e.floating) {
            ok &= app.WriteProfileInt(section, u"Left", e.floatPoint.x);
            ok &= app.WriteProfileInt(section, u"Top", e.floatPoint.y);
        } else {
            ok &= app.WriteProfileInt(section, u"Dock", int(e.dockBarId));
            ok &= app.WriteProfileInt(section, u"Place", e.index);
            ok &= app.WriteProfileInt(section, u"Row", e.row);
        }
    }
    // The count last: a record cut short by a failed write reads as the earlier count's bars.
    ok &= app.WriteProfileInt(summary, u"Count", int(m_entries.size()));
    return ok;
}

BOOL CBarState::Load(CWinApp& app, LPCWSTR profileName) {
    m_entries.clear();
    // The default of -1 tells a missing record, which fails, from a saved record of no bars, which
    // loads as an empty arrangement.
    const int count = int(app.GetProfileInt(SummarySection(profileName), u"Count", -1));
    if (count < 0 || count > kMaxBars) return FALSE;
    std::vector<Entry> entries;
    for (int n = 0; n < count; ++n) {
        const CString section = BarSection(profileName, n);
        Entry e;
        const int id = int(app.GetProfileInt(section, u"Id", 0));
        // A bad ID rejects the whole record, and the entries read so far are dropped with the
        // local vector. A bad position or dock bar further down skips just that bar.
        if (id <= 0 || id > 0xFFFF) return FALSE;
        e.id = UINT(id);
        e.visible = app.GetProfileInt(section, u"Shown", 1) != 0;
        e.floating = app.GetProfileInt(section, u"Floating", 0) != 0;
        if (e.floating) {
            const int x = int(app.GetProfileInt(section, u"Left", kUnset)), y = int(app.GetProfileInt(section, u"Top", kUnset));
            if (x == kUnset || y == kUnset) continue;
            e.floatPoint = POINT{x, y};
        } else {
            e.dockBarId = app.GetProfileInt(section, u"Dock", 0);
            e.index = int(app.GetProfileInt(section, u"Place", 0));
            e.row = int(app.GetProfileInt(section, u"Row", 0));
            if (!IsDockBarId(e.dockBarId) || e.index < 0 || e.row < 0) continue;
        }
        entries.push_back(e);
    }
    m_entries = std::move(entries);
    return TRUE;
}
