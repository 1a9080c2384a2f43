// The macros a class writes its message map with:
//
//   BEGIN_MESSAGE_MAP(CMyDialog, CDialog)
//       ON_WM_PAINT()
//       ON_BN_CLICKED(IDC_APPLY, &CMyDialog::OnApply)
//       ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, &CMyDialog::OnUpdateUndo)
//   END_MESSAGE_MAP()
//
// Each entry holds a captureless lambda that unpacks the message and calls the handler of the
// class named in BEGIN_MESSAGE_MAP (ThisClass), so handlers keep their usual signatures and
// access. ON_WM_xxx entries call the handler of the usual name (OnPaint, OnSize, ...).
#pragma once

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Geometry.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"

// Names are enough here, since the macros expand in the source file that uses them. That file must
// include the full class for an entry that calls its FromHandle.
class CDC;
class CWnd;
class CMenu;
struct tagNMHDR;

// Opens the body of GetThisMessageMap and leaves it open inside the entry table, so
// END_MESSAGE_MAP must follow with nothing but entries between. Because the lambdas are written
// inside a member function, they may call protected and private handlers. GetMessageMap answers
// for the object's own class, while the static GetThisMessageMap can be named by a derived class's
// map.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        typedef theClass ThisClass;                                                   \
        typedef baseClass TheBaseClass;                                               \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {

// The entry of zeros with a null handler ends the table, which carries no count. The base class is
// linked by the address of its function, not of its map, so the order in which the source files'
// statics are set up does not matter. The base class must therefore have a GetThisMessageMap that
// this class can reach.
#define END_MESSAGE_MAP()                                                             \
    {0, 0, 0, 0, nullptr, nullptr}                                                    \
    }                                                                                 \
    ;                                                                                 \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &messageEntries[0]}; \
    return &messageMap;                                                               \
    }

// ---- Building blocks ----
// A window message: the body sees self, wParam, lParam and gives the result.
#define TALVO_MSG_ENTRY(msg, ...)                                                                   \
    {static_cast<UINT>(msg), 0, 0, 0, nullptr, [](CCmdTarget* target_, AFX_MSGCALL& call_) -> BOOL { \
         ThisClass* self = static_cast<ThisClass*>(target_);                                        \
         WPARAM wParam = call_.wParam;                                                              \
         LPARAM lParam = call_.lParam;                                                              \
         (void)self; (void)wParam; (void)lParam;                                                    \
         *call_.pResult = [&]() -> LRESULT { __VA_ARGS__ }();                                       \
         return TRUE;                                                                               \
     }},

// A command or notification entry: the body sees self, nID, pExtra and gives handled or not.
#define TALVO_CMD_ENTRY(msg, code, first, last, ...)                                              \
    {static_cast<UINT>(msg), static_cast<UINT>(code), static_cast<UINT>(first), static_cast<UINT>(last), \
     nullptr, [](CCmdTarget* target_, AFX_MSGCALL& call_) -> BOOL {                                \
         ThisClass* self = static_cast<ThisClass*>(target_);                                       \
         UINT nID = call_.nID;                                                                     \
         void* pExtra = call_.pExtra;                                                              \
         (void)self; (void)nID; (void)pExtra;                                                      \
         __VA_ARGS__                                                                               \
     }},

// Unpacks pExtra for the WM_NOTIFY entries. Handlers may write *pResult without a check: when the
// sender gave no place for a result, the value goes to dummy_ and is dropped. pNMHDR, however, is
// null when there is no AFX_NOTIFY.
#define TALVO_NOTIFY_ARGS                                                    \
    AFX_NOTIFY* notify_ = static_cast<AFX_NOTIFY*>(pExtra);                  \
    tagNMHDR* pNMHDR = notify_ ? notify_->pNMHDR : nullptr;                  \
    LRESULT dummy_ = 0;                                                      \
    LRESULT* pResult = notify_ && notify_->pResult ? notify_->pResult : &dummy_;

// ---- Commands ----
#define ON_COMMAND(id, memberFxn) TALVO_CMD_ENTRY(WM_COMMAND, CN_COMMAND, id, id, (self->*(memberFxn))(); return TRUE;)
// The handler's own answer becomes the entry's: FALSE reports the command as not handled, where
// ON_COMMAND reports TRUE whatever the handler did.
#define ON_COMMAND_EX(id, memberFxn) TALVO_CMD_ENTRY(WM_COMMAND, CN_COMMAND, id, id, return (self->*(memberFxn))(nID);)
// One handler serves a run of ids and gets nID to tell them apart; the ids must be consecutive
// numbers.
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
    TALVO_CMD_ENTRY(WM_COMMAND, CN_COMMAND, id, idLast, (self->*(memberFxn))(nID); return TRUE;)
