/*
 * Keeps sorted lists of plug-in records and turns them into popups whose command ids are list
 * positions counted from the block's first id. Insert places the records, GroupNamesByPrefix then
 * gives neighbours with a common beginning one shared name, and BuildMenu turns runs of equal
 * names into nested popups. GetPlugInByCommand goes from id back to record by the same arithmetic,
 * so a menu holds good while the list keeps its order. Excluded records sit at the tail, where
 * BuildMenu stops short of them but a search by class still reaches them.
 */
#include "app/views/strips/PlugInMenus.h"

#include <algorithm>
#include <climits>
#include <cwctype>

#include "platform/mfc/Menu.h"

const GUID kPlugInKindFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kPlugInKindMfx = {0x8D7FDE01, 0x1B1B, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
const GUID kPlugInKindSynth = {0x5BBDF239, 0x3046, 0x4DAA, {0x8A, 0xDD, 0x3B, 0x93, 0x73, 0x54, 0x5B, 0x74}};
const GUID kPlugInKindReWire = {0xA56FBF5D, 0x144B, 0x4CD7, {0xA8, 0x66, 0x08, 0x85, 0x65, 0xF4, 0x85, 0x1A}};
const GUID kPlugInKindInventory = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// listedName takes the scanned name here, before GroupNamesByPrefix rewrites name and menuName.
CPlugIn::CPlugIn(const GUID& clsid_, const GUID& kind_, const CString& name_, const CString& menuName_,
                 const CString& description_, const CString& helpFile_, LONG helpTopic_)
    : clsid(clsid_), kind(kind_), name(name_), menuName(menuName_), description(description_), helpFile(helpFile_),
      helpTopic(helpTopic_), listedName(name_) {}

namespace {

CString MenuLoadedOr(UINT id, const char16_t* fallback) {
    CString t;
    if (!t.LoadString(id) || t.IsEmpty()) t = fallback;
    return t;
}

CString MenuItemText(CMenu* menu, int position) {
    CString text;
    menu->GetMenuString(UINT(position), text, MF_BYPOSITION);
    return text;
}

// The text as a user reads it: the access mark taken out, a doubled '&' shown as one.
CString WithoutAccessMark(const CString& text) {
    // "Audio &FX" reads "Audio FX" and "R&&B" reads "R&B"; a single '&' at the very end is kept.
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == u'&' && i + 1 < text.GetLength()) ++i;
        out += text[i];
    }
    return out;
}

// The title with the access letter of the item at its place: the menu that holds the kind's
// place chooses the letter that is free there, and a rebuilt popup keeps it.
CString TitleMarkedAs(const CString& title, const CString& placed) {
    // For the title "Audio FX" and a placed item "(Audio &FX)" the letter is F and the result
    // "Audio &FX". A doubled '&' in the placed text is skipped as a pair, since it marks no
    // letter.
    WCHAR letter = 0;
    for (int i = 0; i + 1 < placed.GetLength() && !letter; ++i)
        if (placed[i] == u'&') {
            if (placed[i + 1] != u'&') letter = placed[i + 1];
            ++i;
        }
    const CString plain = WithoutAccessMark(title);
    if (!letter) return title;
    // The same case is tried first, then either case. A title without the letter comes back as it
    // was given.
    int at = plain.Find(letter);
    for (int i = 0; i < plain.GetLength() && at < 0; ++i)
        if (std::towlower(wint_t(plain[i])) == std::towlower(wint_t(letter))) at = i;
    if (at < 0) return title;
    CString marked;
    for (int i = 0; i < plain.GetLength(); ++i) {
        if (i == at) marked += u'&';
        marked += plain[i];
        // A literal '&' is doubled again, or the menu would take it for a second access mark.
        if (plain[i] == u'&') marked += u'&';
    }
    return marked;
}

// The first item whose text, read without access marks, is the given one, or -1.
int MenuFindItem(CMenu* menu, const CString& text) {
    const CString wanted = WithoutAccessMark(text);
    for (int i = 0; i < menu->GetMenuItemCount(); ++i)
        if (WithoutAccessMark(MenuItemText(menu, i)) == wanted) return i;
    return -1;
}

