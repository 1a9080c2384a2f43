/*
 * Keeps the process-wide state of keys, pointer, cursor, focus, activation and capture in S(), and
 * turns input into messages for the right window. S().keys follows the messages as they are taken,
 * while S().asyncKeys follows SetAsyncKey, so the two can differ for a while. Messages are first
 * pointed at the capture or focus window, and key presses become characters from the state
 * recorded in S().keys. The functions hold S().lock for short blocks and let go of it before
 * sending a message, because a window procedure may call back in; handles are therefore looked up
 * again afterwards.
 */
#include "platform/user/Input.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/user/Display.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Hook.h"
#include "platform/user/QueueInternal.h"
#include "platform/user/Window.h"
#include "platform/user/WindowInternal.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"

using namespace talvo::user;

namespace {

// Ties a virtual key to its scan code. `extended` tells apart keys that share one, such as Num 7
// and Home at 0x47. Searches take the first match, so row order matters: the generic VK_CONTROL
// stands before VK_LCONTROL and wins for 0x1D.
struct KeyInfo {
    BYTE vk;
    BYTE scan;
    bool extended;
    const char16_t* name;
};

// Scan codes of a US keyboard and the names Windows gives the keys.
const KeyInfo kKeys[] = {
    {VK_ESCAPE, 0x01, false, u"Esc"},       {'1', 0x02, false, u"1"},
    {'2', 0x03, false, u"2"},               {'3', 0x04, false, u"3"},
    {'4', 0x05, false, u"4"},               {'5', 0x06, false, u"5"},
    {'6', 0x07, false, u"6"},               {'7', 0x08, false, u"7"},
    {'8', 0x09, false, u"8"},               {'9', 0x0A, false, u"9"},
    {'0', 0x0B, false, u"0"},               {VK_OEM_MINUS, 0x0C, false, u"-"},
    {VK_OEM_PLUS, 0x0D, false, u"="},       {VK_BACK, 0x0E, false, u"Backspace"},
    {VK_TAB, 0x0F, false, u"Tab"},          {'Q', 0x10, false, u"Q"},
    {'W', 0x11, false, u"W"},               {'E', 0x12, false, u"E"},
    {'R', 0x13, false, u"R"},               {'T', 0x14, false, u"T"},
    {'Y', 0x15, false, u"Y"},               {'U', 0x16, false, u"U"},
    {'I', 0x17, false, u"I"},               {'O', 0x18, false, u"O"},
    {'P', 0x19, false, u"P"},               {VK_OEM_4, 0x1A, false, u"["},
    {VK_OEM_6, 0x1B, false, u"]"},          {VK_RETURN, 0x1C, false, u"Enter"},
    {VK_CONTROL, 0x1D, false, u"Ctrl"},     {VK_LCONTROL, 0x1D, false, u"Ctrl"},
    {VK_RCONTROL, 0x1D, true, u"Right Ctrl"}, {'A', 0x1E, false, u"A"},
    {'S', 0x1F, false, u"S"},               {'D', 0x20, false, u"D"},
    {'F', 0x21, false, u"F"},               {'G', 0x22, false, u"G"},
    {'H', 0x23, false, u"H"},               {'J', 0x24, false, u"J"},
    {'K', 0x25, false, u"K"},               {'L', 0x26, false, u"L"},
    {VK_OEM_1, 0x27, false, u";"},          {VK_OEM_7, 0x28, false, u"'"},
    {VK_OEM_3, 0x29, false, u"`"},          {VK_SHIFT, 0x2A, false, u"Shift"},
    {VK_LSHIFT, 0x2A, false, u"Shift"},     {VK_OEM_5, 0x2B, false, u"\\"},
    {'Z', 0x2C, false, u"Z"},               {'X', 0x2D, false, u"X"},
    {'C', 0x2E, false, u"C"},               {'V', 0x2F, false, u"V"},
    {'B', 0x30, false, u"B"},               {'N', 0x31, false, u"N"},
    {'M', 0x32, false, u"M"},               {VK_OEM_COMMA, 0x33, false, u","},
    {VK_OEM_PERIOD, 0x34, false, u"."},     {VK_OEM_2, 0x35, false, u"/"},
    {VK_DIVIDE, 0x35, true, u"Num /"},      {VK_RSHIFT, 0x36, false, u"Right Shift"},
    {VK_MULTIPLY, 0x37, false, u"Num *"},   {VK_MENU, 0x38, false, u"Alt"},
    {VK_LMENU, 0x38, false, u"Alt"},        {VK_RMENU, 0x38, true, u"Right Alt"},
    {VK_SPACE, 0x39, false, u"Space"},      {VK_CAPITAL, 0x3A, false, u"Caps Lock"},
    {VK_F1, 0x3B, false, u"F1"},            {VK_F2, 0x3C, false, u"F2"},
    {VK_F3, 0x3D, false, u"F3"},            {VK_F4, 0x3E, false, u"F4"},
    {VK_F5, 0x3F, false, u"F5"},            {VK_F6, 0x40, false, u"F6"},
    {VK_F7, 0x41, false, u"F7"},            {VK_F8, 0x42, false, u"F8"},
    {VK_F9, 0x43, false, u"F9"},            {VK_F10, 0x44, false, u"F10"},
    {VK_NUMLOCK, 0x45, true, u"Num Lock"},  {VK_SCROLL, 0x46, false, u"Scroll Lock"},
    {VK_NUMPAD7, 0x47, false, u"Num 7"},    {VK_HOME, 0x47, true, u"Home"},
    {VK_NUMPAD8, 0x48, false, u"Num 8"},    {VK_UP, 0x48, true, u"Up"},
    {VK_NUMPAD9, 0x49, false, u"Num 9"},    {VK_PRIOR, 0x49, true, u"Page Up"},
    {VK_SUBTRACT, 0x4A, false, u"Num -"},   {VK_NUMPAD4, 0x4B, false, u"Num 4"},
    {VK_LEFT, 0x4B, true, u"Left"},         {VK_NUMPAD5, 0x4C, false, u"Num 5"},
    {VK_NUMPAD6, 0x4D, false, u"Num 6"},    {VK_RIGHT, 0x4D, true, u"Right"},
    {VK_ADD, 0x4E, false, u"Num +"},        {VK_NUMPAD1, 0x4F, false, u"Num 1"},
    {VK_END, 0x4F, true, u"End"},           {VK_NUMPAD2, 0x50, false, u"Num 2"},
    {VK_DOWN, 0x50, true, u"Down"},         {VK_NUMPAD3, 0x51, false, u"Num 3"},
    {VK_NEXT, 0x51, true, u"Page Down"},    {VK_NUMPAD0, 0x52, false, u"Num 0"},
    {VK_INSERT, 0x52, true, u"Insert"},     {VK_DECIMAL, 0x53, false, u"Num Del"},
    {VK_DELETE, 0x53, true, u"Delete"},     {VK_F11, 0x57, false, u"F11"},
    {VK_F12, 0x58, false, u"F12"},          {VK_LWIN, 0x5B, true, u"Left Windows"},
    {VK_RWIN, 0x5C, true, u"Right Windows"}, {VK_APPS, 0x5D, true, u"Application"},
    {VK_PAUSE, 0x45, false, u"Pause"},
};

// Null for a key the table doesn't list, so callers must check.
const KeyInfo* keyOf(UINT vk) {
    for (const KeyInfo& k : kKeys)
        if (k.vk == vk) return &k;
    return nullptr;
}

// Bit 0x80 means held. The index is cut to a byte so that it stays within the 256 entries.
bool down(const BYTE* keys, int vk) { return (keys[vk & 0xFF] & 0x80) != 0; }

// The character a key makes on a US layout, 0 for none.
WCHAR charFor(UINT vk, bool shift, bool ctrl, bool alt, bool caps) {
    // Ctrl alone makes control characters: Ctrl+C is 'C' - 'A' + 1 = 3. With Alt held as well, the
    // key falls through to the ordinary characters below.
    if (ctrl && !alt) {
        if (vk >= 'A' && vk <= 'Z') return static_cast<WCHAR>(vk - 'A' + 1);
        switch (vk) {
        case VK_OEM_4: return 0x1B;
        case VK_OEM_5: return 0x1C;
        case VK_OEM_6: return 0x1D;
        case VK_RETURN: return 0x0A;
        case VK_BACK: return 0x7F;
        default: return 0;
        }
    }
    // Shift and Caps Lock cancel each other, so both together give a lower-case letter. Digits and
    // signs further down ignore Caps Lock.
    if (vk >= 'A' && vk <= 'Z') return static_cast<WCHAR>((shift != caps) ? vk : vk - 'A' + 'a');
    // The string is in digit order, starting with the sign over 0: Shift+2 takes index 2, '@'.
    if (vk >= '0' && vk <= '9') return shift ? u")!@#$%^&*("[vk - '0'] : static_cast<WCHAR>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<WCHAR>('0' + vk - VK_NUMPAD0);
    switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case VK_OEM_1: return shift ? u':' : u';';
    case VK_OEM_PLUS: return shift ? u'+' : u'=';
    case VK_OEM_COMMA: return shift ? u'<' : u',';
    case VK_OEM_MINUS: return shift ? u'_' : u'-';
    case VK_OEM_PERIOD: return shift ? u'>' : u'.';
    case VK_OEM_2: return shift ? u'?' : u'/';
    case VK_OEM_3: return shift ? u'~' : u'`';
    case VK_OEM_4: return shift ? u'{' : u'[';
    case VK_OEM_5: return shift ? u'|' : u'\\';
    case VK_OEM_6: return shift ? u'}' : u']';
    case VK_OEM_7: return shift ? u'"' : u'\'';
    // Zero tells WindowTranslate that there is no character to post.
    default: return 0;
    }
}

