/*
 * Runs a modal dialog that picks the track or output port a widget sends to and writes the pick
 * into the widget's binding. ChooseWidgetBinding fills a Chooser on its own stack, publishes it
 * through g_chooser and starts the dialog, whose procedure finds its state there. Selecting a row
 * or typing updates the Chooser's text, and OK has Accept parse that text into a track or port.
 * Nothing reaches the widget until the dialog has closed with OK, so Cancel needs no undoing.
 */
#include "panels/WidgetBindingDlg.h"

#include <cstdio>

#include "panels/Dependent.h"
#include "panels/Panel.h"
#include "panels/Widget.h"
#include "platform/mfc/String.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace {

const int kMaxTracks = 256;

// One dialog at a time, on the UI thread.
struct Chooser {
    CWidget* widget = nullptr;
    CPanel* panel = nullptr;
    CDependent* node = nullptr;
    BOOL portMode = FALSE;
    int track = 0, port = 0;
    const std::vector<std::u16string>* devices = nullptr;
    // The bare number Accept will parse, kept apart from the combo's own text because a listed row
    // reads like "3: Bass", which ParseIntStrict refuses.
    WCHAR text[256] = {};
};
// Set just while the dialog runs. It is both the procedure's way to its state and the mark that a
// chooser is already open.
Chooser* g_chooser = nullptr;
DLGPROC g_hook = nullptr;

CString BindingText(UINT id) {
    WCHAR buffer[256] = {};
    LoadStringW(AfxGetResourceHandle(), id, buffer, 256);
    return CString(buffer);
}

std::u16string Number(int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", n);
    return std::u16string(digits, digits + std::char_traits<char>::length(digits));
}

void SetText(Chooser* c, int n) {
    const std::u16string t = Number(n);
    std::char_traits<char16_t>::copy(c->text, t.c_str(), t.size() + 1);
}

// The project's tracks by their panel index; a project may leave indexes unused.
std::vector<int> TrackIndexes(const CPanel* panel) {
    std::vector<int> indexes;
    // A null panel ends the loop at once and gives an empty list.
    for (int i = 0; panel && i < kMaxTracks; ++i)
        if (panel->HasTrack(i)) indexes.push_back(i);
    return indexes;
}

void FillTrackCombo(HWND combo, const CPanel* panel, int current) {
    // Redrawing is off while rows are added. Windows does not repaint on its own when it is
    // switched back on, hence the invalidation at the end.
    SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    BOOL selected = FALSE;
    for (int i : TrackIndexes(panel)) {
        std::u16string name;
        panel->GetTrackName(i, &name);
        const std::u16string row = Number(i + 1) + u": " + name;
        const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        // Panel indexes count from zero but current and the row's number count from one, so index
        // 4 is listed as 5.
        if (i + 1 == current) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0), selected = TRUE;
    }
    // A bound track the project lacks still gets a row, with its number alone, so the present
    // binding stays visible. A current of 0 selects nothing.
    if (!selected && current > 0) {
        const std::u16string row = Number(current);
        const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
    SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(combo, nullptr, TRUE);
}

void FillPortCombo(HWND combo, const std::vector<std::u16string>& devices, int current) {
    SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    BOOL selected = FALSE;
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::u16string row = Number(static_cast<int>(i) + 1) + u": " + devices[i];
        const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        if (static_cast<int>(i) == current) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0), selected = TRUE;
    }
    // Here current is a zero-based port. One with no device behind it, as when the device list is
    // empty, is shown as a bare number.
    if (!selected) {
        const std::u16string row = Number(current);
        const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
    SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(combo, nullptr, TRUE);
}

void ShowFieldError(HWND dialog, int id, const CString& message) {
    HWND active = GetActiveWindow();
    // Parented to the active window so the box comes up in front. Focus goes back to the field
    // only after the user has dismissed it.
    MessageBoxW(active ? active : dialog, message.GetString(), BindingText(kBindingErrorCaption).GetString(), MB_OK | MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, id));
}

