/*
 * An edit control that works on the text form of a property: it filters typed characters, steps
 * the value by keys or a spin control, and fills in marker times or MIDI notes. Stepping, MIDI
 * input and reformatting use a clone of the property and write only the window text, so the
 * property itself is not changed here. The environment returned by PropEditEnv supplies the spin
 * control, skin bitmaps and marker picker as optional callbacks. The MIDI timer runs from gaining
 * the focus to losing it, and the spin control goes with the window.
 */
#include "foundation/PropEditCtrl.h"

#include <memory>

#include "foundation/props/PropPitch.h"
#include "foundation/props/PropTime.h"
#include "foundation/props/PropVel.h"
#include "foundation/props/Property.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Input.h"
#include "platform/user/WindowMessages.h"

namespace {
// One flag for all these controls. When the focus moves from one to another, the old one clears it
// before the new one sets it, so it ends up TRUE.
BOOL g_propEditFocused = FALSE;
constexpr UINT kSpinId = 0xFFFF;
constexpr UINT_PTR kMidiTimer = 1;
constexpr UINT kMidiInterval = 200;

// The high bit of GetKeyState means the key is down; the low bit is only the toggle state.
BOOL CtrlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
BOOL ShiftHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }
}  // namespace

// A function-local static is built on first use, so it is ready even for code that runs during
// start-up. The helpers below test each callback, so one that is not set gives FALSE or null.
PropEditEnvironment& PropEditEnv() {
    static PropEditEnvironment env;
    return env;
}

BOOL PropEditHasFocus() { return g_propEditFocused; }

BOOL LoadSkinBitmap(UINT id) {
    const PropEditEnvironment& env = PropEditEnv();
    return env.loadSkinBitmap ? env.loadSkinBitmap(id) : FALSE;
}

CBitmap* FindSkinBitmap(UINT id) {
    const PropEditEnvironment& env = PropEditEnv();
    return env.findSkinBitmap ? env.findSkinBitmap(id) : nullptr;
}

void ReleaseSkinBitmap(UINT id) {
    const PropEditEnvironment& env = PropEditEnv();
    if (env.releaseSkinBitmap) env.releaseSkinBitmap(id);
}

// Stretches the whole bitmap over rect. With atLeastBitmapHeight a 24-pixel bitmap in a 20-pixel
// rect is drawn 24 high and reaches below the rect.
BOOL DrawSkinBitmap(HDC dc, UINT id, const RECT& rect, BOOL atLeastBitmapHeight) {
    CBitmap* bitmap = FindSkinBitmap(id);
    BITMAP bm = {};
    if (!dc || !bitmap || !bitmap->GetBitmap(&bm)) return FALSE;
    HDC source = ::CreateCompatibleDC(dc);
    if (!source) return FALSE;
    // The old bitmap must be selected back before the context is deleted, because the skin bitmap
    // lives on and can be selected into only one context at a time.
    HGDIOBJ old = ::SelectObject(source, static_cast<HBITMAP>(*bitmap));
    int height = rect.bottom - rect.top;
    if (atLeastBitmapHeight && height < bm.bmHeight) height = bm.bmHeight;
    const int oldMode = ::SetStretchBltMode(dc, COLORONCOLOR);
    ::StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, height, source, 0, 0, bm.bmWidth, bm.bmHeight,
                 SRCCOPY);
    ::SetStretchBltMode(dc, oldMode);
    ::SelectObject(source, old);
    ::DeleteDC(source);
    return TRUE;
}

namespace {
// A null property passes through, since dynamic_cast of null gives null. The result is also null
// when the property takes no MIDI or has no source.
IMidiNoteListener* MidiListenerOf(const CProperty* property) {
    const auto* midi = dynamic_cast<const CPropNeedsMIDI*>(property);
    IMidiNoteSource* source = midi ? midi->GetMidiSource() : nullptr;
    return source ? source->GetListener() : nullptr;
}
}  // namespace

