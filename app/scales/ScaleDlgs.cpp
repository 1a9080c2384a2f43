/*
 * Lets the user pick a family and a scale, edit the scale's degrees by check box or on a drawn
 * keyboard, and restore built-in scales or choose how outside notes are resolved. A scale is a
 * mask with one bit per degree name, and the check boxes are its working copy: edits change the
 * boxes first, then RebuildFromBoxes derives the mask, the text and the keyboard's dots from them.
 * Degree edits are passed to the library at once, so closing the manager has nothing left to save.
 * The two radio dialogs keep their choice in static storage, which their callers read after OK.
 */
#include "app/scales/ScaleDlgs.h"

#include <vector>

#include "app/AppText.h"
#include "app/MessageBoxes.h"
#include "app/scales/ScaleLibrary.h"
#include "model/PitchSnapper.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"

namespace {

constexpr UINT kKeyboardBitmap = 2497, kExistsQuestion = 17189, kNewScaleTip = 18535, kDeleteScaleTip = 18537;
// A COLORREF holds blue in its high byte: blue 0xFF, green 0x80, red 0.
constexpr COLORREF kDotColour = 0xFF8000;
constexpr int kFirstChoice = 1701, kLastChoice = 1703;

// rect is the area that takes a click and dot the centre of the mark, both in pixels of the 153 by
// 105 picture.
struct KeyPlace {
    RECT rect;
    POINT dot;
};
// By semitone from C.
constexpr KeyPlace kKeys[12] = {
    {{0, 0, 22, 105}, {11, 86}},   {{13, 0, 28, 66}, {21, 54}},    {{22, 0, 44, 105}, {33, 86}},
    {{38, 0, 53, 66}, {45, 54}},   {{44, 0, 66, 105}, {55, 86}},   {{66, 0, 88, 105}, {77, 86}},
    {{77, 0, 91, 66}, {85, 54}},   {{88, 0, 110, 105}, {99, 86}},  {{102, 0, 116, 66}, {109, 54}},
    {{110, 0, 131, 105}, {121, 86}}, {{126, 0, 141, 66}, {133, 54}}, {{131, 0, 153, 105}, {143, 86}},
};
// Black keys come first because their rectangles lie over the white ones. The point (20, 30) is
// inside both key 0 and key 1 and has to give 1; at (20, 80), below the black key, only key 0 is
// left.
constexpr int kHitOrder[12] = {1, 3, 6, 8, 10, 0, 2, 4, 5, 7, 9, 11};

// Indexed by degree bit, so the order must agree with the masks and with the row of check boxes.
const WCHAR* const kDegreeTexts[CPitchSnapper::kDegreeCount] = {
    u"1", u"#1", u"b2", u"2", u"#2", u"b3", u"3", u"4", u"#4", u"b5", u"5", u"#5", u"b6", u"6", u"#6", u"b7", u"7",
};

// The other name of an altered degree's semitone, -1 for a natural degree.
int PartnerOf(int bit) {
    // Bits are places in kDegreeTexts: 8 is "#4" and 9 is "b5", two names for one key.
    switch (bit) {
        case 1: return 2;
        case 2: return 1;
        case 4: return 5;
        case 5: return 4;
        case 8: return 9;
        case 9: return 8;
        case 11: return 12;
        case 12: return 11;
        case 14: return 15;
        case 15: return 14;
        default: return -1;
    }
}

// Family names are menu texts too, where an ampersand marks the shortcut letter; a list box would
// show it.
CString WithoutAmpersands(CString text) {
    text.Remove(u'&');
    return text;
}

}  // namespace

// ---- the keyboard ----

void CStcKbd::Init(CScaleMgrDlg* owner) {
    // The drawing objects are made once, so a repeated call only changes the owner.
    m_owner = owner;
    if (!m_bitmap.GetSafeHandle()) m_bitmap.LoadBitmap(kKeyboardBitmap);
    if (!m_pen.GetSafeHandle()) m_pen.CreatePen(PS_SOLID, 2, kDotColour);
    if (!m_brush.GetSafeHandle()) m_brush.CreateSolidBrush(kDotColour);
}

int CStcKbd::HitTest(POINT point) {
    for (int semitone : kHitOrder)
        if (PtInRect(&kKeys[semitone].rect, point)) return semitone;
    return -1;
}

void CStcKbd::OnClicked() {
    if (!m_owner || !m_owner->HasSelectedScale()) return;
    // The click notification carries no position, so the cursor is asked for it and turned into
    // control pixels.
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(&point);
    const int semitone = HitTest(point);
    if (semitone >= 0) m_owner->ToggleDegree(static_cast<int>(CPitchSnapper::SemitoneToDegreeBit(semitone)));
}

