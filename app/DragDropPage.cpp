/*
 * Moves the drop options between the registry, a record and the page that edits them.
 * ShowDragDropOptions gives the page a copy of the caller's options; the page works on a second
 * copy, m_values, which the control exchange fills and OnApply writes to the record. Only after
 * the sheet returns IDOK does the record go to the registry and back to the caller. A click on a
 * behaviour radio must run the exchange before ApplyEnableRule, because that rule reads m_values
 * and not the controls.
 */
#include "app/DragDropPage.h"

#include <algorithm>

#include "app/AppRegKey.h"
#include "foundation/RegKeyBase.h"
#include "platform/mfc/String.h"
#include "ui/framework/dialogs/GenPropertySheet.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr UINT kDropOptionsCaption = 16534;
// Replace and slide each have an align box, though both edit the one measureAlign field.
constexpr int kBlendRadio = 1015, kReplaceRadio = 1016, kSlideRadio = 1017, kReplaceAlignBox = 1019,
              kSlideAlignBox = 1014, kAskBox = 1018, kLinkedBox = 1011, kCrossfadeBox = 2004;

// A nonzero DWORD counts as TRUE, so a stored 5 comes back as 1.
BOOL ReadBool(CRegKeyBase& key, LPCWSTR name, BOOL def) { return key.ReadDWord(name, def ? 1 : 0) ? TRUE : FALSE; }

}  // namespace

void LoadDragDropOptions(CRegKeyBase& key, DragDropOptions* options) {
    if (!options) return;
    const DWORD behavior = key.ReadDWord(u"DropBehavior", 0);
    // The test is made on the unsigned value, so a stored 0xFFFFFFFF becomes 0 and cannot slip
    // through as -1.
    options->dropBehavior = behavior <= 2 ? static_cast<LONG>(behavior) : 0;
    options->measureAlign = ReadBool(key, u"MeasureAlign", TRUE);
    options->askEveryTime = ReadBool(key, u"AskEveryTime", TRUE);
    options->linkedClipsWhenPossible = ReadBool(key, u"LinkedClipsWhenPossible", FALSE);
}

void SaveDragDropOptions(CRegKeyBase& key, const DragDropOptions& options) {
    // Out-of-range values are clamped here, not reset: 7 is written as 2, while the loader turns a
    // stored 7 into 0.
    key.WriteDWord(u"DropBehavior", static_cast<DWORD>(std::clamp<LONG>(options.dropBehavior, 0, 2)));
    key.WriteDWord(u"MeasureAlign", options.measureAlign ? 1 : 0);
    key.WriteDWord(u"AskEveryTime", options.askEveryTime ? 1 : 0);
    key.WriteDWord(u"LinkedClipsWhenPossible", options.linkedClipsWhenPossible ? 1 : 0);
}

BOOL ShowDragDropOptions(DragDropOptions* options, BOOL noLink, BOOL hasAudio) {
    if (!options) return FALSE;
    DragDropOptions record = *options;
    CEditPropPage page(&record, noLink ? CEditPropPage::kPopupNoLink : CEditPropPage::kPopup, noLink, hasAudio);
    CString caption;
    caption.LoadString(kDropOptionsCaption);
    CGenPropertySheet sheet(caption);  // after the page: the sheet goes first
    sheet.AddPage(&page);
    if (sheet.DoModal() != IDOK) return FALSE;
    // What a drop that cannot link showed of linking is not stored.
    if (noLink) record.linkedClipsWhenPossible = options->linkedClipsWhenPossible;
    CAppRegKey key(u"DragDrop", TRUE);
    SaveDragDropOptions(key, record);
    *options = record;
    // Set after the save, so the registry keeps a TRUE that came in while this drop gets FALSE.
    if (noLink) options->linkedClipsWhenPossible = FALSE;
    return TRUE;
}