// TRUE when the typed text is a number the mode takes; it then becomes the choice.
BOOL Accept(HWND dialog, Chooser* c) {
    int value = 0;
    const BOOL parsed = ParseIntStrict(c->text, &value);
    if (c->portMode) {
        const int devices = static_cast<int>(c->devices->size());
        // With no devices there is nothing to check against, so OK closes the dialog;
        // ChooseWidgetBinding then skips the port write.
        if (devices == 0) return TRUE;
        // With four devices, 0 to 3 pass and 4 is refused. Empty text parses as 0 and so means the
        // first port.
        if (!parsed || value < 0 || value > devices - 1) {
            CString message;
            message.Format(BindingText(kBindingPortRange).GetString(), 0, devices - 1);
            ShowFieldError(dialog, kBindingPortCombo, message);
            return FALSE;
        }
        c->port = value;
        return TRUE;
    }
    // Only the number's range is checked, not whether the project has that track. Empty text
    // parses as 0 and is refused here.
    if (!parsed || value < 1 || value > kMaxTracks) {
        ShowFieldError(dialog, kBindingTrackCombo, BindingText(kBindingTrackRange));
        return FALSE;
    }
    c->track = value;
    return TRUE;
}

void TakeEditText(HWND combo, Chooser* c) {
    // Cleared first so that a failed read leaves empty text and not the previous choice.
    c->text[0] = 0;
    GetWindowTextW(combo, c->text, 256);
}