CPropEditCtrl::CPropEditCtrl(CProperty* property, BOOL reformatOnFocusLoss)
    : m_property(property), m_reformatOnFocusLoss(reformatOnFocusLoss) {}

// The property is not deleted here; it must outlive the control.
CPropEditCtrl::~CPropEditCtrl() { DestroySpin(); }

// Called from WM_DESTROY and again from the destructor. Clearing the pointer makes the second call
// do nothing.
void CPropEditCtrl::DestroySpin() {
    if (!m_spin) return;
    if (m_spin->GetSafeHwnd()) m_spin->DestroyWindow();
    delete m_spin;
    m_spin = nullptr;
}

// Places the spin control at the right edge of the edit, in the parent's coordinates, and leaves
// rect empty when there is no window or parent. With shrink it also moves the edit: at a button
// width of 10, an edit from 100 to 180 ends at 160 and the spin takes 160 to 180. Each call with
// shrink narrows the edit again.
void CPropEditCtrl::GetSpinRect(RECT* rect, BOOL shrink) {
    if (!rect) return;
    *rect = RECT{};
    CWnd* parent = GetParent();
    if (!GetSafeHwnd() || !parent) return;
    const PropEditEnvironment& env = PropEditEnv();
    const int width = 2 * env.buttonWidth;
    CRect edit;
    GetWindowRect(&edit);
    parent->ScreenToClient(&edit);
    CRect spin(edit.right, edit.top, edit.right + width, edit.bottom);
    if (shrink && edit.Width() > width) {
        edit.right -= width;
        MoveWindow(&edit);
        spin = CRect(edit.right, edit.top, edit.right + width, edit.bottom);
    }
    // A low edit gets a taller spin, centred on it. With a line height of 16 the minimum is 24; an
    // edit 20 high at top 50 gives a spin from 48 to 72, which is then pushed back inside the
    // parent if it sticks out.
    const int tall = env.lineHeight * 3 / 2;
    if (edit.Height() < tall) {
        spin.top = edit.top + (edit.Height() - tall) / 2;
        spin.bottom = spin.top + tall;
        CRect client;
        parent->GetClientRect(&client);
        if (spin.top < 0) spin.OffsetRect(0, -spin.top);
        else if (spin.bottom > client.bottom) spin.OffsetRect(0, client.bottom - spin.bottom);
    }
    *rect = spin;
}

// Gives FALSE if a spin control exists already. The one created here belongs to this object and is
// freed by DestroySpin.
BOOL CPropEditCtrl::CreateSpin(BOOL shrink) {
    if (m_spin || !GetSafeHwnd()) return FALSE;
    const PropEditEnvironment& env = PropEditEnv();
    if (!env.createSpin) return FALSE;
    RECT rect;
    GetSpinRect(&rect, shrink);
    m_spin = env.createSpin(this, rect, GetParent(), kSpinId);
    return m_spin != nullptr;
}

void CPropEditCtrl::MoveSpin(BOOL shrink) {
    if (!m_spin || !m_spin->GetSafeHwnd()) return;
    RECT rect;
    GetSpinRect(&rect, shrink);
    m_spin->MoveWindow(&rect);
}

// Steps what the user sees, not the stored value: the current text is parsed into a clone,
// stepped, and formatted back into the window.
void CPropEditCtrl::ApplyStepKey(WCHAR key) {
    if (!m_property || !m_property->CanSpin() || !GetSafeHwnd()) return;
    CProperty* clone = m_property->Clone();
    if (!clone) return;
    CString text;
    GetWindowText(text);
    clone->Parse(text.GetString());  // on failure the clone keeps the property's value
    clone->Step(key);
    clone->Format(text);
    delete clone;
    SetWindowText(text.GetString());
    SetSel(0, -1);
    if (m_notifyParentOnStep) {
        CWnd* parent = GetParent();
        // The parent sees the step as a scroll message from this edit: '+' and '-' as a line, ']'
        // and '[' as a page.
        UINT code = key == u'+' ? SB_LINEUP : key == u'-' ? SB_LINEDOWN : key == u']' ? SB_PAGEUP : SB_PAGEDOWN;
        if (parent) parent->SendMessage(WM_VSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(GetSafeHwnd()));
    }
}

