// Which keystrokes of the user-interface thread become key-binding commands, the Ctrl+Tab /
// Ctrl+F6 cycle through the open view windows, and the now-time throttle of the idle update.
#pragma once

#include <functional>
#include <vector>

#include "platform/user/Message.h"
#include "platform/win/Types.h"

// The key bindings as the pre-translation uses them (implemented by the key-binding table).
class IKeyBindings {
public:
    virtual ~IKeyBindings() = default;
    // FALSE while the bindings are being learned or when the context has no bindings.
    virtual BOOL SetContext(UINT contextId, HWND frame) = 0;
    // TRUE when the bindings consumed the key-down or system-key-down.
    virtual BOOL TranslateKey(const MSG* msg) = 0;
};

// The global binding context.
constexpr UINT kGlobalKeyContext = 0;

// The focus window's class is "Edit" and neither Ctrl nor Alt is down.
BOOL IsFocusInPlainEdit();
// The window or one of its ancestors has the class "HH Child" or "HH Parent" (any case).
BOOL IsFocusInHtmlHelp(HWND window);

// What the pre-translation knows about the moment of one key message.
struct KeyRouteState {
    // The focused application view's context (its view-type key) and its main view's frame;
    // viewContext 0 when no application view holds the focus.
    UINT viewContext = 0;
    HWND viewFrame = nullptr;
    // No active document, or a project document.
    BOOL projectOrNoDocument = TRUE;
};

// The key-binding steps of the pre-translation: the focused view's context first, then the
// global one; nothing for Shift, Ctrl or Alt alone, nothing in a plain edit box, and no global
// binding while a dialog of the dialog base runs modally. TRUE when a binding took the key.
BOOL RouteKeyToBindings(IKeyBindings& bindings, const MSG& msg, const KeyRouteState& state);

// One window of the view cycle.
struct CycleEntry {
    HWND frame = nullptr;
    BOOL mixerInspector = FALSE;
    BOOL dockedFloating = FALSE;
};

// The cycle list: frames in order, each once, without mixer inspectors and docked floating frames.
std::vector<HWND> CollectCycleFrames(const std::vector<CycleEntry>& frames);
// The entry after (before) current, wrapping; null when current is not in the list or the list
// is empty.
HWND NextCycleFrame(const std::vector<HWND>& cycle, HWND current, bool backwards);
// For a key-down of Tab or F6 with Ctrl down: the frame to go to (Shift goes backwards), else
// null. activate is called with that frame.
BOOL CycleViewWindow(const MSG& msg, const std::vector<HWND>& cycle, HWND current,
                     const std::function<void(HWND)>& activate);

// At most one now-time update per deltaMs while playing. A clock earlier than the last update
// counts as elapsed (the counter was reset); stopped, only a changed now time counts.
class CNowTimeThrottle {
public:
    explicit CNowTimeThrottle(DWORD deltaMs) : m_deltaMs(deltaMs) {}
    // The idle update's answer (playing: TRUE when this turn updates; stopped: TRUE when the now
    // time changed). *changed tells whether the shown now time changes to nowTicks (remembered).
    BOOL Update(LONGLONG nowTicks, BOOL playing, ULONGLONG clockMs, BOOL* changed);
    LONGLONG LastShown() const { return m_lastShown; }

private:
    DWORD m_deltaMs;
    ULONGLONG m_lastUpdateMs = 0;
    BOOL m_haveUpdate = FALSE;
    LONGLONG m_lastShown = -1;
};
