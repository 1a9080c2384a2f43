/*
 * Keeps a tab strip's labels, window text and notifications in step for the track window. Setting
 * a tab's text republishes the strip's window text, which is built from the title and the text of
 * each tab. Tab changes and right clicks are reflected back to the strip, which passes the first
 * on through a stored member function pointer and the second as a registered message.
 */
#include "app/views/track/frame/DockTabStrip.h"

#include "app/views/track/frame/TrackViewFrame.h"
#include "platform/mfc/MessageMap.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"

// Windows gives the same number for the same string, so sender and receiver agree as long as both
// use this function.
UINT DockTabContextMessage() {
    static const UINT message = RegisterWindowMessageW(u"UWM_TABCTRL_CONTEXT_-{4EE99451-5053-41CB-A30F-28AE0D57BBFA}");
    return message;
}

namespace {
const UINT g_contextMessage = DockTabContextMessage();

bool Trimmed(WCHAR c) { return c == u' ' || c == u'-'; }
}  // namespace

CString DockTabLabel(const CString& viewTitle, const CString& projectTitle) {
    CString label = viewTitle;
    const int at = projectTitle.IsEmpty() ? -1 : label.Find(projectTitle.GetString());
    if (at >= 0) {
        // What stands before the title (less the character just before it) and what follows the
        // title and the one character after it.
        const CString before = at > 0 ? label.Left(at - 1) : CString();
        // With project "Song1", "Piano Roll - Song1" has the title at 13: the first 12 characters,
        // "Piano Roll -", stay, nothing follows, and trimming gives "Piano Roll".
        const int after = at + projectTitle.GetLength() + 1;
        label = before + (after < label.GetLength() ? label.Mid(after) : CString());
    }
    int first = 0, last = label.GetLength();
    while (first < last && Trimmed(label[first])) ++first;
    while (last > first && Trimmed(label[last - 1])) --last;
    return label.Mid(first, last - first);
}

CDockTabStrip::CDockTabStrip(CTrackViewFrame* frame)
    : CDockTabStrip(frame, u"Docked Views:", &CTrackViewFrame::OnDockTabSelChange, TRUE) {}

BEGIN_MESSAGE_MAP(CDockTabStrip, CTabCtrl)
    ON_NOTIFY_REFLECT(TCN_SELCHANGE, &CDockTabStrip::OnSelChange)
    ON_NOTIFY_REFLECT(NM_RCLICK, &CDockTabStrip::OnRightClick)
END_MESSAGE_MAP()

void CDockTabStrip::SetTabText(int tab, const CString& text) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(text.GetString());
    SetItem(tab, &item);
    PublishTabs();
}

CString CDockTabStrip::GetTabText(int tab) const {
    WCHAR buffer[256] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    // One element less than the buffer, so the last zero stays and a longer text is cut.
    item.cchTextMax = 255;
    return GetItem(tab, &item) ? CString(buffer) : CString();
}

void CDockTabStrip::PublishTabs() {
    if (!GetSafeHwnd()) return;
    CString text = m_title;
    // Two tabs A and B on the docked views' strip give "Docked Views: [A] [B]".
    for (int i = 0; i < GetItemCount(); ++i) text += u" [" + GetTabText(i) + u"]";
    SetWindowText(text);
    Invalidate();
}

int CDockTabStrip::TabsWidth() const {
    const int n = GetItemCount();
    RECT first{}, last{};
    if (n <= 0 || !GetItemRect(0, &first) || !GetItemRect(n - 1, &last)) return 0;
    return last.right;
}

int CDockTabStrip::HitTab(POINT client) const {
    TCHITTESTINFO hit{};
    hit.pt = client;
    return int(SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

void CDockTabStrip::OnSelChange(NMHDR*, LRESULT* result) {
    if (result) *result = 0;
    if (m_frame && m_onChange) (m_frame->*m_onChange)();
}

void CDockTabStrip::OnRightClick(NMHDR*, LRESULT* result) {
    if (result) *result = m_contextMenu ? 1 : 0;
    if (!m_contextMenu) return;
    // The notification is used without a position, so the cursor's screen position is read
    // instead.
    POINT at{};
    GetCursorPos(&at);
    if (m_frame && m_frame->GetSafeHwnd())
        m_frame->SendMessage(g_contextMessage, 0, MAKELPARAM(WORD(SHORT(at.x)), WORD(SHORT(at.y))));
}