// A separator after the plug-ins' place, unless one is there (built again) or nothing follows.
void SeparateAfter(CMenu* menu, int place) {
    const int after = place + 1;
    if (after >= menu->GetMenuItemCount()) return;
    if (menu->GetMenuState(UINT(after), MF_BYPOSITION) & MF_SEPARATOR) return;
    menu->InsertMenu(UINT(after), MF_BYPOSITION | MF_SEPARATOR);
}

bool MenuIsBlank(WCHAR c) { return std::iswspace(wint_t(c)) != 0; }
bool MenuIsWordChar(WCHAR c) { return std::iswalnum(wint_t(c)) != 0; }

}  // namespace

CString CPlugInManager::GetTitle() const { return MenuLoadedOr(m_block.title, m_block.titleText); }
CString CPlugInManager::GetPlaceholder() const { return MenuLoadedOr(m_block.placeholder, m_block.placeholderText); }

void CPlugInManager::GrayMenuPlaceholder(CMenu* menu) const {
    if (!menu) return;
    const int at = MenuFindItem(menu, GetPlaceholder());
    if (at < 0) return;
    const CString title = TitleMarkedAs(GetTitle(), MenuItemText(menu, at));
    menu->ModifyMenu(UINT(at), MF_BYPOSITION | MF_STRING | MF_GRAYED, m_block.grayed, title.GetString());
    if (at + 1 < menu->GetMenuItemCount()) menu->DeleteMenu(UINT(at + 1), MF_BYPOSITION);
}

// The popup is built apart and put over the title item at the end, so the item keeps its position.
// An item that reads as the stop text and comes before the title ends the search: its position is
// returned and nothing is built.
UINT CPlugInManager::BuildMenu(CMenu* menu, int mode, LPCWSTR stopText) const {
    if (!menu) return kNoPlugInMenu;
    const CString stop = WithoutAccessMark(stopText ? CString(stopText) : GetPlaceholder());
    CString title = GetTitle();
    // A placeholder still there is grayed into the title first: the popup goes at its place.
    if (!stopText) GrayMenuPlaceholder(menu);
    int place = -1;
    const CString plainTitle = WithoutAccessMark(title);
    for (int i = 0; i < menu->GetMenuItemCount() && place < 0; ++i) {
        const CString text = MenuItemText(menu, i), plain = WithoutAccessMark(text);
        if (plain == stop) return UINT(i);
        if (plain == plainTitle) place = i, title = TitleMarkedAs(title, text);
    }
    if (place < 0) return kNoPlugInMenu;
    // Nothing of the kind installed: the title stays, grayed.
    size_t n = m_list.size();
    while (n > 0 && m_list[n - 1]->excluded) --n;
    const bool processing = mode == kPlugInProcessingMode;
    auto listed = [&](const CPlugIn& r) { return processing ? r.processingListed : r.realTimeListed; };
    if (std::none_of(m_list.begin(), m_list.begin() + std::ptrdiff_t(n), [&](const auto& r) { return listed(*r); })) {
        menu->ModifyMenu(UINT(place), MF_BYPOSITION | MF_STRING | MF_GRAYED, m_block.grayed, title.GetString());
        SeparateAfter(menu, place);
        return UINT(place);
    }
    CMenu popup;
    if (!popup.CreatePopupMenu()) return UINT(place);
    // Single items go in at insertAt while groups are appended, so the single ones stay above the
    // groups. Records A, G, G, B give A, B, a separator, then the popup G.
    UINT insertAt = 0;
    bool open = false, made = false;
    CMenu group;
    for (size_t i = 0; i < n; ++i) {
        const CPlugIn& r = *m_list[i];
        // The id counts list positions, including records this mode does not list, because
        // GetPlugInByCommand indexes the list directly.
        const UINT id = m_block.first + UINT(i);
        if (id > m_block.last) break;
        const bool wasOpen = open;
        if (i + 1 < n && m_list[i + 1]->name == r.name) {
            if (!open) {
                group.CreatePopupMenu();
                open = made = true;
            }
        } else {
            open = false;
        }
        // The last record of a run has already cleared open but still belongs to the group, so the
        // group's handle decides where the item goes.
        const bool inGroup = group.GetSafeHmenu() != nullptr;
        if (listed(r)) {
            CString text = inGroup ? r.menuName : r.name;
            if (processing) text += u"...";
            if (inGroup)
                group.AppendMenu(MF_STRING, id, text.GetString());
            else
                popup.InsertMenu(insertAt++, MF_BYPOSITION | MF_STRING, id, text.GetString());
        }
        // Detach hands the popup to the menu and empties group, so the next run can create a new
        // one in it.
        if (wasOpen && !open && inGroup) popup.AppendMenu(MF_POPUP, UINT_PTR(group.Detach()), r.name.GetString());
    }
    if (insertAt > 0 && made) popup.InsertMenu(insertAt, MF_BYPOSITION | MF_SEPARATOR);
    menu->ModifyMenu(UINT(place), MF_BYPOSITION | MF_POPUP, UINT_PTR(popup.Detach()), title.GetString());
    SeparateAfter(menu, place);
    return UINT(place);
}