// The generic and the left-hand codes move together.
void setKey(BYTE* keys, UINT vk, bool isDown, bool async) {
    auto apply = [&](UINT k) {
        BYTE& b = keys[k & 0xFF];
        // In the async table 0x01 means pressed since last asked. A release keeps it, so a quick
        // tap between two queries is still noticed.
        if (async) {
            b = isDown ? static_cast<BYTE>(0x81) : static_cast<BYTE>(b & 0x01);
        } else {
            // Repeated key-down messages find 0x80 already set and don't toggle again. From 0x00,
            // press and release give 0x81 then 0x01; the next pair gives 0x80 then 0x00.
            if (isDown && !(b & 0x80)) b ^= 0x01;  // toggled on each press
            b = isDown ? static_cast<BYTE>(b | 0x80) : static_cast<BYTE>(b & ~0x80);
        }
    };
    apply(vk);
    // A generic code also moves the left-hand one, and a left or right code moves the generic one,
    // so a query by either kind of code sees the key.
    switch (vk) {
    case VK_SHIFT: apply(VK_LSHIFT); break;
    case VK_CONTROL: apply(VK_LCONTROL); break;
    case VK_MENU: apply(VK_LMENU); break;
    case VK_LSHIFT:
    case VK_RSHIFT: apply(VK_SHIFT); break;
    case VK_LCONTROL:
    case VK_RCONTROL: apply(VK_CONTROL); break;
    case VK_LMENU:
    case VK_RMENU: apply(VK_MENU); break;
    default: break;
    }
}