LRESULT CStcKbd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        // Painting is taken over whole: the CPaintDC in Paint validates the area, and without it
        // Windows would keep sending WM_PAINT.
        Paint();
        return 0;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}

void CStcKbd::Paint() {
    CPaintDC dc(this);
    if (m_bitmap.GetSafeHandle()) {
        CDC memory;
        if (memory.CreateCompatibleDC(&dc)) {
            CBitmap* old = memory.SelectObject(&m_bitmap);
            dc.BitBlt(0, 0, 153, 105, &memory, 0, 0, SRCCOPY);
            // The bitmap has to leave the memory DC before that DC goes, since it can be selected
            // into only one DC at a time.
            memory.SelectObject(old);
        }
    }
    if (!m_owner) return;
    CPen* oldPen = dc.SelectObject(&m_pen);
    CBrush* oldBrush = dc.SelectObject(&m_brush);
    const DWORD mask = m_owner->GetCurrentMask();
    // Two names of the same semitone land on the same dot, so the picture shows keys and not
    // spellings.
    for (int bit = 0; bit < static_cast<int>(CPitchSnapper::kDegreeCount); ++bit) {
        if (!(mask & (DWORD(1) << bit))) continue;
        const POINT dot = kKeys[CPitchSnapper::DegreeBitToSemitone(bit)].dot;
        // Ellipse leaves out the right and bottom edges, so -3 and +4 give a 7 pixel mark with the
        // dot in its middle.
        dc.Ellipse(dot.x - 3, dot.y - 3, dot.x + 4, dot.y + 4);
    }
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

// ---- the scale manager ----

CScaleMgrDlg::CScaleMgrDlg(CWnd* parent) : CDialog(kTemplate, parent) {}

BOOL CScaleMgrDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The controls exist only after the base call, so they are attached here and not in the
    // constructor.
    m_keyboard.SubclassDlgItem(kKeyboard, this);
    m_families.SubclassDlgItem(kFamilyList, this);
    m_scales.SubclassDlgItem(kScaleCombo, this);
    m_keyboard.Init(this);
    // The buttons show "+" and "-" for their pictures; the tips say what they do.
    if (m_tips.Create(this)) {
        m_tips.AddTool(GetDlgItem(kNewScale), LoadAppText(kNewScaleTip).GetString());
        m_tips.AddTool(GetDlgItem(kDeleteScale), LoadAppText(kDeleteScaleTip).GetString());
    }
    for (int family = 0; family < CScaleLibrary::kFamilyCount; ++family) {
        const int item = m_families.AddString(WithoutAmpersands(CScaleLibrary::FamilyName(family)));
        // The family number travels with the item, so SelectedFamily does not depend on the item's
        // position in the list.
        if (item >= 0) m_families.SetItemData(item, static_cast<DWORD_PTR>(family));
    }
    m_families.SetCurSel(-1);
    ApplyEnabling();
    return TRUE;
}

// Gives -1 both when nothing is selected and before the list has a window.
int CScaleMgrDlg::SelectedFamily() const {
    const int item = m_families.GetSafeHwnd() ? m_families.GetCurSel() : -1;
    return item < 0 ? -1 : static_cast<int>(m_families.GetItemData(item));
}

// A family alone opens the scale list and the new button; deleting and the degree boxes need a
// scale as well. The restore button is left alone, because restoring all scales needs no family.
void CScaleMgrDlg::ApplyEnabling() {
    const BOOL family = SelectedFamily() >= 0;
    const BOOL both = family && m_scale >= 0;
    auto enable = [this](int id, BOOL on) {
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on);
    };
    enable(kScaleCombo, family);
    enable(kNewScale, family);
    enable(kDeleteScale, both);
    enable(kDegreeText, both);
    for (int bit = 0; bit < static_cast<int>(CPitchSnapper::kDegreeCount); ++bit) enable(kFirstDegreeBox + bit, both);
}

// Each item carries its scale's mask, so choosing a scale needs no further read from the library.
// Refilling drops the combo's selection, and callers have to bring m_scale into line. Without a
// library the list ends up empty.
void CScaleMgrDlg::FillScales(int family) {
    std::vector<ScaleEntry> scales;
    if (m_library) m_library->EnumScales(family, &scales);
    m_scales.ResetContent();
    for (const ScaleEntry& scale : scales) {
        const int item = m_scales.AddString(scale.name);
        if (item >= 0) m_scales.SetItemData(item, scale.mask);
    }
}