// The grayed title goes in first to give BuildMenu an item to replace. Passing the placeholder as
// stop text keeps BuildMenu from graying a placeholder elsewhere in the menu. When no record is
// listed, the grayed title remains.
BOOL CPlugInManager::AppendMenu(CMenu* menu, BOOL enabled) const {
    if (!menu) return FALSE;
    const CString title = GetTitle();
    if (!menu->AppendMenu(MF_STRING | MF_GRAYED, m_block.grayed, title.GetString())) return FALSE;
    const UINT at = BuildMenu(menu, kPlugInRealTimeMode, title == GetPlaceholder() ? nullptr : GetPlaceholder().GetString());
    if (at == kNoPlugInMenu) return FALSE;
    if (!enabled) menu->EnableMenuItem(at, MF_BYPOSITION | MF_GRAYED);
    return TRUE;
}

BOOL CPlugInManager::IsPlugInCommand(UINT id) const {
    // Excluded records past the block must not claim the next manager's ids.
    return id >= m_block.first && id <= m_block.last && id - m_block.first < m_list.size();
}

CPlugIn* CPlugInManager::GetPlugInByCommand(UINT id) const {
    return IsPlugInCommand(id) ? m_list[id - m_block.first].get() : nullptr;
}

CPlugIn* CPlugInManager::FindPlugIn(const GUID& clsid) const {
    for (const auto& r : m_list)
        if (IsEqualGUID(r->clsid, clsid)) return r.get();
    return nullptr;
}

// The record moves to the place just before those already excluded, and the ones it passes move
// up. Marking B in A, B, C gives A, C, B, so C's command drops from first + 2 to first + 1 and a
// menu built earlier no longer matches.
void CPlugInManager::MarkExcluded(const GUID& clsid) {
    size_t n = m_list.size();
    while (n > 0 && m_list[n - 1]->excluded) --n;
    for (size_t i = 0; i < n; ++i) {
        if (!IsEqualGUID(m_list[i]->clsid, clsid)) continue;
        m_list[i]->excluded = TRUE;
        std::rotate(m_list.begin() + std::ptrdiff_t(i), m_list.begin() + std::ptrdiff_t(i) + 1,
                    m_list.begin() + std::ptrdiff_t(n));
        return;
    }
}

void CPlugInManager::Insert(std::unique_ptr<CPlugIn> record) {
    if (!record) return;
    if (record->excluded) {
        m_list.push_back(std::move(record));
        return;
    }
    // The search stops at the first excluded record, which keeps the sorted part and the excluded
    // tail apart. Among equal names the new record goes in front.
    auto end = std::find_if(m_list.begin(), m_list.end(), [](const auto& r) { return r->excluded; });
    auto at = std::find_if(m_list.begin(), end,
                           [&](const auto& r) { return r->name.CompareNoCase(record->name.GetString()) >= 0; });
    m_list.insert(at, std::move(record));
}