// Joins the two forms above: the handler gets the id and may decline it by returning FALSE.
#define ON_COMMAND_EX_RANGE(id, idLast, memberFxn) \
    TALVO_CMD_ENTRY(WM_COMMAND, CN_COMMAND, id, idLast, return (self->*(memberFxn))(nID);)
// The flag is cleared before the call, so a handler that leaves it alone counts as having handled
// the item. One that sets it again makes the entry return FALSE, and the search can go on to
// another target. pExtra must be a CCmdUI here; it is used without a null check.
#define TALVO_UPDATE_BODY(memberFxn)                       \
    CCmdUI* cmdUI_ = static_cast<CCmdUI*>(pExtra);         \
    cmdUI_->m_bContinueRouting = FALSE;                    \
    (self->*(memberFxn))(cmdUI_);                          \
    return !cmdUI_->m_bContinueRouting;
// The separate code keeps this entry apart from ON_COMMAND for the same id, so a command can have
// one of each.
#define ON_UPDATE_COMMAND_UI(id, memberFxn) \
    TALVO_CMD_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI_CODE, id, id, TALVO_UPDATE_BODY(memberFxn))
// The handler does not get the id as an argument; it reads m_nID from the CCmdUI.
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn) \
    TALVO_CMD_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI_CODE, id, idLast, TALVO_UPDATE_BODY(memberFxn))

// ---- Control notifications (WM_COMMAND from a control) ----
#define ON_CONTROL(code, id, memberFxn) TALVO_CMD_ENTRY(WM_COMMAND, code, id, id, (self->*(memberFxn))(); return TRUE;)
// The handler learns which control sent the code from nID.
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn) \
    TALVO_CMD_ENTRY(WM_COMMAND, code, id, idLast, (self->*(memberFxn))(nID); return TRUE;)
// The short forms from here on only fill in the notification code; handlers take no arguments and
// the entry reports TRUE. BN_CLICKED is 0 in Windows, the same value a menu command carries, so a
// button and a menu item with the same id can look alike to the map.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
// Comes after the edit control has redrawn its text, EN_UPDATE before. A handler that sets the
// text of the same control can bring itself on again.
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
// A list box sends this only when it has the LBS_NOTIFY style.
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_LBN_SELCANCEL(id, memberFxn) ON_CONTROL(LBN_SELCANCEL, id, memberFxn)
#define ON_LBN_SETFOCUS(id, memberFxn) ON_CONTROL(LBN_SETFOCUS, id, memberFxn)
#define ON_LBN_KILLFOCUS(id, memberFxn) ON_CONTROL(LBN_KILLFOCUS, id, memberFxn)
// At this moment the list already has the new selection, but the edit part of the combo box may
// still show the old text.
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
// Reports typing in the edit part, so a drop-down list without one does not send it.
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SELENDCANCEL(id, memberFxn) ON_CONTROL(CBN_SELENDCANCEL, id, memberFxn)
// A static control sends clicks only when it has the SS_NOTIFY style.
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)

// ---- WM_NOTIFY ----
#define ON_NOTIFY(code, id, memberFxn)                                                     \
    TALVO_CMD_ENTRY(WM_NOTIFY, static_cast<UINT>(code) & 0xFFFF, id, id, TALVO_NOTIFY_ARGS \
                    (self->*(memberFxn))(pNMHDR, pResult); return TRUE;)
// WM_NOTIFY codes are mostly negative numbers, and the mask keeps their low 16 bits: NM_CLICK, -2,
// becomes 0xFFFE. The code an entry is compared with has to be cut in the same way, or nothing
// matches.
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn)                                           \
    TALVO_CMD_ENTRY(WM_NOTIFY, static_cast<UINT>(code) & 0xFFFF, id, idLast, TALVO_NOTIFY_ARGS \
                    (self->*(memberFxn))(nID, pNMHDR, pResult); return TRUE;)
// The handler gives two answers: its return value says whether the notification was handled, and
// *pResult is what goes back to the control.
#define ON_NOTIFY_EX(code, id, memberFxn)                                                  \
    TALVO_CMD_ENTRY(WM_NOTIFY, static_cast<UINT>(code) & 0xFFFF, id, id, TALVO_NOTIFY_ARGS \
                    return (self->*(memberFxn))(nID, pNMHDR, pResult);)