void CScaleMgrDlg::OnFamilyChanged() {
    // The index belonged to the previous family's list and would name another scale in the new
    // one.
    m_scale = -1;
    const int family = SelectedFamily();
    if (family >= 0) FillScales(family);
    ApplyEnabling();
}

void CScaleMgrDlg::OnScaleChanged() {
    m_scale = m_scales.GetCurSel();
    if (m_scale >= 0) m_mask = static_cast<DWORD>(m_scales.GetItemData(m_scale));
    ApplyEnabling();
    SetBoxes(m_mask);
    RebuildFromBoxes();
}

// Changes only the boxes, so RebuildFromBoxes has to follow. CheckDlgButton sends no click
// notification, so OnDegreeBox is not entered from here.
void CScaleMgrDlg::SetBoxes(DWORD mask) {
    for (int bit = 0; bit < static_cast<int>(CPitchSnapper::kDegreeCount); ++bit)
        CheckDlgButton(kFirstDegreeBox + bit, (mask >> bit) & 1 ? BST_CHECKED : BST_UNCHECKED);
}

// With boxes 0, 3, 6, 10 and 13 ticked the text is "1, 2, 3, 5, 6" and the mask 0x2449. The
// keyboard reads m_mask when it paints, so it is invalidated after the mask is set; no erase is
// asked for, as the picture covers the old dots.
void CScaleMgrDlg::RebuildFromBoxes() {
    CString text;
    DWORD mask = 0;
    for (int bit = 0; bit < static_cast<int>(CPitchSnapper::kDegreeCount); ++bit) {
        if (IsDlgButtonChecked(kFirstDegreeBox + bit) != BST_CHECKED) continue;
        if (!text.IsEmpty()) text += u", ";
        text += kDegreeTexts[bit];
        mask |= DWORD(1) << bit;
    }
    m_mask = mask;
    SetDlgItemText(kDegreeText, text);
    if (m_keyboard.GetSafeHwnd()) m_keyboard.Invalidate(FALSE);
}

void CScaleMgrDlg::SaveCurrentScale() {
    const int family = SelectedFamily();
    if (family < 0 || m_scale < 0 || !m_library) return;
    // The copy in the list is updated too, so choosing this scale again shows the edit.
    m_scales.SetItemData(m_scale, m_mask);
    CString name;
    m_scales.GetLBText(m_scale, name);
    m_library->SetScale(family, name.GetString(), m_mask);
}

void CScaleMgrDlg::OnDegreeBox(int bit) {
    const int partner = PartnerOf(bit);
    // Ticking "#4" unticks "b5": a click on a box never leaves both names of its semitone ticked.
    if (partner >= 0) CheckDlgButton(kFirstDegreeBox + partner, BST_UNCHECKED);
    RebuildFromBoxes();
    SaveCurrentScale();
}

void CScaleMgrDlg::ToggleDegree(int bit) {
    // With mask 0x49, bit 3 gives 0x41 and a second toggle gives 0x49 again. m_mask itself changes
    // only in RebuildFromBoxes.
    SetBoxes(m_mask ^ (DWORD(1) << bit));
    RebuildFromBoxes();
    SaveCurrentScale();
}