// A temporary time property turns the picked ticks into text in the provider's format. Cancelling
// the picker leaves the text alone.
BOOL CPropEditCtrl::InsertMarkerTime(ITimePropertyHostProvider* provider) {
    if (!provider || !m_property || !m_property->NeedsTime()) return FALSE;
    const PropEditEnvironment& env = PropEditEnv();
    LONG ticks = 0;
    if (!env.pickMarkerTime || !env.pickMarkerTime(&ticks)) return FALSE;
    CPropTime time(provider, ticks, 0, 0x7FFFFFFF, FALSE);
    CString text;
    time.Format(text);
    SetWindowText(text.GetString());
    SetSel(0, -1);
    return TRUE;
}

ITimePropertyHostProvider* CPropEditCtrl::ActiveTimeProvider() {
    const PropEditEnvironment& env = PropEditEnv();
    return env.activeTimeProvider ? env.activeTimeProvider() : nullptr;
}

void CPropEditCtrl::StartMidiInput() {
    if (!m_property || !m_property->NeedsMIDI()) return;
    // Notes played before the control took the focus are not for it.
    if (IMidiNoteListener* listener = MidiListenerOf(m_property)) listener->GetNote(nullptr, nullptr);
    // Remembers whether the timer really started, so StopMidiInput kills only a running one.
    m_midiTimer = SetTimer(kMidiTimer, kMidiInterval) != 0;
}

void CPropEditCtrl::StopMidiInput() {
    if (!m_midiTimer) return;
    KillTimer(kMidiTimer);
    m_midiTimer = FALSE;
}

// Runs on each timer tick. Until a new note arrives GetNote gives FALSE and the text stays, so
// typing is not overwritten.
void CPropEditCtrl::FillFromMidi() {
    if (!m_property) return;
    std::unique_ptr<CProperty> clone(m_property->Clone());
    IMidiNoteListener* listener = MidiListenerOf(clone.get());
    if (!listener) return;
    BYTE note = 0, velocity = 0;
    // A pitch property takes the note number and a velocity property the velocity; for any other
    // kind the note is not fetched.
    if (auto* pitch = dynamic_cast<CPropPitch*>(clone.get())) {
        if (!listener->GetNote(&note, nullptr)) return;
        pitch->SetValue(note);
    } else if (auto* vel = dynamic_cast<CPropVel*>(clone.get())) {
        if (!listener->GetNote(nullptr, &velocity)) return;
        vel->SetValue(velocity);
    } else {
        return;
    }
    CString text;
    clone->Format(text);
    SetWindowText(text.GetString());
    SetSel(0, -1);
}

// Turns the editing shortcuts into edit messages before the key is dispatched. TRUE ends the
// handling there, so neither a key-down nor a character message follows.
BOOL CPropEditCtrl::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN && CtrlHeld()) {
        UINT command = 0;
        switch (msg->wParam) {
            case 'C': command = WM_COPY; break;
            case 'V': command = WM_PASTE; break;
            case 'X': command = WM_CUT; break;
            // With undo by Ctrl+Z off, the command stays 0 and the key goes on to the base class.
            case 'Z': command = m_allowCtrlZ ? EM_UNDO : 0; break;
            default: break;
        }
        if (command) {
            ::SendMessageW(msg->hwnd, command, 0, 0);
            return TRUE;
        }
    }
    return CEdit::PreTranslateMessage(msg);
}