// Compares each name with the next, so the list must be filled and sorted before the call.
// "Fenwirth Chorus", "Fenwirth Delay", "Zed" agree for 9 characters, then for none: the first two
// get the name "Fenwirth" and the menu names "Chorus" and "Delay".
void CPlugInManager::GroupNamesByPrefix() {
    std::vector<CPlugIn*> group;
    bool open = false;
    int shortest = INT_MAX;
    for (size_t i = 0; i < m_list.size(); ++i) {
        CPlugIn& r = *m_list[i];
        const bool wasOpen = open;
        if (i + 1 == m_list.size()) {
            open = false;
        } else if (!r.name.IsEmpty()) {
            const CString& s = r.name;
            const CString& t = m_list[i + 1]->name;
            const int sn = s.GetLength(), tn = t.GetLength();
            // k counts the characters both names share. "Reverb" and "Reverb Plus" reach the end
            // of the first name before a blank, so this pair neither opens nor closes a group.
            int k = 0;
            bool shared = false;
            for (;; ++k) {
                if (k >= sn || k >= tn) break;  // one ends first: the state stays
                if (s[k] != t[k]) {
                    open = false;
                    break;
                }
                if (MenuIsBlank(s[k])) {
                    // A word in common: the group runs on, as far as both names agree.
                    open = shared = true;
                    while (k < sn && k < tn && s[k] == t[k]) ++k;
                    break;
                }
            }
            if (shared) {
                // "Echo Pro" and "Echo Pro X" agree for 8 characters, the whole first name. Going
                // back to 5 leaves "Pro" as its item text under the title "Echo".
                if (k > 0 && (k >= sn || k >= tn)) {
                    // Not inside a word: back to the start of the word that ended.
                    int b = k - 1;
                    while (b > 0 && !MenuIsBlank(s[b - 1])) --b;
                    k = b > 0 ? b : 0;
                }
                shortest = std::min(shortest, k);
            }
        }
        if (open || wasOpen) group.push_back(&r);
        if (wasOpen && !open) {
            int k = shortest;
            // The run's last record lends the title, cut by the shortest agreement of the run.
            // When either branch below has cut it, k is the index of the title's last character.
            CString title = r.name;
            const int tn = title.GetLength();
            if (k > 0 && k < tn && !MenuIsBlank(title[k])) {
                while (k > 0 && MenuIsWordChar(title[k])) --k;
                while (k > 0 && !MenuIsWordChar(title[k])) --k;
                title = title.Left(k + 1);
            } else if (k > 0 && k < tn) {
                while (k > 0 && MenuIsBlank(title[k - 1])) --k;
                title = title.Left(k);
                k = title.GetLength() - 1;
            }
            if (k > 0 && k < tn && !group.empty()) {
                for (CPlugIn* g : group) {
                    int from = k + 1;
                    const CString& m = g->menuName;
                    while (from < m.GetLength() && !MenuIsWordChar(m[from])) ++from;
                    const CString rest = m.Mid(std::min(from, m.GetLength()));
                    // A record whose text has nothing beyond the title keeps its full text, so its
                    // menu item is not blank.
                    if (!rest.IsEmpty()) g->menuName = rest;
                    g->name = title;
                }
            }
            group.clear();
            shortest = INT_MAX;
        }
    }
}

CString ListedAudioPlugInName(const CString& name) {
    const CString stereo = u" Stereo ";
    if (name.Left(8) != CString(u"Fenwirth")) return name;
    // The blank after the word is part of the match, so "Fenwirth Stereo" is left alone. In
    // "Fenwirth Stereo Delay" the match is at 8 and Mid starts at 15, on that blank, which keeps
    // one blank between the words.
    const int at = name.Find(stereo.GetString());
    if (at < 0) return name;
    return name.Left(at) + name.Mid(at + stereo.GetLength() - 1) + u" (Stereo)";
}