// Takes the name typed into the combo. A name already listed, compared without case, is reused
// after a question; another goes to the top of the list. Either way the scale starts as mask 1,
// the degree "1" alone, and goes to the library with its first degree change.
void CScaleMgrDlg::OnNew() {
    CString name;
    GetDlgItemText(kScaleCombo, name);
    if (name.IsEmpty()) return;
    int item = -1;
    for (int i = 0, n = m_scales.GetCount(); i < n && item < 0; ++i) {
        CString text;
        m_scales.GetLBText(i, text);
        if (text.CompareNoCase(name) == 0) item = i;
    }
    if (item >= 0) {
        if (YesNoBoxById(kExistsQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    } else {
        item = m_scales.InsertString(0, name);
        if (item < 0) return;
    }
    m_scales.SetItemData(item, 1);
    m_scales.SetCurSel(item);
    m_scale = item;
    m_mask = 1;
    ApplyEnabling();
    SetBoxes(1);
    RebuildFromBoxes();
}

void CScaleMgrDlg::OnDelete() {
    const int family = SelectedFamily();
    if (family < 0 || m_scale < 0 || !m_library) return;
    CString name;
    m_scales.GetLBText(m_scale, name);
    // The list entry goes only after the library has really deleted the value; S_FALSE leaves both
    // as they are.
    if (m_library->DeleteScale(family, name.GetString()) != S_OK) return;
    m_scales.DeleteString(static_cast<UINT>(m_scale));
    m_scales.SetCurSel(-1);
    m_scale = -1;
}

void CScaleMgrDlg::OnRestore() {
    const int family = SelectedFamily();
    CScaleDftDlg choose(family, this);
    if (choose.DoModal() != IDOK) return;
    HRESULT hr = S_OK;
    // 0 restores the selected scale, 1 the missing ones, 2 all of them. Without a family
    // CScaleDftDlg allows only the last.
    switch (CScaleDftDlg::Choice()) {
        case 0: {
            if (m_scale < 0) break;
            CString name;
            m_scales.GetLBText(m_scale, name);
            hr = RestoreDefaultScale(family, name.GetString());
            break;
        }
        case 1: hr = RestoreMissingDefaultScales(family); break;
        default: hr = RestoreAllDefaultScales(); break;
    }
    // S_FALSE, the answer for a name that is not built in, also ends here, as nothing was changed.
    if (hr != S_OK) return;
    if (family >= 0) {
        const int selected = m_scale;
        FillScales(family);
        if (selected >= 0 && selected < m_scales.GetCount()) {
            m_scales.SetCurSel(selected);
            m_scale = selected;
            // Read again from the refilled list, because the restore may have replaced the mask.
            m_mask = static_cast<DWORD>(m_scales.GetItemData(selected));
            ApplyEnabling();
            SetBoxes(m_mask);
        } else {
            m_scale = -1;
            ApplyEnabling();
        }
    } else {
        ApplyEnabling();
    }
    RebuildFromBoxes();
}

BOOL CScaleMgrDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Notification codes are small numbers shared between control types (LBN_SELCHANGE and
    // CBN_SELCHANGE are both 1), so each code is tested together with its id.
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kFamilyList && code == LBN_SELCHANGE) {
        OnFamilyChanged();
        return TRUE;
    }
    if (id == kScaleCombo && code == CBN_SELCHANGE) {
        OnScaleChanged();
        return TRUE;
    }
    // A quick second click on a key comes as a double click: it toggles the key again.
    if (id == kKeyboard && (code == STN_CLICKED || code == STN_DBLCLK)) {
        m_keyboard.OnClicked();
        return TRUE;
    }
    if (code == BN_CLICKED) {
        if (id >= kFirstDegreeBox && id < kFirstDegreeBox + static_cast<int>(CPitchSnapper::kDegreeCount)) {
            OnDegreeBox(id - kFirstDegreeBox);
            return TRUE;
        }
        if (id == kNewScale) return OnNew(), TRUE;
        if (id == kDeleteScale) return OnDelete(), TRUE;
        if (id == kRestore) return OnRestore(), TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- the two choices ----

BOOL CScaleChoiceDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CheckRadioButton(kFirstChoice, kLastChoice, kFirstChoice + *m_choice);
    return TRUE;
}

void CScaleChoiceDlg::OnOK() {
    // The choice is stored only on OK, so Cancel keeps the former one. With no button ticked it
    // also stays.
    for (int id = kFirstChoice; id <= kLastChoice; ++id)
        if (IsDlgButtonChecked(id) == BST_CHECKED) *m_choice = id - kFirstChoice;
    CDialog::OnOK();
}

int& CScaleDftDlg::Choice() {
    static int choice = 0;
    return choice;
}

CScaleDftDlg::CScaleDftDlg(int family, CWnd* parent) : CScaleChoiceDlg(kTemplate, &Choice(), parent), m_family(family) {}

BOOL CScaleDftDlg::OnInitDialog() {
    // Set before the base call, which ticks the radio button from this value.
    if (m_family < 0) Choice() = 2;
    CScaleChoiceDlg::OnInitDialog();
    if (m_family < 0)
        for (int id = kFirstChoice; id < kLastChoice; ++id)
            if (CWnd* w = GetDlgItem(id)) w->EnableWindow(FALSE);
    return TRUE;
}

int& CScaleSettingsDlg::Choice() {
    static int choice = 2;
    return choice;
}

void ShowScaleManager(CWnd* parent) {
    CScaleMgrDlg dialog(parent);
    // The library is null until CreateScaleLibrary has run; the dialog's handlers check for that.
    dialog.SetLibrary(GetScaleLibrary());
    dialog.DoModal();
}

BOOL ShowScaleSettings(CWnd* parent) {
    CScaleSettingsDlg dialog(parent);
    if (dialog.DoModal() != IDOK) return FALSE;
    // The radio choices 0 to 2 stand for resolve methods 2 to 4.
    CPitchSnapper::SetResolveMethod(CScaleSettingsDlg::Choice() + 2);
    return TRUE;
}