// As the form above, with nID telling which control of the range sent it.
#define ON_NOTIFY_EX_RANGE(code, id, idLast, memberFxn)                                        \
    TALVO_CMD_ENTRY(WM_NOTIFY, static_cast<UINT>(code) & 0xFFFF, id, idLast, TALVO_NOTIFY_ARGS \
                    return (self->*(memberFxn))(nID, pNMHDR, pResult);)

// ---- Reflected back to the control ----
#define ON_CONTROL_REFLECT(code, memberFxn) \
    TALVO_CMD_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, (self->*(memberFxn))(); return TRUE;)
// WM_REFLECT_BASE moves the message out of the way of the ordinary WM_COMMAND, which the same
// window may get from its own children. The ids are 0 because the control is itself the sender.
// Returning FALSE leaves the notification unhandled here.
#define ON_CONTROL_REFLECT_EX(code, memberFxn) \
    TALVO_CMD_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, return (self->*(memberFxn))();)
// Handled here in any case; a control class whose parent should still be able to see the
// notification needs the EX form.
#define ON_NOTIFY_REFLECT(code, memberFxn)                                                                  \
    TALVO_CMD_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code) & 0xFFFF, 0, 0, TALVO_NOTIFY_ARGS \
                    (self->*(memberFxn))(pNMHDR, pResult); return TRUE;)
// FALSE from the handler reports the notification as not handled, even when *pResult has been
// written.
#define ON_NOTIFY_REFLECT_EX(code, memberFxn)                                                               \
    TALVO_CMD_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code) & 0xFFFF, 0, 0, TALVO_NOTIFY_ARGS \
                    return (self->*(memberFxn))(pNMHDR, pResult);)
// Here wParam is the device context itself and lParam the control type, unlike ON_WM_CTLCOLOR,
// where lParam points to a structure. A null brush gives the result 0, though the entry still
// reports the message as handled.
#define ON_WM_CTLCOLOR_REFLECT()                                                                 \
    TALVO_MSG_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR, {                                             \
        return reinterpret_cast<LRESULT>(self->CtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam)), \
                                                        static_cast<UINT>(lParam)));             \
    })
// The control draws itself, so DrawItem gets no control id, only the structure with the item, its
// state and the device context.
#define ON_WM_DRAWITEM_REFLECT() \
    TALVO_MSG_ENTRY(WM_REFLECT_BASE + WM_DRAWITEM, { self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); return TRUE; })
// The size goes back through the structure, which the handler fills in place; TRUE only says that
// it was processed.
#define ON_WM_MEASUREITEM_REFLECT() \
    TALVO_MSG_ENTRY(WM_REFLECT_BASE + WM_MEASUREITEM, { self->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); return TRUE; })
// The control is the scroll bar itself, so the window in lParam is not passed on. The position
// stays an unsigned 16-bit value here, while ON_WM_HSCROLL extends its sign.
#define ON_WM_HSCROLL_REFLECT() \
    TALVO_MSG_ENTRY(WM_REFLECT_BASE + WM_HSCROLL, { self->HScroll(LOWORD(wParam), HIWORD(wParam)); return 0; })
#define ON_WM_VSCROLL_REFLECT() \
    TALVO_MSG_ENTRY(WM_REFLECT_BASE + WM_VSCROLL, { self->VScroll(LOWORD(wParam), HIWORD(wParam)); return 0; })

// ---- User and registered messages ----
#define ON_MESSAGE(message, memberFxn) TALVO_MSG_ENTRY(message, return (self->*(memberFxn))(wParam, lParam);)
// The number of a registered message is known only at run time, so the entry holds the address of
// the variable with it, and 0xC000, where such numbers begin, marks the entry. The table is
// static, so the variable must live as long: a global or static one, not a local.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                                   \
    {0xC000u, 0, 0, 0, &(nMessageVariable), [](CCmdTarget* target_, AFX_MSGCALL& call_) -> BOOL {             \
         *call_.pResult = (static_cast<ThisClass*>(target_)->*(memberFxn))(call_.wParam, call_.lParam);       \
         return TRUE;                                                                                         \
     }},
// For messages posted to a thread, where nobody waits for an answer: whatever the handler returns
// is ignored and the result is 0.
#define ON_THREAD_MESSAGE(message, memberFxn) \
    TALVO_MSG_ENTRY(message, (self->*(memberFxn))(wParam, lParam); return 0;)
