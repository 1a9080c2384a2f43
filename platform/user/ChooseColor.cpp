// The colour picker: red, green and blue fields, a swatch of the colour they make, and the
// caller's sixteen custom colours to pick from or add to.
#include <algorithm>
#include <cwchar>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommonDialogInternal.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"

namespace {

using talvo::user::commdlg::TemplateBuilder;

// Lives on the stack of ChooseColorW for the length of the dialog; its address travels as the init
// parameter and is then kept in DWLP_USER. The colour here is a working copy, so Cancel leaves the
// caller's rgbResult as it was.
struct Picker {
    CHOOSECOLORW* cc = nullptr;
    COLORREF colour = 0;
    // The custom slot the next add writes to, starting again at 0 each time the dialog is opened.
    int nextCustom = 0;
    // Set while the fields are filled by code, because each write raises EN_CHANGE. Going from
    // black to (255, 128, 0), the notice after red would otherwise read back (255, 0, 0) and lose
    // the green before it was written.
    bool filling = false;
};

// An empty or unreadable field counts as 0, and larger numbers are held to 255, so 300 gives 255.
int Field(HWND dlg, int id) {
    BOOL ok = FALSE;
    const UINT v = GetDlgItemInt(dlg, id, &ok, FALSE);
    return ok ? int(std::min<UINT>(v, 255)) : 0;
}

// Pass false for fields when the change came from typing: rewriting them would disturb the text
// being edited. A typed 300 therefore stays visible while the swatch shows 255.
void ShowColour(HWND dlg, Picker* p, bool fields) {
    if (fields) {
        p->filling = true;
        SetDlgItemInt(dlg, COLOR_RED, GetRValue(p->colour), FALSE);
        SetDlgItemInt(dlg, COLOR_GREEN, GetGValue(p->colour), FALSE);
        SetDlgItemInt(dlg, COLOR_BLUE, GetBValue(p->colour), FALSE);
        p->filling = false;
    }
    if (HWND swatch = GetDlgItem(dlg, COLOR_CURRENT)) InvalidateRect(swatch, nullptr, TRUE);
}

// The swatch and the custom colour buttons are statics painted in their colours.
COLORREF ColourOf(HWND dlg, Picker* p, int id) {
    if (id == COLOR_CURRENT) return p->colour;
    if (id >= COLOR_CUSTOM1 && id < COLOR_CUSTOM1 + 16 && p->cc->lpCustColors) return p->cc->lpCustColors[id - COLOR_CUSTOM1];
    return GetSysColor(COLOR_BTNFACE);
}

INT_PTR CALLBACK PickerProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer; messages can arrive before that, hence the
    // tests for null below.
    auto* p = reinterpret_cast<Picker*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        p = reinterpret_cast<Picker*>(lParam);
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        ShowColour(dlg, p, true);
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        if (!p) return FALSE;
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id != COLOR_CURRENT && (id < COLOR_CUSTOM1 || id >= COLOR_CUSTOM1 + 16)) return FALSE;
        // The brush is used for painting after this procedure returns, so it can't be deleted
        // here. It is kept until the next request replaces it, which leaves at most one alive.
        static HBRUSH brush = nullptr;
        if (brush) DeleteObject(brush);
        brush = CreateSolidBrush(ColourOf(dlg, p, id));
        return reinterpret_cast<INT_PTR>(brush);
    }
    case WM_COMMAND: {
        if (!p) return FALSE;
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if ((id == COLOR_RED || id == COLOR_GREEN || id == COLOR_BLUE) && code == EN_CHANGE && !p->filling) {
            p->colour = RGB(Field(dlg, COLOR_RED), Field(dlg, COLOR_GREEN), Field(dlg, COLOR_BLUE));
            ShowColour(dlg, p, false);
        } else if (id >= COLOR_CUSTOM1 && id < COLOR_CUSTOM1 + 16 && code == STN_CLICKED && p->cc->lpCustColors) {
            // The fields are refilled as well, since OK takes the colour from them.
            p->colour = p->cc->lpCustColors[id - COLOR_CUSTOM1];
            ShowColour(dlg, p, true);
        } else if (id == COLOR_ADD && p->cc->lpCustColors) {
            // Writes straight into the caller's array, so an added colour stays even if the dialog
            // is then cancelled. The seventeenth add wraps round and overwrites the first slot.
            p->cc->lpCustColors[p->nextCustom] = p->colour;
            if (HWND box = GetDlgItem(dlg, COLOR_CUSTOM1 + p->nextCustom)) InvalidateRect(box, nullptr, TRUE);
            p->nextCustom = (p->nextCustom + 1) % 16;
        } else if (id == IDOK) {
            p->colour = RGB(Field(dlg, COLOR_RED), Field(dlg, COLOR_GREEN), Field(dlg, COLOR_BLUE));
            EndDialog(dlg, IDOK);
        } else if (id == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

}  // namespace

BOOL ChooseColorW(LPCHOOSECOLORW cc) {
    using namespace talvo::user::commdlg;
    // Cleared first so that the caller can tell a cancel, which returns FALSE with the error still
    // 0, from a failure.
    SetExtendedError(0);
    if (!cc || cc->lStructSize != sizeof(CHOOSECOLORW)) {
        SetExtendedError(CDERR_STRUCTSIZE);
        return FALSE;
    }
    if (cc->Flags & CC_ENABLEHOOK) {
        SetExtendedError(CDERR_NOHOOK);  // no hook procedure is called by this picker
        return FALSE;
    }
    Picker picker;
    picker.cc = cc;
    // Without CC_RGBINIT the picker starts from black; the mask drops the top byte, which holds no
    // colour.
    picker.colour = (cc->Flags & CC_RGBINIT) ? (cc->rgbResult & 0x00FFFFFF) : 0;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
    TemplateBuilder t(style, 214, 124, u"Color");
    const DWORD child = WS_CHILD | WS_VISIBLE;
    // The first argument is the template's class atom: 0x80 a button, 0x81 an edit field, 0x82 a
    // static. Labels share the id 0xFFFF because nothing looks them up.
    t.Item(0x82, 0xFFFF, child, 7, 7, 100, 8, u"&Custom colors:");
    // Two rows of eight boxes, 13 units apart: i = 10 is column 2 of row 1, at x = 7 + 26 = 33 and
    // y = 19 + 13 = 32. SS_NOTIFY is what makes a static report the clicks PickerProc waits for.
    for (int i = 0; i < 16; ++i)
        t.Item(0x82, WORD(COLOR_CUSTOM1 + i), child | SS_NOTIFY | WS_BORDER, short(7 + (i % 8) * 13), short(19 + (i / 8) * 13), 11, 11, u"");
    t.Item(0x80, COLOR_ADD, child | WS_TABSTOP | BS_PUSHBUTTON, 7, 48, 104, 14, u"&Add to Custom Colors");
    t.Item(0x82, COLOR_CURRENT, child | WS_BORDER, 122, 7, 85, 40, u"");
    const struct {
        int id;
        const char16_t* label;
        short y;
    } fields[] = {{COLOR_RED, u"&Red:", 54}, {COLOR_GREEN, u"&Green:", 70}, {COLOR_BLUE, u"Bl&ue:", 86}};
    for (const auto& f : fields) {
        // Each label must come just before its field, because its Alt key moves the focus to the
        // next control that can take it.
        t.Item(0x82, 0xFFFF, child, 122, short(f.y + 2), 40, 8, f.label);
        // ES_NUMBER keeps typing to digits but sets no upper limit; Field does that.
        t.Item(0x81, WORD(f.id), child | WS_TABSTOP | WS_BORDER | ES_NUMBER, 165, f.y, 42, 12, u"");
    }
    t.Item(0x80, IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP, 103, 104, 50, 14, u"OK");
    t.Item(0x80, IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 157, 104, 50, 14, u"Cancel");
    const INT_PTR answer =
        DialogBoxIndirectParamSizedW(nullptr, t.Data(), t.Size(), cc->hwndOwner, PickerProc, reinterpret_cast<LPARAM>(&picker));
    // The buttons end the dialog with positive ids, so 0 or less means it could not be run.
    if (answer <= 0) {
        SetExtendedError(CDERR_DIALOGFAILURE);
        return FALSE;
    }
    if (answer != IDOK) return FALSE;
    cc->rgbResult = picker.colour;
    return TRUE;
}