// False for null, destroyed and other threads' windows; the getters below use it to report only
// the calling thread's window. Call with S().lock held.
bool ownedHere(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && w->thread == GetCurrentThreadId();
}

// A window counts as inside itself. An unknown handle on either side gives false.
bool inside(HWND ancestor, HWND hwnd) {
    Window* a = Find(ancestor);
    Window* w = Find(hwnd);
    return a && w && (a == w || IsAncestor(a, w));
}

// Moves a top-level window towards the front of S().topLevels; a child isn't in that list and is
// left alone. Call with S().lock held.
void moveToTop(Window* w) {
    auto& list = S().topLevels;
    auto it = std::find(list.begin(), list.end(), w->handle);
    if (it == list.end()) return;
    list.erase(it);
    auto place = list.begin();
    // A window without WS_EX_TOPMOST goes in front of the first other such window but behind the
    // topmost ones: from T, A, B with T topmost, raising B gives T, B, A.
    if (!(w->exStyle & WS_EX_TOPMOST))
        place = std::find_if(list.begin(), list.end(), [](HWND h) {
            Window* o = Find(h);
            return o && !(o->exStyle & WS_EX_TOPMOST);
        });
    list.insert(place, w->handle);
    RaiseOwnedWith(w);
}

}  // namespace