// Takes the number from a variable as ON_REGISTERED_MESSAGE does, and drops the handler's return
// value as ON_THREAD_MESSAGE does.
#define ON_REGISTERED_THREAD_MESSAGE(nMessageVariable, memberFxn)                                  \
    {0xC000u, 0, 0, 0, &(nMessageVariable), [](CCmdTarget* target_, AFX_MSGCALL& call_) -> BOOL {   \
         (static_cast<ThisClass*>(target_)->*(memberFxn))(call_.wParam, call_.lParam);              \
         *call_.pResult = 0;                                                                        \
         return TRUE;                                                                               \
     }},

// ---- Window messages with their usual handlers ----
#define ON_WM_CREATE() TALVO_MSG_ENTRY(WM_CREATE, return self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));)
// As in the other window message entries, TRUE is reported whatever the handler did. A handler
// that wants the base class's work done as well must call the base handler itself.
#define ON_WM_DESTROY() TALVO_MSG_ENTRY(WM_DESTROY, self->OnDestroy(); return 0;)
// The last message a window gets. The entry does not use self after the call, so the handler may
// end with the object deleting itself.
#define ON_WM_NCDESTROY() TALVO_MSG_ENTRY(WM_NCDESTROY, self->OnNcDestroy(); return 0;)
// Result 0 without default handling: the window stays open unless the handler, or the base handler
// it calls, destroys it.
#define ON_WM_CLOSE() TALVO_MSG_ENTRY(WM_CLOSE, self->OnClose(); return 0;)
// The handler must validate the window, as BeginPaint does; otherwise Windows keeps sending
// WM_PAINT.
#define ON_WM_PAINT() TALVO_MSG_ENTRY(WM_PAINT, self->OnPaint(); return 0;)
// The handler's value is the result: nonzero says the background is done, 0 leaves it marked for
// erasing at the next paint.
#define ON_WM_ERASEBKGND() \
    TALVO_MSG_ENTRY(WM_ERASEBKGND, return self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));)
// Width and height of the client area are never negative, so the plain unsigned words are right
// here.
#define ON_WM_SIZE() \
    TALVO_MSG_ENTRY(WM_SIZE, self->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
// Positions can be negative, so the words are sign-extended: 0xFFF8 gives -8, where LOWORD would
// give 65528.
#define ON_WM_MOVE() \
    TALVO_MSG_ENTRY(WM_MOVE, self->OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;)
#define ON_WM_TIMER() TALVO_MSG_ENTRY(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)
// The second argument is 0 when the message comes from a ShowWindow call, and otherwise a code for
// the reason.
#define ON_WM_SHOWWINDOW() \
    TALVO_MSG_ENTRY(WM_SHOWWINDOW, self->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return 0;)
// wParam is the window that loses the focus, and can be null.
#define ON_WM_SETFOCUS() \
    TALVO_MSG_ENTRY(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
// Here wParam is the window that gets the focus, the reverse of ON_WM_SETFOCUS.
#define ON_WM_KILLFOCUS() \
    TALVO_MSG_ENTRY(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_ENABLE() TALVO_MSG_ENTRY(WM_ENABLE, self->OnEnable(static_cast<BOOL>(wParam)); return 0;)
// The point is in client coordinates and signed, because a window that has captured the mouse also
// gets positions left of it or above it.
#define TALVO_MOUSE_ENTRY(msg, handler) \
    TALVO_MSG_ENTRY(msg, self->handler(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); return 0;)
#define ON_WM_MOUSEMOVE() TALVO_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() TALVO_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() TALVO_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
// Comes in place of the second button-down message, and only for window classes with CS_DBLCLKS.
#define ON_WM_LBUTTONDBLCLK() TALVO_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() TALVO_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() TALVO_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() TALVO_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() TALVO_MOUSE_ENTRY(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() TALVO_MOUSE_ENTRY(WM_MBUTTONUP, OnMButtonUp)
// The high word is a signed distance: one notch towards the user arrives as 0xFF88 and becomes
// -120. The point is in screen coordinates, unlike the other mouse entries, and the handler's
// value is the result.
#define ON_WM_MOUSEWHEEL()                                                                            \
    TALVO_MSG_ENTRY(WM_MOUSEWHEEL, return self->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), \
                                                             CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));)
