/*
 * Runs a modal dialog whose fields are described by a table of entries. Run wraps the table in a
 * descriptor and passes it to PanelDialogProc; SetUp then fills the controls, hooks its own key
 * handling into number fields and check boxes and adds spin arrows, and OnOk reads the fields back
 * into the table. The descriptor is found through the dialog's DWLP_USER slot, or through
 * g_pending until SetUp has stored it there. Values pass between text and number by the entry's
 * kind, the 16-bit kinds going through a WORD.
 */
#include "panels/PanelDialog.h"

#include <vector>

#include "panels/SpinCtrl.h"
#include "panels/ValueText.h"
#include "platform/mfc/String.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"

namespace {

// Belongs to Run, which deletes it after the dialog has closed; items stays the caller's table and
// is changed in place. hook may be null.
struct Desc {
    PanelDlgItem* items;
    int count;
    DLGPROC hook;
    BOOL modal;
    ITimeServer* time;
};

// Process-wide, as one such dialog runs at a time: the descriptor of a dialog not yet holding its
// own, and the edit and check box procedures the entries' controls were subclassed from.
Desc* g_pending = nullptr;
WNDPROC g_editProc = nullptr;
WNDPROC g_checkProc = nullptr;
PanelNoteInput g_noteInput = nullptr;

// The current resource module: the program's resource library.
HINSTANCE Library() { return AfxGetResourceHandle(); }

// Holds at most 255 characters; a string missing from the resources comes out empty.
CString Text(UINT id) {
    WCHAR buffer[256] = {};
    LoadStringW(Library(), id, buffer, 256);
    return CString(buffer);
}

bool IsNumberKind(int kind) { return (kind >= 1 && kind <= 14) || kind == 22 || kind == 23; }
// Number kinds filled from the table and read back (7 and 8 only get arrows).
bool IsValueKind(int kind) { return IsNumberKind(kind) && kind != 7 && kind != 8; }
// The value calls take these kinds as 16 bits, so they must be given the address of a WORD, not of
// an int; a stored -1 is thus passed on as 65535.
bool IsWordKind(int kind) { return kind == 8 || kind == 9 || kind == 12; }

// Windows sends messages such as WM_SETFONT before WM_INITDIALOG, when the slot is still null;
// g_pending covers those.
Desc* DescOf(HWND dialog) {
    Desc* d = reinterpret_cast<Desc*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return d ? d : g_pending;
}

PanelDlgItem* ItemOf(Desc* d, int id) {
    if (!d) return nullptr;
    for (int i = 0; i < d->count; ++i)
        if (d->items[i].id == id) return &d->items[i];
    return nullptr;
}

BOOL FormatNumber(const PanelDlgItem& item, int value, WCHAR* text, int size, ITimeServer* time) {
    if (IsWordKind(item.kind)) {
        const WORD w = static_cast<WORD>(value);
        return FormatValue(&w, item.kind, text, size, item.lo, time);
    }
    return FormatValue(&value, item.kind, text, size, item.lo, time);
}

BOOL ParseNumber(const PanelDlgItem& item, const WCHAR* text, int* value, ITimeServer* time) {
    if (IsWordKind(item.kind)) {
        WORD w = static_cast<WORD>(*value);
        if (!ParseValue(text, item.kind, &w, item.lo, item.hi, time)) return FALSE;
        *value = w;
        return TRUE;
    }
    return ParseValue(text, item.kind, value, item.lo, item.hi, time);
}

// What an entry's control holds now, without storing it; FALSE when it does not read.
BOOL ReadEntry(HWND dialog, const PanelDlgItem& item, INT_PTR* value, ITimeServer* time) {
    HWND control = GetDlgItem(dialog, item.id);
    if (IsValueKind(item.kind)) {
        // A field the template lacks keeps its value and does not hold up OK.
        if (!control) return TRUE;
        WCHAR text[65] = {};
        GetWindowTextW(control, text, 65);
        int v = static_cast<int>(*value);
        if (!ParseNumber(item, text, &v, time)) return FALSE;
        *value = v;
        return TRUE;
    }
    switch (item.kind) {
    case kDlgCheck:
        if (control) *value = IsDlgButtonChecked(dialog, item.id) ? 1 : 0;
        return TRUE;
    case kDlgRadio:
        // The value is the place in the group: with lo 1001 and hi 1003, a checked 1002 gives 1.
        // With no button checked the value stays.
        for (int id = item.lo; id <= item.hi; ++id)
            if (IsDlgButtonChecked(dialog, id)) {
                *value = id - item.lo;
                break;
            }
        return TRUE;
    // Text entries and kinds 7 and 8 end here unread; OnOk copies texts itself and puts the other
    // values back unchanged.
    default:
        return TRUE;
    }
}

void SelectAll(HWND dialog, HWND control) {
    SetFocus(control);
    SendMessageW(control, EM_SETSEL, 0, -1);
    (void)dialog;
}

void Refuse(HWND dialog, const PanelDlgItem& item) {
    CString text;
    switch (item.kind) {
    case 1: text.Format(Text(kDlgIntRange).GetString(), item.lo, item.hi); break;
    case 5: text = Text(kDlgBadNote); break;
    case 9: text.Format(Text(kDlgNumberRange).GetString(), item.lo, item.hi); break;
    // Kind 10 keeps its limits in hundredths, so 100 and 30000 show as 1 and 300.
    case 10: text.Format(Text(kDlgNumberRange).GetString(), item.lo / 100, item.hi / 100); break;
    default: text = Text(kDlgBadEntry); break;
    }
    text += u"\n";
    text += Text(kDlgCorrectIt);
    if (text.GetLength() > 128) text = text.Left(128);
    MessageBoxW(dialog, text.GetString(), u"PanelCraft", MB_OK | MB_ICONEXCLAMATION);
    if (HWND control = GetDlgItem(dialog, item.id)) SelectAll(dialog, control);
}

// Every entry is read into a copy first; the table changes only when all read and the span is in
// order, so a Cancel after a refused OK leaves it as it was.
void OnOk(HWND dialog, Desc* d) {
    std::vector<INT_PTR> values(static_cast<size_t>(d->count));
    for (int i = 0; i < d->count; ++i) {
        values[static_cast<size_t>(i)] = d->items[i].value;
        if (!ReadEntry(dialog, d->items[i], &values[static_cast<size_t>(i)], d->time)) {
            Refuse(dialog, d->items[i]);
            return;
        }
    }
    // Only time entries with these two ids form a span; if either is missing, the order is not
    // checked. Equal ends pass.
    int lo = -1, hi = -1;
    for (int i = 0; i < d->count; ++i) {
        const int kind = NormalizeValueKind(d->items[i].kind);
        if (kind != 3 && kind != 4) continue;
        if (d->items[i].id == kDlgMinimumField) lo = i;
        if (d->items[i].id == kDlgMaximumField) hi = i;
    }
    if (lo >= 0 && hi >= 0 && values[static_cast<size_t>(lo)] > values[static_cast<size_t>(hi)]) {
        MessageBoxW(dialog, Text(kDlgSpanReversed).GetString(), u"PanelCraft", MB_OK | MB_ICONEXCLAMATION);
        if (HWND control = GetDlgItem(dialog, kDlgMinimumField)) SelectAll(dialog, control);
        return;
    }
    for (int i = 0; i < d->count; ++i) {
        PanelDlgItem& item = d->items[i];
        if (item.kind == kDlgText) {
            // For a text entry, value is a pointer to the caller's buffer of hi characters,
            // terminator included, so the buffer is filled and value itself left alone.
            WCHAR* buffer = reinterpret_cast<WCHAR*>(item.value);
            if (buffer && item.hi > 0) GetDlgItemTextW(dialog, item.id, buffer, item.hi);
        } else {
            item.value = values[static_cast<size_t>(i)];
        }
    }
    if (d->modal) EndDialog(dialog, 1);
}

// A key's step of a number field: the text read (an unreadable one as 0), stepped, and written
// back when it changed.
void StepField(HWND control, Desc* d, const PanelDlgItem& item, WCHAR key) {
    if (item.kind == kDlgCheck) {
        SendMessageW(control, BM_SETCHECK, key == u'+' ? BST_CHECKED : BST_UNCHECKED, 0);
        return;
    }
    if (!IsNumberKind(item.kind)) return;
    WCHAR text[65] = {};
    GetWindowTextW(control, text, 65);
    int value = 0;
    if (!ParseNumber(item, text, &value, d->time)) value = 0;
    const int before = value;
    if (IsWordKind(item.kind)) {
        WORD w = static_cast<WORD>(value);
        StepValue(key, item.kind, item.lo, item.hi, &w, d->time);
        value = w;
    } else {
        StepValue(key, item.kind, item.lo, item.hi, &value, d->time);
    }
    // Returning here leaves the caret and the selection alone when nothing changed.
    if (value == before) return;
    WCHAR shown[64];
    if (!FormatNumber(item, value, shown, 64, d->time)) return;
    SetWindowTextW(control, shown);
    InvalidateRect(control, nullptr, TRUE);
    UpdateWindow(control);
}

LRESULT CALLBACK NumberFieldProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    Desc* d = DescOf(GetParent(control));
    PanelDlgItem* item = ItemOf(d, GetDlgCtrlID(control));
    if (!item || !IsNumberKind(item->kind)) return CallWindowProcW(g_editProc, control, message, wParam, lParam);
    switch (message) {
    case WM_KEYDOWN:
        // The number pad's plus and minus step the value; the main keys type their sign where the
        // kind allows it.
        if (wParam == VK_ADD || wParam == VK_SUBTRACT) {
            StepField(control, d, *item, wParam == VK_ADD ? u'+' : u'-');
            return 0;
        }
        if (wParam == VK_OEM_PLUS || wParam == VK_OEM_MINUS) {
            const WCHAR typed[2] = {wParam == VK_OEM_PLUS ? u'+' : u'-', 0};
            if (IsValidValueChar(typed[0], item->kind)) SendMessageW(control, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typed));
            return 0;
        }
        break;
    case WM_CHAR: {
        const WCHAR c = static_cast<WCHAR>(wParam);
        if (c == u'\b') break;
        if (c == u'+' || c == u'-') return 0;  // the key-down has dealt with them
        if (c == u'[' || c == u']') {
            StepField(control, d, *item, c);
            return 0;
        }
        if (!IsValidValueChar(c, item->kind)) return 0;
        break;
    }
    // Arrow clicks arrive as scroll messages: a line up or down acts like + or -, a page up or
    // down like ] or [. Other codes are dropped here and do not reach the edit control.
    case WM_VSCROLL: {
        const int code = LOWORD(wParam);
        const WCHAR key = code == SB_LINEUP ? u'+' : code == SB_LINEDOWN ? u'-' : code == SB_PAGEUP ? u']' : code == SB_PAGEDOWN ? u'[' : 0;
        if (key) StepField(control, d, *item, key);
        return 0;
    }
    default:
        break;
    }
    return CallWindowProcW(g_editProc, control, message, wParam, lParam);
}