CEditPropPage::CEditPropPage(DragDropOptions* record, int mode, BOOL noLink, BOOL hasAudio)
    : CGenPropertyPage(775), m_record(record), m_values(record ? *record : DragDropOptions{}), m_mode(mode),
      m_noLink(noLink), m_hasAudio(hasAudio) {}

BOOL CEditPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    HWND page = GetSafeHwnd();
    if (m_mode != kSheet) {
        // At the mouse: the bottom-right corner 10 pixels up and left of it, kept on the screen.
        RECT r{};
        POINT cursor{};
        ::GetWindowRect(page, &r);
        ::GetCursorPos(&cursor);
        const LONG w = r.right - r.left, h = r.bottom - r.top;
        // With the mouse at (800, 600) and a 300 by 200 page this gives (490, 390); at (100, 100)
        // both results would be negative and become 0.
        const LONG left = std::max<LONG>(cursor.x - 10 - w, 0), top = std::max<LONG>(cursor.y - 10 - h, 0);
        ::MoveWindow(page, left, top, w, h, TRUE);
    }
    if (m_noLink || m_mode == kPopupNoLink) {
        ::CheckDlgButton(page, kLinkedBox, BST_UNCHECKED);
        ::EnableWindow(::GetDlgItem(page, kLinkedBox), FALSE);
    }
    ApplyEnableRule();
    return result;
}

void CEditPropPage::ApplyEnableRule() {
    HWND page = GetSafeHwnd();
    const LONG behavior = m_values.dropBehavior;
    ::EnableWindow(::GetDlgItem(page, kReplaceAlignBox), behavior == 1);
    ::EnableWindow(::GetDlgItem(page, kSlideAlignBox), behavior == 2);
    ::EnableWindow(::GetDlgItem(page, kCrossfadeBox), behavior == 0 && (m_mode == kSheet || m_hasAudio));
}

void CEditPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    int behavior = static_cast<int>(m_values.dropBehavior);
    // Both boxes start from the one field; separate locals let each box be read back on its own.
    int replaceAlign = m_values.measureAlign, slideAlign = m_values.measureAlign;
    int ask = m_values.askEveryTime, linked = m_values.linkedClipsWhenPossible, crossfade = m_values.autoCrossfade;
    DDX_Radio(pDX, kBlendRadio, behavior);
    DDX_Check(pDX, kReplaceAlignBox, replaceAlign);
    DDX_Check(pDX, kSlideAlignBox, slideAlign);
    DDX_Check(pDX, kAskBox, ask);
    DDX_Check(pDX, kLinkedBox, linked);
    DDX_Check(pDX, kCrossfadeBox, crossfade);
    if (!pDX->m_bSaveAndValidate) return;
    // DDX_Radio gives -1 when no radio is set, which becomes blend.
    m_values.dropBehavior = behavior >= 0 && behavior <= 2 ? behavior : 0;
    // The alignment is the box of the chosen behaviour's; a blend does not align.
    m_values.measureAlign = m_values.dropBehavior == 1 ? replaceAlign : m_values.dropBehavior == 2 ? slideAlign : FALSE;
    m_values.askEveryTime = ask;
    m_values.linkedClipsWhenPossible = (m_noLink || m_mode == kPopupNoLink) ? FALSE : linked;
    m_values.autoCrossfade = crossfade;
}

BOOL CEditPropPage::OnApply() {
    // Only OK reaches the record: the exchange of a click leaves it alone.
    const BOOL ok = CGenPropertyPage::OnApply();
    // A refusal by the base class leaves the record as it was.
    if (ok && m_record) *m_record = m_values;
    return ok;
}

BOOL CEditPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    // The align, ask and link boxes start no exchange here, since the enable rule does not depend
    // on them; their state is read at the next one.
    if (HIWORD(wParam) == BN_CLICKED &&
        (id == kBlendRadio || id == kReplaceRadio || id == kSlideRadio || id == kCrossfadeBox)) {
        UpdateData(TRUE);
        ApplyEnableRule();
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}
