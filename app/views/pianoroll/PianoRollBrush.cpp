// The piano roll window's pattern brush settings and the brush button's menu: the options, the
// recent patterns and one submenu per pattern group, filled when it opens.
#include <algorithm>

#include "app/AppOptions.h"
#include "app/CommandToolTip.h"
#include "app/FenwirthApp.h"
#include "app/SinglePropDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/pianoroll/DrumGridView.h"
#include "app/views/pianoroll/PatternBrushTool.h"
#include "app/views/pianoroll/PianoRollFrame.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "foundation/props/PropInt.h"
#include "model/Seq.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Dialog.h"
#include "platform/mfc/ToolBar.h"
#include "platform/user/Input.h"

namespace {

constexpr UINT kExtensionString = 18382, kNoPatternsString = 17534, kVelocityCaption = 18383,
               kVelocityPrompt = 18384, kVelocityHelp = 530, kPatternMenu = 862,
               kPlainNotesString = 18386;

// The result of LoadString is not needed: a missing string and an empty one both leave the text
// empty and bring in the fallback.
CString LoadText(UINT id, const char16_t* fallback) {
    CString text;
    text.LoadString(id);
    if (text.IsEmpty()) text = fallback;
    return text;
}

// "group [ name ] ", as the recent patterns and the brush's tip show a pattern.
CString PatternTitle(const CPattern& p) {
    CString text = p.GetGroupName();
    text += u" [ ";
    text += p.name;
    text += u" ] ";
    return text;
}

CString ItemText(CMenu* menu, int position) {
    // One element more than the count passed on, so the text stays terminated; longer item texts
    // come back cut.
    WCHAR buffer[1025] = {};
    menu->GetMenuString(static_cast<UINT>(position), buffer, 1024, MF_BYPOSITION);
    return CString(buffer);
}

// Null when there is no grid or when its current tool is not the pattern brush; callers then skip
// that grid.
CPatternBrushTool* NoteGridBrush(CPianoRollView* grid) {
    return grid ? dynamic_cast<CPatternBrushTool*>(grid->GetTool()) : nullptr;
}
CPatternBrushTool* DrumGridBrush(CDrumGridView* grid) {
    return grid ? dynamic_cast<CPatternBrushTool*>(grid->GetTool()) : nullptr;
}

}  // namespace

// Copies m_brush to the brushes that are the grids' current tools at this moment. Changing m_brush
// alone does not reach them, so the commands below call this after each change.
void CPianoRollViewFrame::ApplyBrushOptions() {
    if (CPatternBrushTool* brush = NoteGridBrush(GetPianoRollView()))
        brush->SetOptions(m_brush.plainNotes, m_brush.keepVelocity, m_brush.velocity, !m_brush.keepPitch);
    // In the drum rows a pattern is painted on the row under the pointer: a pattern's own pitches
    // would scatter it over drums the user did not point at.
    if (CPatternBrushTool* brush = DrumGridBrush(GetDrumGridView()))
        brush->SetOptions(m_brush.plainNotes, m_brush.keepVelocity, m_brush.velocity, TRUE);
}

// Hands over the address of the object m_currentPattern owns, or null when no pattern was chosen
// yet.
void CPianoRollViewFrame::GiveBrushPattern() {
    for (CPatternBrushTool* brush : {NoteGridBrush(GetPianoRollView()), DrumGridBrush(GetDrumGridView())})
        if (brush) brush->SetPattern(m_currentPattern.get());
}

// Comes before the library is asked for its groups, both when the menu is built and when a saved
// pattern is looked up.
void CPianoRollViewFrame::EnsurePatternsScanned() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    if (!app) return;
    PatternLibrary().EnsureScanned(app->GetUserPathCurrent(kPatternFolder), LoadText(kExtensionString, u".mid"));
}

void CPianoRollViewFrame::DestroyPatternMenus() {
    // The recent patterns' menu goes with the drop-down menu once it is one of its submenus.
    if (CMenu* top = m_patternMenu.GetSafeHmenu() ? m_patternMenu.GetSubMenu(0) : nullptr)
        for (int i = 0, n = top->GetMenuItemCount(); i < n; ++i)
            if (CMenu* sub = top->GetSubMenu(i); sub && sub->GetSafeHmenu() == m_recentMenu.GetSafeHmenu()) {
                // Destroying a menu destroys its submenus too. Without letting go of the handle
                // first, the recent menu would be destroyed a second time below. If
                // BuildPatternMenu never attached it, the loop finds no match and it is destroyed
                // on its own.
                m_recentMenu.Detach();
                break;
            }
    m_patternMenu.DestroyMenu();
    m_recentMenu.DestroyMenu();
}