// BM_SETCHECK sends the dialog no click notification, so a hook waiting for BN_CLICKED does not
// hear of a change made by key.
LRESULT CALLBACK CheckBoxProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR && (wParam == u'+' || wParam == u'-')) {
        SendMessageW(control, BM_SETCHECK, wParam == u'+' ? BST_CHECKED : BST_UNCHECKED, 0);
        return 0;
    }
    return CallWindowProcW(g_checkProc, control, message, wParam, lParam);
}

void Subclass(HWND control, WNDPROC proc, WNDPROC* saved) {
    const WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
    // One saved procedure serves all controls of the kind. If the control were already subclassed,
    // saving old would make the procedure call itself without end.
    if (old != proc) *saved = old;
}

void SetUp(HWND dialog, Desc* d) {
    // Stored before g_pending is cleared, so DescOf finds the descriptor throughout.
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(d));
    if (g_pending == d) g_pending = nullptr;
    RegisterSpinClass();
    const int charWidth = LOWORD(GetDialogBaseUnits());
    for (int i = 0; i < d->count; ++i) {
        PanelDlgItem& item = d->items[i];
        HWND control = GetDlgItem(dialog, item.id);
        if (item.kind == kDlgText) {
            if (!control) continue;
            if (item.value) SetWindowTextW(control, reinterpret_cast<const WCHAR*>(item.value));
            // The limit leaves out the terminator: hi 32 lets 31 characters be typed.
            if (item.hi > 0) SendMessageW(control, EM_LIMITTEXT, static_cast<WPARAM>(item.hi - 1), 0);
        } else if (IsNumberKind(item.kind)) {
            if (!control) continue;
            WCHAR text[64];
            // Kinds 7 and 8, and values that do not format, keep the text the template gave the
            // field.
            if (IsValueKind(item.kind) && FormatNumber(item, static_cast<int>(item.value), text, 64, d->time))
                SetWindowTextW(control, text);
            Subclass(control, &NumberFieldProc, &g_editProc);
            RECT r;
            GetWindowRect(control, &r);
            // The arrows go on the field's right edge, at its height; as a child of the dialog
            // they need its client coordinates.
            POINT corner = {r.right, r.top};
            ScreenToClient(dialog, &corner);
            // The last argument points at a loop local, so the spin window must take the field's
            // handle while it is being created.
            CreateWindowExW(0, kSpinClassName, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, corner.x, corner.y, 2 * charWidth,
                            r.bottom - r.top, dialog, nullptr, nullptr, &control);
        } else if (item.kind == kDlgCheck) {
            if (!control) continue;
            CheckDlgButton(dialog, item.id, item.value ? BST_CHECKED : BST_UNCHECKED);
            Subclass(control, &CheckBoxProc, &g_checkProc);
        } else if (item.kind == kDlgRadio) {
            // The reverse of ReadEntry: lo 1001 and value 1 check 1002 and clear the rest of the
            // group.
            CheckRadioButton(dialog, item.lo, item.hi, item.lo + static_cast<int>(item.value));
        }
    }
}