LRESULT CPropEditCtrl::HandleChar(WPARAM wParam, LPARAM lParam) {
    const WCHAR ch = static_cast<WCHAR>(wParam);
    // Backspace arrives as a character too, and goes through ahead of the validity test so that it
    // works whatever the property accepts.
    if (ch == u'\b') return CEdit::WindowProc(WM_CHAR, wParam, lParam);
    if (ch == u'+' || ch == u'-') return 0;  // the key-down handling took these
    if (ch == u'[' || ch == u']') {
        ApplyStepKey(ch);
        return 0;
    }
    if (m_property && !m_property->IsValidChar(ch)) return 0;
    return CEdit::WindowProc(WM_CHAR, wParam, lParam);
}

LRESULT CPropEditCtrl::HandleKeyDown(WPARAM wParam, LPARAM lParam) {
    switch (wParam) {
        // The keys of the numeric pad step the value. The '+' or '-' character that follows is
        // swallowed in HandleChar.
        case VK_ADD: ApplyStepKey(u'+'); return 0;
        case VK_SUBTRACT: ApplyStepKey(u'-'); return 0;
        case VK_F5: InsertMarkerTime(ActiveTimeProvider()); break;
        case VK_OEM_PLUS:
        case VK_OEM_MINUS: {
            const BOOL plus = wParam == VK_OEM_PLUS;
            // Types the sign itself, since HandleChar drops it. Plus needs Shift and minus must be
            // without it; Shift with the minus key fails the test and goes on as an ordinary key.
            // Both sides are exactly 0 or 1, so they can be compared.
            if (plus == ShiftHeld()) {
                const WCHAR ch = plus ? u'+' : u'-';
                if (m_property && m_property->IsValidChar(ch)) {
                    const WCHAR text[2] = {ch, 0};
                    ReplaceSel(text, TRUE);
                    return 0;
                }
            }
            break;
        }
        default: break;
    }
    return CEdit::WindowProc(WM_KEYDOWN, wParam, lParam);
}

LRESULT CPropEditCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CHAR: return HandleChar(wParam, lParam);
        case WM_KEYDOWN: return HandleKeyDown(wParam, lParam);
        // Scroll messages, such as those of a spin control, are mapped to the same four step keys
        // as the keyboard.
        case WM_VSCROLL:
            switch (LOWORD(wParam)) {
                case SB_LINEUP: ApplyStepKey(u'+'); break;
                case SB_LINEDOWN: ApplyStepKey(u'-'); break;
                case SB_PAGEUP: ApplyStepKey(u']'); break;
                case SB_PAGEDOWN: ApplyStepKey(u'['); break;
                default: break;
            }
            return 0;
        case WM_SETFOCUS:
            g_propEditFocused = TRUE;
            StartMidiInput();
            break;
        case WM_TIMER:
            // Other timers belong to the edit control itself and must reach it.
            if (wParam != kMidiTimer) break;
            FillFromMidi();
            return 0;
        case WM_KILLFOCUS: {
            g_propEditFocused = FALSE;
            StopMidiInput();
            if (m_reformatOnFocusLoss && m_property) {
                CProperty* clone = m_property->Clone();
                CString text;
                GetWindowText(text);
                // Text that does not parse stays as typed, so the user can correct it. The
                // property is not updated in either case.
                if (clone && clone->Parse(text.GetString())) {
                    clone->Format(text);
                    SetWindowText(text.GetString());
                }
                delete clone;
            }
            break;
        }
        case WM_SHOWWINDOW:
            // The spin control is a window of its own, so showing and enabling are passed on by
            // hand. SW_SHOWNA shows it without taking the activation.
            if (m_spin && m_spin->GetSafeHwnd()) m_spin->ShowWindow(wParam ? SW_SHOWNA : SW_HIDE);
            break;
        case WM_ENABLE:
            if (m_spin && m_spin->GetSafeHwnd()) m_spin->EnableWindow(static_cast<BOOL>(wParam));
            break;
        case WM_DESTROY:
            // The timer is killed while the window handle is still valid.
            StopMidiInput();
            DestroySpin();
            break;
        default: break;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}