void CPianoRollViewFrame::ShowPatternMenu(const RECT& button) {
    // The menus are not torn down after tracking but here, at the next opening. The id map is kept
    // as well, so a chosen id can still be resolved when its command arrives.
    DestroyPatternMenus();
    if (!m_recentMenu.CreatePopupMenu() || !m_patternMenu.LoadMenu(kPatternMenu)) return;
    CMenu* popup = m_patternMenu.GetSubMenu(0);
    if (!popup) return;
    BuildPatternMenu(popup);
    // Set before tracking starts, because OnPatternMenuPopup runs while the menu is up and ignores
    // pop-ups without this flag.
    m_patternMenuOpen = TRUE;
    popup->TrackPopupMenu(0, button.left, button.bottom, m_owner);
}

void CPianoRollViewFrame::BuildPatternMenu(CMenu* menu) {
    // Ids are valid for one opening only: the map and the counter restart together, so an id
    // always means an entry of the newest menu.
    m_patternMenuMap.clear();
    m_nextPatternId = kFirstPatternId;
    EnsurePatternsScanned();
    CPatternLibrary& library = PatternLibrary();
    // The placeholder marks where the groups go; it never shows.
    menu->DeleteMenu(kCmdPatternHolder, MF_BYCOMMAND);
    if (library.GetCount() == 0) {
        // Nothing follows the separator that would have led to the groups.
        if (const int n = menu->GetMenuItemCount(); n > 0 && menu->GetMenuItemID(n - 1) == 0)
            menu->DeleteMenu(static_cast<UINT>(n - 1), MF_BYPOSITION);
        // With no patterns in the library only plain notes remain. The old value is kept so that
        // the brushes are told only on a real change. This path leaves before the recent menu is
        // attached, so that one stays a separate menu.
        const BOOL was = m_brush.plainNotes;
        m_brush.plainNotes = TRUE;
        if (!was) ApplyBrushOptions();
        CheckPatternGroupItem(menu);
        return;
    }
    for (int g = 0; g < library.GetCount(); ++g) {
        CMenu sub;
        if (!sub.CreatePopupMenu()) continue;
        // The holder marks a submenu as not yet filled. FillPatternGroupMenu swaps it for the
        // patterns when the submenu opens, so a group's files need not be loaded just to show the
        // list of groups.
        sub.AppendMenu(MF_STRING, kCmdPatternHolder, u"HOLDER");
        // The drop-down menu owns the submenu from here on.
        const HMENU handle = sub.Detach();
        // If the append fails no menu owns the detached handle, so it has to be destroyed by hand.
        if (!menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(handle), library.GetAt(g)->GetName().GetString()))
            DestroyMenu(handle);
    }
    // The recent item becomes the entry of the recent patterns' submenu, keeping its text.
    CString recentText;
    // Read before ModifyMenu, which replaces the item's text along with its kind.
    menu->GetMenuString(kCmdRecentPatterns, recentText, MF_BYCOMMAND);
    // From here the drop-down menu owns the recent menu's handle, which is why DestroyPatternMenus
    // looks for it among the submenus.
    menu->ModifyMenu(kCmdRecentPatterns, MF_BYCOMMAND | MF_POPUP, reinterpret_cast<UINT_PTR>(m_recentMenu.GetSafeHmenu()),
                     recentText.GetString());
    for (int i = 0; i < m_brush.recent.GetCount(); ++i) {
        // The recent patterns take the first ids; group entries get the following ones in the
        // order their submenus are opened.
        const UINT id = m_nextPatternId++;
        const CPattern& p = m_brush.recent.GetAt(i);
        MenuPattern entry;
        entry.copy = p;
        // Holds a whole copy, not an index: PickPattern changes the recent list, and a position in
        // it could then mean another pattern.
        m_patternMenuMap[id] = entry;
        m_recentMenu.AppendMenu(MF_STRING, id, PatternTitle(p).GetString());
    }
    // Only now, since the group items it searches for had to be appended first.
    CheckPatternGroupItem(menu);
}