namespace talvo::user {

// Builds the MK_ flags of a mouse message from a key table; the caller chooses the table and holds
// S().lock when it is the shared one.
WPARAM MouseKeyFlags(const BYTE* keys) {
    WPARAM mk = 0;
    if (keys[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
    if (keys[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
    if (keys[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
    if (keys[VK_XBUTTON1] & 0x80) mk |= MK_XBUTTON1;
    if (keys[VK_XBUTTON2] & 0x80) mk |= MK_XBUTTON2;
    if (keys[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
    if (keys[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
    return mk;
}

// Rewrites a mouse message in place so that it goes to the capture window. Other messages, and
// those already for that window, stay as they are.
void RetargetToCapture(MSG* msg) {
    const UINT m = msg->message;
    const bool client = m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK;
    const bool nonClient = m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK;
    if (!client && !nonClient) return;
    Lock lock(S().lock);
    const HWND capture = S().capture;
    if (!capture || capture == msg->hwnd) return;
    Window* w = Find(capture);
    // A capture held by another thread's window doesn't divert this thread's messages.
    if (!w || w->thread != GetCurrentThreadId()) return;
    POINT p = msg->pt;
    ScreenToClient(capture, &p);
    if (nonClient) {
        // The non-client mouse messages run in the same order as the client ones, so a fixed shift
        // converts them: WM_NCLBUTTONDOWN becomes WM_LBUTTONDOWN.
        msg->message = m - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
        // A non-client message carries a hit-test code in wParam, where a client message needs key
        // flags.
        WPARAM flags = MouseKeyFlags(S().keys);
        // The table may still show the button as held while its release is on the way, and a
        // button-up message must not list its own button.
        if (msg->message == WM_LBUTTONUP) flags &= ~WPARAM(MK_LBUTTON);
        if (msg->message == WM_RBUTTONUP) flags &= ~WPARAM(MK_RBUTTON);
        if (msg->message == WM_MBUTTONUP) flags &= ~WPARAM(MK_MBUTTON);
        msg->wParam = flags;
    }
    msg->hwnd = capture;
    // Coordinates are relative to the capture window and are negative left of or above its client
    // area.
    msg->lParam = MAKELPARAM(p.x, p.y);
}

// System keys are those with Alt but not Ctrl, the Alt key itself, F10, and any key when no window
// has the focus.
bool IsSysKey(UINT vk, bool alt, bool ctrl, bool noFocus) {
    return (alt && !ctrl) || vk == VK_MENU || vk == VK_F10 || noFocus;
}

void RetargetToFocus(MSG* msg) {
    const UINT m = msg->message;
    const bool key = m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
    if (!key && m != WM_CHAR && m != kKeysHeldMessage) return;
    Lock lock(S().lock);
    Window* focus = Find(S().focus);
    // Without a focus, keys go to the active window. Characters and the keys-held message don't
    // use this fallback and keep their window.
    Window* to = focus ? focus : Find(S().active);
    if (!to || to->thread != GetCurrentThreadId()) return;
    if (!key) {
        if (focus) msg->hwnd = focus->handle;
        return;
    }
    msg->hwnd = to->handle;
    // Without a focus the keys are system keys; that may have changed since the key came.
    const UINT vk = static_cast<UINT>(msg->wParam);
    const bool isDown = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    const bool control = vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL;
    // S().keys may not yet hold the message being looked at, so for a Ctrl key the message itself
    // says whether Ctrl is down.
    const bool ctrl = control ? isDown : down(S().keys, VK_CONTROL);
    // Bit 29 of a key message's lParam is set while Alt is held.
    const bool alt = (static_cast<DWORD>(msg->lParam) & (1u << 29)) != 0;
    const bool sys = IsSysKey(vk, alt, ctrl, !focus);
    // A key that came as WM_SYSKEYDOWN because nothing had the focus turns into WM_KEYDOWN once a
    // window has it, and the other way round.
    msg->message = isDown ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
}

// Records a message in S().keys at the moment it is taken, so GetKeyState answers for the message
// being handled rather than for the hardware.
void InputMessageTaken(const MSG& msg) {
    Lock lock(S().lock);
    BYTE* keys = S().keys;
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: setKey(keys, static_cast<UINT>(msg.wParam), true, false); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: setKey(keys, static_cast<UINT>(msg.wParam), false, false); break;
    // A double-click message takes the place of the second button-down, so it has to mark the
    // button as held too.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: setKey(keys, VK_LBUTTON, true, false); break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: setKey(keys, VK_LBUTTON, false, false); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK: setKey(keys, VK_RBUTTON, true, false); break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP: setKey(keys, VK_RBUTTON, false, false); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK: setKey(keys, VK_MBUTTON, true, false); break;
    case WM_MBUTTONUP:
    case WM_NCMBUTTONUP: setKey(keys, VK_MBUTTON, false, false); break;
    case kKeysHeldMessage: ReleaseModifiersNotHeld(keys, static_cast<UINT>(msg.wParam), false); break;
    default: break;
    }
}

POINT CursorPosition() {
    Lock lock(S().lock);
    return S().cursor;
}

BOOL WindowTranslate(const MSG* msg) {
    {
        Lock lock(S().lock);
        if (!Find(msg->hwnd)) return FALSE;  // a key for no window makes no character
    }
    // Only a key press can make a character. A release returns TRUE without posting; messages of
    // other kinds return FALSE.
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
        return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
    }
    WCHAR ch;
    DWORD thread;
    {
        Lock lock(S().lock);
        const BYTE* keys = S().keys;
        // Uses the modifiers as recorded by InputMessageTaken. For Caps Lock the toggle bit 0x01
        // counts, not whether the key is held.
        ch = charFor(static_cast<UINT>(msg->wParam), down(keys, VK_SHIFT), down(keys, VK_CONTROL),
                     down(keys, VK_MENU), (keys[VK_CAPITAL] & 0x01) != 0);
        Window* w = Find(msg->hwnd);
        // The lock was released in between, so the window may be gone.
        if (!w) return FALSE;
        thread = w->thread;
    }
    if (ch) {
        // The copy keeps the window, lParam and the rest of the key message. It goes to the thread
        // that owns the window, after the lock is released.
        MSG c = *msg;
        c.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
        c.wParam = ch;
        PostFront(thread, c);
    }
    // TRUE even when the key makes no character, as for an arrow key.
    return TRUE;
}

// Lets go of modifiers whose bit is missing from `held`; a set bit changes nothing, so this
// doesn't press a key. Works on either table.
void ReleaseModifiersNotHeld(BYTE* keys, UINT held, bool async) {  // S().lock held
    // `left` is the generic code; setKey carries it over to the left-hand one. Together with
    // `right` that clears all three codes of a modifier.
    struct Modifier {
        UINT bit, left, right;
    };
    static const Modifier modifiers[] = {
        {kHeldShift, VK_SHIFT, VK_RSHIFT}, {kHeldControl, VK_CONTROL, VK_RCONTROL}, {kHeldAlt, VK_MENU, VK_RMENU}};
    for (const Modifier& m : modifiers) {
        if (held & m.bit) continue;
        setKey(keys, m.left, false, async);
        setKey(keys, m.right, false, async);
    }
}

void SetAsyncKey(UINT vk, bool isDown) {
    Lock lock(S().lock);
    setKey(S().asyncKeys, vk, isDown, true);
}

// Moves capture, focus and activation away from a window being destroyed. It must run while the
// window can still be found, since children are recognised through it.
void WindowDestroyedInput(HWND hwnd) {
    HWND capture, focus, active, parent;
    {
        Lock lock(S().lock);
        // What has to move is decided under one lock, and the moves come after it, because they
        // send messages.
        capture = inside(hwnd, S().capture) ? S().capture : nullptr;
        focus = inside(hwnd, S().focus) ? S().focus : nullptr;
        // Activation is compared with the window itself, as child windows don't hold it.
        active = S().active == hwnd ? hwnd : nullptr;
        if (S().mouseLeaveTrack && inside(hwnd, S().mouseLeaveTrack)) S().mouseLeaveTrack = nullptr;
        Window* w = Find(hwnd);
        parent = w ? w->parent : nullptr;
    }
    if (capture) ReleaseCapture();
    if (focus) {
        if (parent) {
            SetFocus(parent);
        } else {
            Lock lock(S().lock);
            // Without a parent the focus is cleared with no WM_KILLFOCUS from here.
            S().focus = nullptr;
        }
    }
    if (active) ActivateNext(hwnd);
}

// Picks the window that takes over when `leaving` goes: its owner if usable, otherwise the first
// suitable top-level window of the same thread.
void ActivateNext(HWND leaving) {
    HWND next = nullptr;
    {
        Lock lock(S().lock);
        Window* w = Find(leaving);
        DWORD thread = w ? w->thread : GetCurrentThreadId();
        Window* owner = w ? Find(w->owner) : nullptr;
        // Rules out windows that can't take the activation: hidden, disabled, minimised, being
        // destroyed, of another thread, or marked WS_EX_NOACTIVATE.
        auto usable = [&](Window* o) {
            return o && o->handle != leaving && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED) &&
                   !(o->style & WS_MINIMIZE) && o->thread == thread && !o->destroying &&
                   !(o->exStyle & WS_EX_NOACTIVATE);
        };
        // Closing a dialog this way returns to the window that opened it, even if another window
        // lies above it.
        if (usable(owner)) {
            next = owner->handle;
        } else {
            for (HWND h : S().topLevels) {
                Window* o = Find(h);
                // Tool windows are passed over in this search, though one may still be chosen as
                // the owner.
                if (usable(o) && !(o->exStyle & WS_EX_TOOLWINDOW)) {
                    next = h;
                    break;
                }
            }
        }
    }
    // With no candidate `next` is null, and the call leaves no window active.
    ActivateWindow(next, WA_ACTIVE);
}

// Declared ahead for the functions that use it before its definition. fromDisplay has no default,
// so a call with two arguments still reaches the public overload.
HWND ActivateWindow(HWND hwnd, WORD how, bool fromDisplay, HWND onlyIfActive = nullptr,
                    const std::function<bool()>& current = {});

HWND ActivateWindow(HWND hwnd, WORD how) { return ActivateWindow(hwnd, how, false); }

void DeactivateFromDisplay(HWND hwnd, const std::function<bool()>& current) {
    // Passing hwnd as onlyIfActive drops the request if another window has become active in the
    // meantime.
    if (hwnd) ActivateWindow(nullptr, WA_INACTIVE, true, hwnd, current);
}

HWND ActivateFromDisplay(HWND hwnd, const std::function<bool()>& current) {
    HWND target = hwnd;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return nullptr;
        // A disabled window usually has a modal dialog in front, so its last active popup is
        // activated instead. If that is missing, hidden or disabled too, nothing changes and the
        // current active window is returned.
        if (w->style & WS_DISABLED) {
            Window* popup = Find(w->lastActivePopup);
            if (!popup || popup == w || (popup->style & WS_DISABLED) || !(popup->style & WS_VISIBLE))
                return Find(S().active) ? S().active : nullptr;
            target = popup->handle;
        }
    }
    HWND old = ActivateWindow(target, WA_ACTIVE, true, nullptr, current);
    // The server gave its focus to the owner: it goes back to the dialog.
    if (target != hwnd && IsWindow(target)) Display().WindowChanged(target);
    return old;
}

// Changes the activation in a fixed order: hook, state, messages to the old window, messages to
// the new one, then leftover focus. Returns the window active before; a refused or outdated
// request also returns the active window and changes nothing.
HWND ActivateWindow(HWND hwnd, WORD how, bool fromDisplay, HWND onlyIfActive, const std::function<bool()>& current) {
    HWND old;
    if (hwnd && HasHooks(WH_CBT)) {
        CBTACTIVATESTRUCT a = {how == WA_CLICKACTIVE, nullptr};
        {
            Lock lock(S().lock);
            // Already active: the hook isn't run for a change that won't happen.
            if (S().active == hwnd) return hwnd;
            a.hWndActive = Find(S().active) ? S().active : nullptr;
        }
        // A non-zero answer from the hook refuses the activation.
        if (RunHooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&a)))
            return a.hWndActive;
    }
    if (!fromDisplay) {
        bool moving;
        {
            Lock lock(S().lock);
            moving = S().active != hwnd;
        }
        // Before the activation changes: focus news looked at from then on is seen to be older.
        if (moving) Display().ActivationMoving();
    }
    {
        Lock lock(S().lock);
        old = S().active;
        if (old && !Find(old)) old = nullptr;
        // Tested again although the hook path did so, because the hook ran without the lock and
        // may have activated the window itself.
        if (old == hwnd) return old;
        if (onlyIfActive && S().active != onlyIfActive) return old;
        Window* w = Find(hwnd);
        if (hwnd && !w) return nullptr;
        // Disabled since the news was looked at: a modal dialog took over meanwhile.
        if (fromDisplay && w && (w->style & WS_DISABLED)) return old;
        // The program moved the focus itself after the news was checked: the news is old.
        if (fromDisplay && current && !current()) return old;
        // Remembers where the keys were inside the window being left, so that it can restore them
        // on return.
        if (Window* o = Find(old); o && S().focus && inside(old, S().focus)) o->lastFocus = S().focus;
        // Activated by the screen (a click on its frame, the manager's window switch): its own
        // WM_ACTIVATE gives the keys back to where they were when it was left.
        if (w) w->refocusLast = fromDisplay;
        // Set before the messages go out, so their handlers already see the new active window.
        S().active = hwnd;
        // Deactivating to null leaves the foreground window as it was.
        if (hwnd) S().foreground = hwnd;
        if (w) {
            moveToTop(w);
            if (Window* o = Find(w->owner)) {
                // The owner remembers its popup; ActivateFromDisplay uses this when the owner is
                // disabled.
                o->lastActivePopup = hwnd;
                w->everActivePopup = true;
            }
        }
    }
    // Activation coming from or going to no window of ours is the program's own activation.
    if (!old != !hwnd) {
        // Only this thread's windows: a send to another thread's window waits for its pump.
        std::vector<HWND> tops;
        {
            Lock lock(S().lock);
            const DWORD self = GetCurrentThreadId();
            for (HWND h : S().topLevels)
                if (Window* t = Find(h); t && t->thread == self) tops.push_back(h);
        }
        for (HWND top : tops)
            if (IsWindow(top)) SendMessageW(top, WM_ACTIVATEAPP, hwnd ? TRUE : FALSE, 0);
    }
    if (old) {
        // The old window hears of the change before the new one. The high word of wParam in
        // WM_ACTIVATE tells whether the window is minimised.
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0), reinterpret_cast<LPARAM>(hwnd));
    }
    // The old window's handlers may have destroyed the new one.
    if (hwnd && IsWindow(hwnd)) {
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(hwnd) ? 1 : 0), reinterpret_cast<LPARAM>(old));
        // A real screen raises the window and gives it the keyboard too.
        if (IsWindow(hwnd)) Display().WindowChanged(hwnd);
    }
    // Focus left in the window that lost activation goes.
    HWND staleFocus = nullptr;
    {
        Lock lock(S().lock);
        // A WM_ACTIVATE handler usually moves the focus with SetFocus; this catches the case where
        // it is still in the old window and not in the new one.
        if (old && S().focus && inside(old, S().focus) && !(hwnd && inside(hwnd, S().focus)))
            staleFocus = S().focus;
    }
    if (staleFocus) {
        {
            Lock lock(S().lock);
            // Cleared only if unchanged since the check above.
            if (S().focus == staleFocus) S().focus = nullptr;
        }
        SendMessageW(staleFocus, WM_KILLFOCUS, 0, 0);
    }
    return old;
}

}  // namespace talvo::user