INT_PTR CALLBACK WidgetBindingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Chooser* c = g_chooser;
    if (!c) return FALSE;
    // The hook comes first for every message but WM_INITDIALOG, which it gets below once the
    // controls are filled; its answer to that one is ignored.
    if (g_hook && message != WM_INITDIALOG && g_hook(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG: {
        const BOOL bindable = c->node && (c->node->IsConstant() || c->node->IsVariable());
        // An expression, or no node at all, still opens the dialog but with the combo disabled, as
        // does port mode without devices.
        const BOOL enabled = bindable && (!c->portMode || !c->devices->empty());
        HWND track = GetDlgItem(dialog, kBindingTrackCombo), port = GetDlgItem(dialog, kBindingPortCombo);
        HWND shown = c->portMode ? port : track;
        ShowWindow(c->portMode ? track : port, SW_HIDE);
        ShowWindow(shown, SW_SHOW);
        SetDlgItemTextW(dialog, kBindingLabel, BindingText(c->portMode ? kBindingPortLabel : kBindingTrackLabel).GetString());
        if (c->portMode)
            FillPortCombo(port, *c->devices, c->port);
        else
            FillTrackCombo(track, c->panel, c->track);
        EnableWindow(shown, enabled);
        SetFocus(shown);
        if (g_hook) g_hook(dialog, message, wParam, lParam);
        // FALSE tells the dialog manager that focus has been set here; TRUE would let it move
        // focus to its own default control.
        return FALSE;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        HWND combo = GetDlgItem(dialog, id);
        if (id == kBindingTrackCombo || id == kBindingPortCombo) {
            if (code == CBN_SELCHANGE) {
                const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
                if (id == kBindingPortCombo && index >= 0 && index < static_cast<LRESULT>(c->devices->size())) {
                    c->port = static_cast<int>(index);
                    SetText(c, c->port);
                } else if (id == kBindingTrackCombo && index >= 0) {
                    // Rows map back to tracks by position, which requires the combo to keep
                    // insertion order. With tracks at indexes 0, 2 and 5, row 1 means index 2 and
                    // so track 3. The extra row for a missing track lies past the list and is
                    // ignored.
                    const std::vector<int> tracks = TrackIndexes(c->panel);
                    if (index >= static_cast<LRESULT>(tracks.size())) return TRUE;
                    c->track = tracks[static_cast<size_t>(index)] + 1;
                    SetText(c, c->track);
                }
            } else if (code == CBN_EDITCHANGE) {
                TakeEditText(combo, c);
            } else if (code == CBN_DBLCLK) {
                // A double-clicked row is chosen as OK would choose it.
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            return TRUE;
        }
        if (id == IDOK) {
            // A refused entry leaves the dialog open with focus on the field.
            if (Accept(dialog, c)) EndDialog(dialog, 1);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

void SetWidgetBindingDialogHook(DLGPROC hook) { g_hook = hook; }

// Writes value only on success, so a caller's variable is untouched when the text is refused.
BOOL ParseIntStrict(const WCHAR* text, int* value) {
    if (!text) return FALSE;
    auto blank = [](WCHAR ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; };
    const WCHAR* p = text;
    while (blank(*p)) ++p;
    BOOL negative = FALSE;
    if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
    while (blank(*p)) ++p;
    // Once n reaches 2^32 further digits are skipped but still consumed: "99999999999" stops at
    // 9999999999 and is then clamped to 2147483647.
    long long n = 0;
    while (*p >= u'0' && *p <= u'9') {
        // Held past the int range so an overlong number stays out of range rather than wrapping.
        if (n < 0x100000000LL) n = n * 10 + (*p - u'0');
        ++p;
    }
    while (blank(*p)) ++p;
    // Anything left over refuses the whole text, so "12a" is not read as 12.
    if (*p) return FALSE;
    if (negative) n = -n;
    if (n > 0x7FFFFFFFLL) n = 0x7FFFFFFFLL;
    if (n < -0x7FFFFFFFLL - 1) n = -0x7FFFFFFFLL - 1;
    *value = static_cast<int>(n);
    return TRUE;
}

BOOL ChooseWidgetBinding(HWND owner, CWidget* widget, const std::vector<std::u16string>& devices) {
    // The modal loop keeps dispatching messages, so a second request can arrive while a chooser is
    // open; it is turned down.
    if (!widget || g_chooser) return FALSE;
    Chooser c;
    c.widget = widget;
    c.panel = widget->GetOwner();
    c.devices = &devices;
    c.portMode = widget->GetOutputMode() == 1;
    if (c.portMode) {
        c.node = widget->GetPortNode();
        c.port = c.node ? c.node->GetValue() : 0;
        SetText(&c, c.port);
    } else {
        c.node = widget->GetTrackNode();
        c.track = widget->GetTrackIndex() + 1;
        SetText(&c, c.track);
    }
    HWND parent = owner ? GetLastActivePopup(GetActiveWindow() ? GetActiveWindow() : owner) : nullptr;
    // Must be set before DialogBoxParamW, which delivers WM_INITDIALOG before it returns, and
    // cleared afterwards because c dies with this call.
    g_chooser = &c;
    const INT_PTR result = DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kBindingDialog), parent,
                                           &WidgetBindingDlgProc, 0);
    g_chooser = nullptr;
    // Covers Cancel, which ends with 0, and a dialog that could not be created, which gives -1.
    if (result != 1) return FALSE;
    CPanel* panel = c.panel;
    if (panel) panel->SetEnabled(FALSE);
    if (CDependent* node = c.node) {
        const BOOL haveDevice = !devices.empty();
        // A constant binding has its text replaced and the other binding's text set to null. A
        // variable keeps its binding and takes the number as its value. An expression matches
        // neither and is not written, though the call still returns TRUE.
        if (node->IsConstant()) {
            if (!c.portMode) {
                widget->SetTrackNumber(c.track);
                widget->SetPortText(nullptr);
            } else if (haveDevice) {
                widget->SetTrackText(nullptr);
                const std::u16string port = Number(c.port);
                widget->SetPortText(port.c_str());
            }
        } else if (node->IsVariable()) {
            if (!c.portMode)
                node->SetValue(c.track, FALSE, nullptr, TRUE);
            else if (haveDevice)
                node->SetValue(c.port, FALSE, nullptr, TRUE);
        }
    }
    if (panel) panel->SetEnabled(TRUE);
    return TRUE;
}