void CPianoRollViewFrame::CheckPatternGroupItem(CMenu* menu) {
    if (m_brush.plainNotes || !m_currentPattern || !menu) return;
    const CString group = m_currentPattern->GetGroupName();
    // Works on item texts without regard to case and checks the first match only.
    for (int i = 0, n = menu->GetMenuItemCount(); i < n; ++i)
        if (ItemText(menu, i).CompareNoCase(group) == 0) {
            menu->CheckMenuItem(static_cast<UINT>(i), MF_BYPOSITION | MF_CHECKED);
            return;
        }
}

// Returns 0 only when the submenu was filled just now and the group proved empty; the caller then
// adds the grey line. With nothing to do it returns 1.
int CPianoRollViewFrame::FillPatternGroupMenu(CMenu* menu, CStyle* group) {
    // Keeps a submenu from being filled twice. More than one item means it is filled. With exactly
    // one, deleting the holder fails if that item is a pattern or the grey line, so a group of one
    // pattern is not listed again on its second opening.
    if (!menu || !group || menu->GetMenuItemCount() > 1 || !menu->DeleteMenu(kCmdPatternHolder, MF_BYCOMMAND)) return 1;
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (seq) PatternLibrary().EnsureLoaded(group, seq->GetServices());
    for (int i = 0; i < group->GetCount(); ++i) {
        const CPattern* p = group->GetAt(i);
        const UINT id = m_nextPatternId++;
        menu->AppendMenu(MF_STRING, id, p->name.GetString());
        MenuPattern entry;
        entry.fromGroup = TRUE;
        entry.group = group->GetName();
        // Names and start are stored instead of a pointer, because PickPattern looks the pattern
        // up afresh. The start separates patterns that share a name.
        entry.name = p->name;
        entry.start = p->start;
        m_patternMenuMap[id] = entry;
        // File, name and start must all agree, so a pattern of the same name from another file
        // gets no check mark.
        if (!m_brush.plainNotes && m_currentPattern && m_currentPattern->file.CompareNoCase(p->file) == 0 &&
            m_currentPattern->name.CompareNoCase(p->name) == 0 && m_currentPattern->start == p->start)
            menu->CheckMenuItem(id, MF_BYCOMMAND | MF_CHECKED);
    }
    return menu->GetMenuItemCount();
}

void CPianoRollViewFrame::OnPatternMenuPopup(CMenu* popup, UINT index) {
    CMenu* top = m_patternMenuOpen ? m_patternMenu.GetSubMenu(0) : nullptr;
    // The drop-down itself also announces its opening; only its submenus are of interest here.
    if (!top || !popup || popup->GetSafeHmenu() == top->GetSafeHmenu()) return;
    if (static_cast<int>(index) >= top->GetMenuItemCount()) return;
    // Only a group's own submenu: the item at that place must open this very pop-up.
    CMenu* sub = top->GetSubMenu(static_cast<int>(index));
    if (!sub || sub->GetSafeHmenu() != popup->GetSafeHmenu()) return;
    // The lookup goes by the item's text, so a group's item must keep the name BuildPatternMenu
    // gave it. A text that names no group leaves the pop-up alone.
    CStyle* group = PatternLibrary().FindGroup(ItemText(top, static_cast<int>(index)));
    if (!group) return;
    // The grey line has id 0, outside the pattern ids, and cannot be chosen.
    if (FillPatternGroupMenu(popup, group) == 0)
        popup->AppendMenu(MF_STRING | MF_GRAYED, 0, LoadText(kNoPatternsString, u"(no patterns)").GetString());
}