int Run(ITimeServer* time, HWND parent, LPCWSTR name, const void* dlgTemplate, DWORD size, PanelDlgItem* items,
        int count, DLGPROC hook) {
    Desc* d = new Desc{items, count, hook, TRUE, time};
    g_pending = d;
    const INT_PTR result = name ? DialogBoxParamW(Library(), name, parent, &PanelDialogProc, reinterpret_cast<LPARAM>(d))
                                : DialogBoxIndirectParamSizedW(Library(), dlgTemplate, size, parent, &PanelDialogProc,
                                                               reinterpret_cast<LPARAM>(d));
    // If the dialog was not created, SetUp did not clear this, and it would go on pointing at the
    // deleted descriptor.
    if (g_pending == d) g_pending = nullptr;
    delete d;
    // -1 means the dialog could not be created; after the message the caller gets the same 0 as
    // for a Cancel.
    if (result == -1) {
        MessageBoxW(parent, Text(kDlgCannotOpen).GetString(), u"PanelCraft", MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    // A hook that ends the dialog with another code also counts as not accepted.
    return result == 1 ? 1 : 0;
}

}  // namespace

INT_PTR CALLBACK PanelDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        Desc* d = reinterpret_cast<Desc*>(lParam);
        if (d) SetUp(dialog, d);
    }
    Desc* d = DescOf(dialog);
    // On WM_INITDIALOG the hook runs after SetUp, so it sees filled controls and may change them.
    // A nonzero answer stops the handling below, OK and Cancel included.
    if (d && d->hook && d->hook(dialog, message, wParam, lParam)) return TRUE;
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_TIMER && wParam == kNoteEntryTimer && d) {
        // A note played while a note field has the focus is written into it.
        HWND focus = GetFocus();
        PanelDlgItem* item = focus && GetParent(focus) == dialog ? ItemOf(d, GetDlgCtrlID(focus)) : nullptr;
        BYTE note = 0;
        // The source is polled last, after the focus has proved to be in a note field.
        if (item && item->kind == 5 && g_noteInput && g_noteInput(&note, nullptr)) {
            WCHAR text[64];
            const int value = note & 0x7F;
            if (FormatValue(&value, 5, text, 64, item->lo, d->time)) SetWindowTextW(focus, text);
        }
        return TRUE;
    }
    if (message == WM_COMMAND && d) {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (PanelDlgItem* item = ItemOf(d, id); item && (code == EN_SETFOCUS || code == EN_KILLFOCUS)) {
            const int kind = NormalizeValueKind(item->kind);
            if (kind == 5 && code == EN_SETFOCUS) {
                if (g_noteInput) g_noteInput(nullptr, nullptr);  // what came before is not for this field
                SetTimer(dialog, kNoteEntryTimer, kNoteEntryPeriodMs, nullptr);
            } else if (kind == 5) {
                // The timer is needed only while a note field has the focus.
                KillTimer(dialog, kNoteEntryTimer);
            } else if ((kind == 3 || kind == 4) && code == EN_KILLFOCUS) {
                // A time shows its normal form once left.
                WCHAR text[65] = {};
                GetDlgItemTextW(dialog, id, text, 65);
                int value = 0;
                WCHAR shown[64];
                // An unreadable time stays as typed and is refused at OK.
                if (ParseNumber(*item, text, &value, d->time) && FormatNumber(*item, value, shown, 64, d->time))
                    SetDlgItemTextW(dialog, id, shown);
            }
            return FALSE;
        }
        if (id == IDOK) {
            OnOk(dialog, d);
            return TRUE;
        }
        if (id == IDCANCEL) {
            if (d->modal) EndDialog(dialog, 0);
            return TRUE;
        }
    }
    return FALSE;
}

// Takes effect at once, also for a dialog already open, and holds for later ones until it is set
// again.
void SetPanelDialogNoteInput(PanelNoteInput source) { g_noteInput = source; }

// Blocks until the dialog closes; 1 means OK with the fields read back into items, 0 anything
// else.
int RunPanelDialog(ITimeServer* time, HWND parent, LPCWSTR templateName, PanelDlgItem* items, int count, DLGPROC hook) {
    return Run(time, parent, templateName, nullptr, 0, items, count, hook);
}

int RunPanelDialogIndirect(ITimeServer* time, HWND parent, const void* dlgTemplate, DWORD size, PanelDlgItem* items,
                           int count, DLGPROC hook) {
    return Run(time, parent, nullptr, dlgTemplate, size, items, count, hook);
}