// Sent only after TrackMouseEvent has asked for it, and each request is good for one message.
#define ON_WM_MOUSELEAVE() TALVO_MSG_ENTRY(WM_MOUSELEAVE, self->OnMouseLeave(); return 0;)
// The window gaining the capture is in lParam, not in wParam as for the focus messages.
#define ON_WM_CAPTURECHANGED() \
    TALVO_MSG_ENTRY(WM_CAPTURECHANGED, self->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); return 0;)
#define ON_WM_CANCELMODE() TALVO_MSG_ENTRY(WM_CANCELMODE, self->OnCancelMode(); return 0;)
// lParam splits into the repeat count and the flags: 0x001E0001 gives count 1 and flags 0x1E,
// where the low byte is the scan code.
#define TALVO_KEY_ENTRY(msg, handler) \
    TALVO_MSG_ENTRY(msg, self->handler(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_KEYDOWN() TALVO_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() TALVO_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() TALVO_KEY_ENTRY(WM_CHAR, OnChar)
// Key presses with Alt come here. A handler that does not pass on those it has no use for stops
// the system's own, such as Alt+F4.
#define ON_WM_SYSKEYDOWN() TALVO_KEY_ENTRY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SYSKEYUP() TALVO_KEY_ENTRY(WM_SYSKEYUP, OnSysKeyUp)
// The position is sign-extended and then passed as UINT: 0xFFFB becomes -5, and the handler gets
// it back by casting to int. It has only 16 bits, so longer ranges must be read from the scroll
// bar. lParam is null for the window's own bars.
#define TALVO_SCROLL_ENTRY(msg, handler)                                                                  \
    TALVO_MSG_ENTRY(msg, self->handler(LOWORD(wParam), static_cast<UINT>(static_cast<short>(HIWORD(wParam))), \
                                       reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))); \
                    return 0;)
#define ON_WM_HSCROLL() TALVO_SCROLL_ENTRY(WM_HSCROLL, OnHScroll)
#define ON_WM_VSCROLL() TALVO_SCROLL_ENTRY(WM_VSCROLL, OnVScroll)
// The device context, the control's window and its type travel together in one AFX_CTLCOLOR, which
// lParam points to. The brush returned becomes the result, so it must outlive the call.
#define ON_WM_CTLCOLOR()                                                                                  \
    TALVO_MSG_ENTRY(WM_CTLCOLOR, {                                                                       \
        const AFX_CTLCOLOR* cc_ = reinterpret_cast<const AFX_CTLCOLOR*>(lParam);                          \
        return reinterpret_cast<LRESULT>(self->OnCtlColor(CDC::FromHandle(cc_->hDC), CWnd::FromHandle(cc_->hWnd), cc_->nCtlType)); \
    })
// The point is in screen coordinates. When the menu is asked for from the keyboard both words are
// 0xFFFF, which the sign extension turns into (-1, -1).
#define ON_WM_CONTEXTMENU()                                                                                   \
    TALVO_MSG_ENTRY(WM_CONTEXTMENU, self->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),    \
                                                        CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); \
                    return 0;)
// The words of lParam are the hit-test code and the mouse message. A nonzero result ends the
// processing, so a handler that set no cursor should pass the message to its base.
#define ON_WM_SETCURSOR()                                                                                 \
    TALVO_MSG_ENTRY(WM_SETCURSOR, return self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), \
                                                          LOWORD(lParam), HIWORD(lParam));)
// wParam is the control's id, and 0 when the item belongs to a menu.
#define ON_WM_DRAWITEM() \
    TALVO_MSG_ENTRY(WM_DRAWITEM, self->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); return TRUE;)
#define ON_WM_MEASUREITEM() \
    TALVO_MSG_ENTRY(WM_MEASUREITEM, self->OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); return TRUE;)
#define ON_WM_GETDLGCODE() TALVO_MSG_ENTRY(WM_GETDLGCODE, return self->OnGetDlgCode();)
// The point is in screen coordinates and can be negative on a monitor left of the main one or
// above it.
#define ON_WM_NCHITTEST() \
    TALVO_MSG_ENTRY(WM_NCHITTEST, return self->OnNcHitTest(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));)
// Windows uses the low four bits of the command itself, so handlers compare nID & 0xFFF0. Commands
// not passed on to the base, such as moving or closing, do not happen.
#define ON_WM_SYSCOMMAND() TALVO_MSG_ENTRY(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)
// The low word is the pop-up's position in its parent menu; the high word, made a plain TRUE or
// FALSE, tells the system menu apart. Updating items here puts their state right before the user
// sees them.
#define ON_WM_INITMENUPOPUP()                                                                                    \
    TALVO_MSG_ENTRY(WM_INITMENUPOPUP, self->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)),  \
                                                            LOWORD(lParam), HIWORD(lParam) != 0);                \
                    return 0;)