// TRUE means the id was one of the menu's patterns, even if nothing could be picked; FALSE leaves
// the command to others.
BOOL CPianoRollViewFrame::PickPattern(UINT id) {
    if (id < kFirstPatternId || id >= m_nextPatternId) return FALSE;
    auto it = m_patternMenuMap.find(id);
    if (it == m_patternMenuMap.end()) return FALSE;
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CPattern picked;
    if (it->second.fromGroup) {
        // Resolved now: the group may have been emptied by newer loads since its menu opened.
        // A pattern gone from its group by then leaves the brush on plain notes, below.
        if (!seq) return TRUE;
        CStyle* group = PatternLibrary().FindGroup(it->second.group);
        if (group) PatternLibrary().EnsureLoaded(group, seq->GetServices());
        if (const CPattern* p = group ? group->FindPattern(it->second.name, it->second.start) : nullptr) picked = *p;
    } else {
        picked = it->second.copy;
    }
    // Loads the local copy, not the library's or the recent list's pattern.
    if (!picked.IsLoaded() && seq) picked.Load(seq->GetServices());
    if (!CPatternBrushTool::LaysNotes(&picked)) {
        // Its file, group or marker is gone: plain notes, the current pattern as it was.
        if (!m_brush.plainNotes) {
            m_brush.plainNotes = TRUE;
            ApplyBrushOptions();
        }
        return TRUE;
    }
    // Replaced only after the pattern proved usable. GiveBrushPattern passes this object's
    // address, so it has to run after the replacement, not before.
    m_currentPattern = std::make_unique<CPattern>(picked);
    // Built patterns and those without a name are not entered in the recent list.
    if (!m_currentPattern->built && !m_currentPattern->name.IsEmpty()) m_brush.recent.Use(*m_currentPattern);
    if (m_currentTool == CPianoRollView::kToolBrush) GiveBrushPattern();
    // Plain notes go off last, when an active brush already has its new pattern.
    if (m_brush.plainNotes) {
        m_brush.plainNotes = FALSE;
        ApplyBrushOptions();
    }
    return TRUE;
}

BOOL CPianoRollViewFrame::OnPatternCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    if (id < kFirstPatternId || id >= m_nextPatternId || !m_patternMenuMap.count(id)) return FALSE;
    // The ids are handed out at run time, and MFC greys a menu item for which it finds no handler,
    // so the update request is answered here.
    if (code == CN_UPDATE_COMMAND_UI) {
        if (auto* ui = static_cast<CCmdUI*>(extra)) ui->Enable(TRUE);
        return TRUE;
    }
    if (code != CN_COMMAND) return FALSE;
    // With info given, MFC only asks whether a handler exists; picking now would change the brush
    // without a command.
    if (info) return TRUE;
    return PickPattern(id);
}

BOOL CPianoRollViewFrame::OnToolbarDropDown(LPARAM lParam, LRESULT* result) {
    auto* nm = reinterpret_cast<NMTOOLBARW*>(lParam);
    // Other controls send notifications too, so both the code and the sending window are checked.
    if (!nm || nm->hdr.code != static_cast<UINT>(TBN_DROPDOWN) || nm->hdr.hwndFrom != m_toolbar.GetSafeHwnd()) return FALSE;
    const UINT id = static_cast<UINT>(nm->iItem);
    if (id != kCmdBrushTool && id != kCmdSnap && id != kCmdGridAtResolution) return FALSE;
    RECT r = nm->rcButton;
    // The button's rectangle is in the toolbar's client coordinates, while a pop-up menu is placed
    // in screen coordinates.
    POINT corner{r.left, r.bottom};
    ::ClientToScreen(m_toolbar.GetSafeHwnd(), &corner);
    if (id == kCmdSnap) {
        OnSnapButtonMenu(corner.x, corner.y);
        if (result) *result = 1;
        return TRUE;
    }
    if (id == kCmdGridAtResolution) {
        // Keeps OnPatternMenuPopup from acting while the resolution menu is open.
        m_patternMenuOpen = FALSE;
        CMenu menu;
        if (menu.LoadMenu(kResolutionMenu))
            if (CMenu* popup = menu.GetSubMenu(0)) popup->TrackPopupMenu(0, corner.x, corner.y, m_owner);
        if (result) *result = 0;
        return TRUE;
    }
    // ShowPatternMenu uses only left and bottom, so a rectangle without extent at the corner is
    // enough.
    RECT screen{corner.x, corner.y, corner.x, corner.y};
    ShowPatternMenu(screen);
    if (result) *result = 0;
    return TRUE;
}

BOOL CPianoRollViewFrame::GetToolTipText(LPARAM lParam, LRESULT* result) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    // The window is compared as well as the id, as another tool tip could carry the same number.
    if (!hdr || (hdr->code != TTN_NEEDTEXTW && hdr->code != TTN_NEEDTEXTA) || hdr->idFrom != kCmdBrushTool ||
        !hdr->hwndFrom || hdr->hwndFrom != m_toolbar.GetToolTipWindow())
        return FALSE;
    CString text = ToolTipOfCommandString(kCmdBrushTool);
    text += u": ";
    // Both tests are needed: m_currentPattern survives a switch to plain notes, and before the
    // first choice it is empty.
    if (!m_brush.plainNotes && m_currentPattern) text += PatternTitle(*m_currentPattern);
    else text += LoadText(kPlainNotesString, u"Plain Notes");
    SetTipRequestText(hdr, text);
    ::SetWindowPos(hdr->hwndFrom, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    if (result) *result = 0;
    return TRUE;
}