// ---- Keys ----

SHORT GetKeyState(int vk) {
    Lock lock(S().lock);
    BYTE b = S().keys[vk & 0xFF];
    // 0xFF80 makes the result negative while the key is held, and bit 0 is the toggle: a table
    // byte of 0x81 returns 0xFF81.
    return static_cast<SHORT>(((b & 0x80) ? 0xFF80 : 0) | (b & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
    Lock lock(S().lock);
    BYTE& b = S().asyncKeys[vk & 0xFF];
    SHORT r = static_cast<SHORT>(((b & 0x80) ? 0x8000 : 0) | (b & 0x01));
    // Reading uses up the pressed-since bit: 0x81 returns 0x8001 once, and the next call returns
    // 0x8000 if the key is still held.
    b &= 0x80;
    return r;
}

BOOL GetKeyboardState(BYTE* state) {
    if (!state) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(S().lock);
    // Copies 256 bytes from the message-driven table, so the caller's buffer must be that large.
    std::copy(S().keys, S().keys + 256, state);
    return TRUE;
}

UINT MapVirtualKeyW(UINT code, UINT mapType) {
    switch (mapType) {
    case MAPVK_VK_TO_VSC: {
        const KeyInfo* k = keyOf(code);
        return k ? k->scan : 0;
    }
    case MAPVK_VSC_TO_VK:
        // Extended rows are skipped, so a shared scan code gives the number pad key: 0x47 returns
        // VK_NUMPAD7, not VK_HOME.
        for (const KeyInfo& k : kKeys)
            if (k.scan == code && !k.extended) return k.vk;
        return 0;
    case MAPVK_VK_TO_CHAR: {
        WCHAR c = charFor(code, false, false, false, false);
        // charFor without Shift gives lower case; this mapping reports letters in upper case.
        if (code >= 'A' && code <= 'Z') c = static_cast<WCHAR>(code);
        return c;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

int GetKeyNameTextW(LONG lParam, LPWSTR name, int count) {
    if (!name || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Takes the lParam of a key message: scan code in bits 16 to 23, extended flag in bit 24.
    // 0x01490000 gives "Page Up", 0x00490000 gives "Num 9".
    UINT scan = (static_cast<DWORD>(lParam) >> 16) & 0xFF;
    bool extended = (lParam & (1 << 24)) != 0;
    const KeyInfo* found = nullptr;
    for (const KeyInfo& k : kKeys) {
        if (k.scan == scan && k.extended == extended) {
            found = &k;
            break;
        }
    }
    if (!found) {
        name[0] = 0;
        return 0;
    }
    std::u16string text(found->name);
    // One place is kept for the terminator: with count 4, "Page Up" becomes "Pag" and 3 is
    // returned.
    size_t n = std::min(text.size(), static_cast<size_t>(count) - 1);
    text.copy(name, n);
    name[n] = 0;
    return static_cast<int>(n);
}

// ---- Cursor ----

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(S().lock);
    *pt = S().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    // If the display doesn't move the pointer itself, the move is handled as if the mouse had made
    // it.
    if (!Display().MovePointer(x, y)) return DisplayMouseMove(x, y);
    // The server moves its pointer and reports the motion; the position is ours at once.
    Lock lock(S().lock);
    SIZE s = Display().ScreenSize();
    RECT bound = S().cursorClipped ? S().cursorClip : RECT{0, 0, s.cx, s.cy};
    // Right and bottom are exclusive, so on a screen 1920 wide x = 2500 ends at 1919. The inner
    // max keeps the limits in order for an empty rectangle, which std::clamp requires.
    S().cursor = {std::clamp<LONG>(x, bound.left, std::max(bound.left, bound.right - 1)),
                  std::clamp<LONG>(y, bound.top, std::max(bound.top, bound.bottom - 1))};
    return TRUE;
}

BOOL ClipCursor(const RECT* rc) {
    {
        Lock lock(S().lock);
        S().cursorClipped = rc != nullptr;
        if (rc) {
            S().cursorClip = *rc;
            // The stored position is pulled inside at once, without waiting for the mouse to move.
            POINT& c = S().cursor;
            c.x = std::clamp(c.x, rc->left, std::max(rc->left, rc->right - 1));
            c.y = std::clamp(c.y, rc->top, std::max(rc->top, rc->bottom - 1));
        }
    }
    if (Display().ConfineCursor(rc)) return TRUE;
    {
        Lock lock(S().lock);
        // When the display refuses, the cursor counts as unclipped, so the state doesn't claim a
        // limit that isn't enforced.
        S().cursorClipped = false;
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

BOOL GetClipCursor(LPRECT rc) {
    if (!rc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(S().lock);
    SIZE s = DisplayScreenSize();
    *rc = S().cursorClipped ? S().cursorClip : RECT{0, 0, s.cx, s.cy};
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    bool shown;
    {
        Lock lock(S().lock);
        old = S().cursorShape;
        S().cursorShape = cursor;
        // Visible only with a shape and a show count of at least 0.
        shown = cursor && S().cursorCount >= 0;
    }
    // The display is told after the lock is released, and only when the shape differs.
    if (old != cursor) Display().CursorChanged(cursor, shown);
    return old;
}

HCURSOR GetCursor() {
    Lock lock(S().lock);
    return S().cursorShape;
}

int ShowCursor(BOOL show) {
    int count;
    HCURSOR shape;
    {
        Lock lock(S().lock);
        // Calls add up: after hiding twice, the cursor needs two shows to come back.
        count = show ? ++S().cursorCount : --S().cursorCount;
        shape = S().cursorShape;
    }
    // Visibility changes between -1 and 0, so counts further away leave the display alone.
    if (count == 0 || count == -1) Display().CursorChanged(shape, count >= 0 && shape);
    return count;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (instance) return ResourceLoadCursor(instance, name);
    auto id = reinterpret_cast<uintptr_t>(name);
    // Accepts just these numeric ids; a name given as a string is refused. The handle is the id
    // added to 0x7F000000, so 32512 (0x7F00) gives 0x7F007F00 each time.
    bool system = !instance && IS_INTRESOURCE(name) &&
                  ((id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651 && id != 32647));
    if (!system) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // System cursors are shared handles that stand for their id.
    return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x7F000000u + id));
}

// ---- Focus, activation, capture ----

HWND SetFocus(HWND hwnd) {
    HWND old;
    {
        Lock lock(S().lock);
        if (hwnd) {
            Window* w = Find(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // A thread can give the focus only to its own windows.
            if (w->thread != GetCurrentThreadId()) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
        }
    }
    if (hwnd) {
        HWND root = GetAncestor(hwnd, GA_ROOT);
        bool activate;
        {
            Lock lock(S().lock);
            activate = S().active != root;
        }
        // The window's root must be active before it can hold the focus. Activation sends
        // messages, whose handlers may destroy hwnd, hence the check after it.
        if (activate) ActivateWindow(root, WA_ACTIVE);
        if (!IsWindow(hwnd)) return nullptr;
    }
    {
        Lock lock(S().lock);
        // Read after the activation, because a WM_ACTIVATE handler may have moved the focus,
        // perhaps to hwnd itself.
        old = S().focus;
        if (old && !Find(old)) old = S().focus = nullptr;
        if (old == hwnd) return old;
    }
    // A non-zero answer from the hook keeps the focus where it is.
    if (HasHooks(WH_CBT) &&
        RunHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(old)))
        return nullptr;
    // S().focus still names the old window during this message. Its handler may destroy hwnd, so
    // the handle is looked up again before it is stored.
    if (old) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    {
        Lock lock(S().lock);
        if (hwnd && !Find(hwnd)) return nullptr;
        S().focus = hwnd;
    }
    if (hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    Lock lock(S().lock);
    // A focus in another thread's window is reported as null.
    return ownedHere(S().focus) ? S().focus : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (hwnd && (!w || w->thread != GetCurrentThreadId())) {
            SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // A child stands for its top-level window, since only that can be active. A null hwnd is
        // let through and deactivates.
        if (w) hwnd = Root(w)->handle;
    }
    HWND old = ActivateWindow(hwnd, WA_ACTIVE);
    Lock lock(S().lock);
    return ownedHere(old) ? old : nullptr;
}

HWND GetActiveWindow() {
    Lock lock(S().lock);
    return ownedHere(S().active) ? S().active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    if (!root) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ActivateWindow(root, WA_ACTIVE);
    Lock lock(S().lock);
    // Set here as well, because ActivateWindow returns early when root is already active.
    S().foreground = root;
    return TRUE;
}

HWND GetForegroundWindow() {
    Lock lock(S().lock);
    return Find(S().foreground) ? S().foreground : nullptr;
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        old = S().capture;
        if (old && !Find(old)) old = nullptr;
        // Stored before the messages, so GetCapture in a WM_CAPTURECHANGED handler already gives
        // the new state.
        S().capture = hwnd;
    }
    Display().CaptureChanged(hwnd);
    // Setting the capture again on the same window sends nothing.
    if (old && old != hwnd) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    Lock lock(S().lock);
    return ownedHere(old) ? old : nullptr;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        Lock lock(S().lock);
        old = S().capture;
        // Cleared before WM_CAPTURECHANGED is sent, so a handler that calls ReleaseCapture again
        // finds no capture and doesn't cause a second message.
        S().capture = nullptr;
    }
    if (old) Display().CaptureChanged(nullptr);
    if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    Lock lock(S().lock);
    return ownedHere(S().capture) ? S().capture : nullptr;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(S().lock);
    // A query is answered into the caller's structure and starts nothing, whatever other flags are
    // set.
    if (track->dwFlags & TME_QUERY) {
        track->dwFlags = S().mouseLeaveTrack ? TME_LEAVE : 0;
        track->hwndTrack = S().mouseLeaveTrack;
        track->dwHoverTime = 0;
        return TRUE;
    }
    if (track->dwFlags & (TME_HOVER | TME_NONCLIENT)) {
        SetLastError(ERROR_INVALID_FLAGS);  // only leaving the client area is tracked
        return FALSE;
    }
    if (!(track->dwFlags & TME_LEAVE)) return TRUE;
    if (track->dwFlags & TME_CANCEL) {
        // Only the window being tracked can cancel; for another the call succeeds without effect.
        if (S().mouseLeaveTrack == track->hwndTrack) S().mouseLeaveTrack = nullptr;
        return TRUE;
    }
    Window* w = Find(track->hwndTrack);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT client = ScreenClientRect(w);
    if (!PtInRect(&client, S().cursor)) {
        // Already outside: the leave comes at once.
        MSG m = {};
        m.hwnd = track->hwndTrack;
        m.message = WM_MOUSELEAVE;
        m.pt = S().cursor;
        DWORD thread = w->thread;
        // Posting happens without the lock, so the thread id is copied out of the window first.
        lock.unlock();
        PostInput(thread, m);
        return TRUE;
    }
    // There is one slot for the process, so a new request takes the place of an earlier window's.
    S().mouseLeaveTrack = track->hwndTrack;
    return TRUE;
}