// The low word tells how the window is activated or that it is deactivated, the high word whether
// it is minimised. The other window in lParam may be null.
#define ON_WM_ACTIVATE()                                                                                 \
    TALVO_MSG_ENTRY(WM_ACTIVATE, self->OnActivate(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), \
                                                  HIWORD(wParam) != 0);                                  \
                    return 0;)
// The structure arrives filled with the defaults, and the handler changes in place only what it
// needs.
#define ON_WM_GETMINMAXINFO() \
    TALVO_MSG_ENTRY(WM_GETMINMAXINFO, self->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return 0;)
// WM_SIZE and WM_MOVE come from the default handling of this message, so a handler that does not
// pass it on also silences OnSize and OnMove.
#define ON_WM_WINDOWPOSCHANGED() \
    TALVO_MSG_ENTRY(WM_WINDOWPOSCHANGED, self->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam)); return 0;)
// The section name may be null, so the handler must test it before comparing.
#define ON_WM_SETTINGCHANGE() \
    TALVO_MSG_ENTRY(WM_SETTINGCHANGE, self->OnSettingChange(static_cast<UINT>(wParam), reinterpret_cast<LPCWSTR>(lParam)); return 0;)
#define ON_WM_SYSCOLORCHANGE() TALVO_MSG_ENTRY(WM_SYSCOLORCHANGE, self->OnSysColorChange(); return 0;)
// The update region in wParam is not passed on to the handler.
#define ON_WM_NCPAINT() TALVO_MSG_ENTRY(WM_NCPAINT, self->OnNcPaint(); return 0;)
// When the window is being deactivated, a result of FALSE prevents the change, so the handler's
// value is returned as it is.
#define ON_WM_NCACTIVATE() TALVO_MSG_ENTRY(WM_NCACTIVATE, return self->OnNcActivate(static_cast<BOOL>(wParam));)
// With wParam FALSE, lParam points to a single RECT rather than the full structure, so the handler
// must look at the flag before using the rest. The result is 0 whatever the handler did.
#define ON_WM_NCCALCSIZE() \
    TALVO_MSG_ENTRY(WM_NCCALCSIZE, self->OnNcCalcSize(static_cast<BOOL>(wParam), reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)); return 0;)
// wParam is a hit-test code, not key flags, and the point is in screen coordinates, unlike
// ON_WM_LBUTTONDOWN.
#define ON_WM_NCLBUTTONDOWN() \
    TALVO_MSG_ENTRY(WM_NCLBUTTONDOWN, self->OnNcLButtonDown(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); return 0;)
#define ON_WM_NCMOUSEMOVE() \
    TALVO_MSG_ENTRY(WM_NCMOUSEMOVE, self->OnNcMouseMove(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); return 0;)
// The result is an MA_ value that decides both whether the window is activated and whether the
// click is then delivered.
#define ON_WM_MOUSEACTIVATE()                                                                                    \
    TALVO_MSG_ENTRY(WM_MOUSEACTIVATE, return self->OnMouseActivate(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), \
                                                                   LOWORD(lParam), HIWORD(lParam));)
// The menu is passed as a bare handle, with no CMenu made for it. Flags of 0xFFFF with a null
// handle mean that the menu has closed; for a pop-up item the low word is its position, not an id.
#define ON_WM_MENUSELECT() \
    TALVO_MSG_ENTRY(WM_MENUSELECT, self->OnMenuSelect(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam)); return 0;)
// The parameters go through unconverted: lParam holds the address of the new text.
#define ON_WM_SETTEXT() TALVO_MSG_ENTRY(WM_SETTEXT, return self->OnSetText(wParam, lParam);)
// wParam may be null, which asks for the system font; lParam says whether to redraw at once.
#define ON_WM_SETFONT() TALVO_MSG_ENTRY(WM_SETFONT, self->OnSetFont(CFont::FromHandle(reinterpret_cast<HFONT>(wParam)), static_cast<BOOL>(lParam)); return 0;)
// The handler owns the drop block (an HDROP) and lets it go with DragFinish.
#define ON_WM_DROPFILES() TALVO_MSG_ENTRY(WM_DROPFILES, self->OnDropFiles(reinterpret_cast<HANDLE>(wParam)); return 0;)