// ---- option commands ----

void CPianoRollViewFrame::OnBrushVelocity() {
    CPropInt value(m_brush.velocity, 0, 127);
    CSinglePropDlg dlg(&value, kVelocityCaption, kVelocityPrompt, kVelocityHelp, m_owner);
    if (dlg.DoModal() != IDOK) return;
    // ReadBrushSettings refuses a whole settings block whose velocity is outside 0 to 127, so no
    // other value may get into m_brush.
    m_brush.velocity = std::clamp<int32_t>(value.GetValue(), 0, 127);
    // Entering a velocity also turns off the pattern's own velocities, as the two exclude each
    // other. Cancelling the dialog changes neither.
    m_brush.keepVelocity = FALSE;
    ApplyBrushOptions();
}

void CPianoRollViewFrame::OnKeepVelocity() {
    m_brush.keepVelocity = !m_brush.keepVelocity;
    ApplyBrushOptions();
}

void CPianoRollViewFrame::OnKeepPitch() {
    m_brush.keepPitch = !m_brush.keepPitch;
    ApplyBrushOptions();
}

void CPianoRollViewFrame::OnPlainNotes() {
    m_brush.plainNotes = !m_brush.plainNotes;
    ApplyBrushOptions();
}

void CPianoRollViewFrame::OnUpdateBrushVelocity(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(!m_brush.keepVelocity);
}

void CPianoRollViewFrame::OnUpdateKeepVelocity(CCmdUI* ui) {
    // Keeping a pattern's velocity or pitch has no meaning for plain notes, so both items are grey
    // then but still show their setting.
    ui->Enable(!m_brush.plainNotes);
    ui->SetCheck(m_brush.keepVelocity != 0);
}

void CPianoRollViewFrame::OnUpdateKeepPitch(CCmdUI* ui) {
    ui->Enable(!m_brush.plainNotes);
    ui->SetCheck(m_brush.keepPitch != 0);
}

void CPianoRollViewFrame::OnUpdatePlainNotes(CCmdUI* ui) {
    // Enabled only while a pattern is in use, so from the menu the toggle can only switch plain
    // notes on; picking a pattern switches them off.
    ui->Enable(!m_brush.plainNotes && PatternLibrary().GetCount() > 0);
    ui->SetCheck(m_brush.plainNotes != 0);
}

// Finds the pattern named in m_brush and makes it the current one. It changes only m_brush and
// m_currentPattern; the brushes learn of it through ApplyBrushOptions and GiveBrushPattern, which
// the caller has to see to.
void CPianoRollViewFrame::LoadBrushPattern() {
    // A saved pattern the library no longer has, or one without notes, leaves plain notes: the
    // brush paints what the user sees rather than nothing.
    auto plain = [this] { m_brush.plainNotes = TRUE; };
    // Without a saved name a pattern already chosen stays in use.
    if (m_brush.groupName.IsEmpty() || m_brush.patternName.IsEmpty()) {
        if (!m_currentPattern) plain();
        return;
    }
    EnsurePatternsScanned();
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CStyle* group = PatternLibrary().FindGroup(m_brush.groupName);
    if (!group || !seq) return plain();
    // The group is loaded before the search, so that its patterns are there to be found.
    PatternLibrary().EnsureLoaded(group, seq->GetServices());
    // Of two patterns of one name, the one that starts where the saved one did.
    const CPattern* p = group->FindPattern(m_brush.patternName, m_brush.patternStart);
    // No pattern starts at the saved time, for instance because its marker was moved in the file:
    // the name alone then decides.
    if (!p && m_brush.patternStart >= 0) p = group->FindPattern(m_brush.patternName);
    if (!p) return plain();
    // The window works on its own copy, so later loads in the library do not pull the pattern away
    // from under the brush.
    CPattern copy(*p);
    if (!copy.IsLoaded()) copy.Load(seq->GetServices());
    if (!CPatternBrushTool::LaysNotes(&copy)) return plain();
    // Reached only when every check has passed; each earlier exit leaves the previous current
    // pattern in place.
    m_currentPattern = std::make_unique<CPattern>(std::move(copy));
}
