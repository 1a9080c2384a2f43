/*
 * A property sheet is given a row of preset controls above its page: a combo box, a save button
 * and a delete button. The free functions build, fill and paint that row from window handles
 * alone, and the sheet class connects it to a preset manager acquired for its class id. A choice
 * in the combo goes to the manager by index, while saving and deleting go by the text in the box.
 * In return OnPresetLoaded refreshes the page's controls, and OnPresetListChanged refills the
 * combo first. The manager is held from OnInitDialog until the window is destroyed.
 */
#include "app/PresetAuditionPropertySheet.h"

#include <algorithm>
#include <vector>

#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "foundation/BitmapButton.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "platform/win/Resource.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "ui/framework/dialogs/GenPropertyPage.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

namespace {

enum : UINT { kSaveTip = 17187, kDeleteTip = 20006, kSaveBitmap = 331, kDeleteBitmap = 332 };

}  // namespace

// The active page must already have a window, because its place and the sheet's font decide the
// layout; otherwise the returned row is empty and nothing is moved. All three controls become
// children of the sheet, not of the page.
SheetPresetRow BuildSheetPresetRow(CPropertySheet* sheet, int comboId, int saveId, int deleteId,
                                   std::unique_ptr<COurToolTipCtrl>* tips) {
    SheetPresetRow row;
    CPropertyPage* page = sheet ? sheet->GetActivePage() : nullptr;
    if (!page || !page->m_hWnd) return row;
    const HWND owner = sheet->m_hWnd;
    // The page's screen rectangle is converted to the sheet's client coordinates, in which the new
    // children are placed.
    RECT P{};
    ::GetWindowRect(page->m_hWnd, &P);
    ::MapWindowPoints(nullptr, owner, reinterpret_cast<POINT*>(&P), 2);
    // The row in dialog units: a 120-wide box and two 14-wide buttons, 12 high, half a unit row
    // below it.
    RECT combo = {0, 0, 120, 12}, button = {0, 0, 14, 12}, half = {0, 0, 4, 4};
    ::MapDialogRect(owner, &combo);
    ::MapDialogRect(owner, &button);
    ::MapDialogRect(owner, &half);
    // If a vertical dialog unit maps to 2 pixels, the box is 24 high and the gap 8, so the row
    // takes 32.
    const int rowHeight = combo.bottom + half.bottom;
    const HFONT font = reinterpret_cast<HFONT>(::SendMessageW(owner, WM_GETFONT, 0, 0));
    const HINSTANCE instance = AfxGetResourceHandle();
    const int x = P.left, y = P.top;
    // The height given to a drop-down combo box includes its opened list, hence eight times the
    // row's box. CBS_SORT is left out so that entries keep the order they are added in.
    row.combo = ::CreateWindowExW(0, u"ComboBox", u"",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, x, y,
                                  combo.right, combo.bottom * 8, owner,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(comboId)), instance, nullptr);
    const CString saveText = LoadAppText(kSaveTip), deleteText = LoadAppText(kDeleteTip);
    // At 2 pixels a horizontal unit the box is 240 wide, the first gap 8, a button 28 and the
    // second gap 4, which puts save at x + 248 and delete at x + 280.
    const int saveX = x + combo.right + half.right, deleteX = saveX + button.right + half.right / 2;
    // Being owner-drawn, both buttons send the sheet WM_DRAWITEM, and DrawPresetButton paints
    // their faces.
    row.save = ::CreateWindowExW(0, u"Button", saveText.GetString(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                 saveX, y, button.right, button.bottom, owner,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(saveId)), instance, nullptr);
    row.remove = ::CreateWindowExW(0, u"Button", deleteText.GetString(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                   deleteX, y, button.right, button.bottom, owner,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(deleteId)), instance, nullptr);
    for (HWND w : {row.combo, row.save, row.remove})
        if (w && font) ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The caller owns the tooltip control and has to keep it as long as the tips should work.
    if (tips) {
        *tips = std::make_unique<COurToolTipCtrl>();
        if ((*tips)->Create(sheet)) {
            if (row.save) (*tips)->AddWindowTool(owner, row.save, saveText.GetString());
            if (row.remove) (*tips)->AddWindowTool(owner, row.remove, deleteText.GetString());
        }
    }
    // The page moves down under the row, the buttons' column stays level with the row, and the
    // sheet grows by the row.
    ::SetWindowPos(page->m_hWnd, nullptr, P.left, P.top + rowHeight, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    RECT S{}, client{};
    ::GetWindowRect(owner, &S);
    ::GetClientRect(owner, &client);
    // This is the height of caption and borders, needed because SetWindowPos takes the outer size
    // while the layout is measured inside.
    const int frameH = (S.bottom - S.top) - client.bottom;
    int lowest = P.bottom + rowHeight;
    for (int id : {IDOK, IDCANCEL, IDHELP})
        if (HWND b = ::GetDlgItem(owner, id)) {
            RECT r{};
            ::GetWindowRect(b, &r);
            ::MapWindowPoints(nullptr, owner, reinterpret_cast<POINT*>(&r), 2);
            lowest = std::max(lowest, int(r.bottom));
        }
    // The page's top margin is repeated below the lowest control. With a client height of 300, a
    // row of 32, a lowest edge of 310 and a margin of 10, the choice is between 332 and 320, so
    // 332 plus the frame is used.
    const int height = std::max(int(client.bottom) + rowHeight, lowest + int(P.top)) + frameH;
    ::SetWindowPos(owner, nullptr, 0, 0, S.right - S.left, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    return row;
}

CString PresetComboText(HWND combo) {
    if (!combo) return CString();
    const int length = ::GetWindowTextLengthW(combo);
    // One extra character holds the terminator, and the zero fill makes a failed read come back as
    // an empty string.
    std::vector<WCHAR> text(size_t(std::max(length, 0)) + 1, 0);
    ::GetWindowTextW(combo, text.data(), int(text.size()));
    return CString(text.data());
}

// Entry i of the combo is preset i, which OnPresetSelected relies on when it passes the combo's
// index to the manager. The text in the box outlives the refill, even when it is a typed name that
// matches no preset.
void FillPresetCombo(HWND combo, const CPresetMgr* presets) {
    if (!combo || !presets) return;
    const CString remembered = PresetComboText(combo);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    CString name;
    int match = -1;
    for (int i = 0; presets->GetPresetName(i, &name); ++i) {
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        // The comparison is exact, and the first match wins.
        if (match < 0 && name == remembered) match = i;
    }
    if (match >= 0) ::SendMessageW(combo, CB_SETCURSEL, WPARAM(match), 0);
    // Emptying the list may have emptied the text as well.
    if (PresetComboText(combo) != remembered) ::SetWindowTextW(combo, remembered.GetString());
}

void DrawPresetButton(const tagDRAWITEMSTRUCT* item, BOOL save) {
    if (!item) return;
    DrawBitmapButton(AfxGetResourceHandle(), save ? kSaveBitmap : kDeleteBitmap, item, 1);
    if (item->itemState & ODS_FOCUS) {
        // The focus rectangle is drawn one pixel inside the button's edge.
        RECT focus = item->rcItem;
        ::InflateRect(&focus, -1, -1);
        ::DrawFocusRect(item->hDC, &focus);
    }
}

CPresetManagerHost* CPresetAuditionPropertySheet::AppPresetHost() {
    // The host is made at the first call, shared by all sheets and kept until the program ends, so
    // it outlives each sheet that uses it.
    static CPresetManagerHost host{std::u16string(CAppRegKey::Path())};
    return &host;
}

CPresetAuditionPropertySheet::CPresetAuditionPropertySheet(LPCWSTR caption, const GUID* classId, CWnd* parent)
    : CGenPropertySheet(caption, parent) {
    if (classId) {
        m_class = *classId;
        m_hasClass = TRUE;
    }
}

// The destructor's body runs before the members go, so the manager is released while m_target,
// which was handed to it, still exists.
CPresetAuditionPropertySheet::~CPresetAuditionPropertySheet() { ReleasePresets(); }

// Balances the Acquire in OnInitDialog. Clearing the pointer makes a second call harmless, as
// happens when the destructor follows WM_DESTROY.
void CPresetAuditionPropertySheet::ReleasePresets() {
    if (!m_presets) return;
    CPresetMgr::Release(m_presets, this);
    m_presets = nullptr;
}

BOOL CPresetAuditionPropertySheet::OnInitDialog() {
    const BOOL result = CGenPropertySheet::OnInitDialog();
    // Without a class id the sheet stays an ordinary one, with no preset row and no manager.
    if (!m_hasClass) return result;
    const SheetPresetRow row = BuildSheetPresetRow(this, kPresetCombo, kSaveButton, kDeleteButton, &m_tips);
    m_combo = row.combo, m_save = row.save, m_delete = row.remove;
    // Presets go to and from a page of properties only; another page shows an empty row.
    m_page = dynamic_cast<CGenPropertyPage*>(GetActivePage());
    if (!m_page) return result;
    // The target has to exist before Acquire, which is given a plain pointer to it.
    m_target = std::make_unique<CPersistPresetTarget>(m_page);
    m_presets = CPresetMgr::Acquire(m_class, this, m_target.get(), AppPresetHost());
    if (m_presets) {
        m_presets->InitCurrentPresetEntry();
        m_presets->LoadPresetNames();
        // The combo is filled only after LoadPresetNames, since it copies the names the manager
        // then holds.
        FillPresetCombo(m_combo, m_presets);
        m_presets->SetCurrentPresetIndex(0);
    }
    return result;
}

void CPresetAuditionPropertySheet::OnPresetSelected() {
    if (!m_presets || !m_combo) return;
    const LRESULT index = ::SendMessageW(m_combo, CB_GETCURSEL, 0, 0);
    // A negative index means no entry is selected, and nothing is applied.
    if (index >= 0) m_presets->ApplyPreset(int(index));
}

void CPresetAuditionPropertySheet::OnPresetLoaded() {
    // UpdateData(FALSE) copies the page's members into its controls, so values a preset has set
    // become visible.
    if (m_page && m_page->m_hWnd) m_page->UpdateData(FALSE);
}

void CPresetAuditionPropertySheet::OnPresetListChanged() {
    FillPresetCombo(m_combo, m_presets);
    OnPresetLoaded();
}

BOOL CPresetAuditionPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kPresetCombo) {
        if (code == CBN_SELCHANGE) OnPresetSelected();
        return TRUE;
    }
    if ((id == kSaveButton || id == kDeleteButton) && code == BN_CLICKED) {
        // Saving first moves the controls' values into the page's members; if that validation
        // fails, nothing is saved. Deleting needs just the name, so it skips this step.
        if (m_presets && m_page && (id == kDeleteButton || m_page->UpdateData(TRUE))) {
            const CString name = PresetComboText(m_combo);
            if (id == kSaveButton) m_presets->SavePreset(name, TRUE);
            else m_presets->DeletePreset(name);
        }
        return TRUE;
    }
    return CGenPropertySheet::OnCommand(wParam, lParam);
}

LRESULT CPresetAuditionPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM && (wParam == WPARAM(kSaveButton) || wParam == WPARAM(kDeleteButton)) && lParam) {
        DrawPresetButton(reinterpret_cast<const tagDRAWITEMSTRUCT*>(lParam), wParam == WPARAM(kSaveButton));
        return TRUE;
    }
    if (message == WM_DESTROY) {
        // The base class handles the message first and its result is kept. Once the manager is
        // released, the command handlers find a null pointer and do nothing.
        const LRESULT result = CGenPropertySheet::WindowProc(message, wParam, lParam);
        ReleasePresets();
        return result;
    }
    return CGenPropertySheet::WindowProc(message, wParam, lParam);
}
