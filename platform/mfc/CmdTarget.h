// CCmdTarget: the root of every class that takes commands and messages through a message map,
// and CCmdUI, the object an update handler enables, checks or relabels a command's user
// interface through. Message maps are tables of entries; each entry carries a small function
// that unpacks the message and calls the class's handler (see MessageMap.h for the macros).
#pragma once

#include "platform/mfc/Object.h"
#include "platform/win/Types.h"

class CCmdTarget;
class CCmdUI;
class CMenu;
class CWnd;

// What a handler is called with; pResult receives a window message's result.
struct AFX_MSGCALL {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    UINT nID;       // commands and notifications: the control or command id
    void* pExtra;   // CCmdUI* for updates, AFX_NOTIFY* for notifications
    LRESULT* pResult;
};

// The handler's thunk: TRUE when the message counts as handled.
typedef BOOL (*AFX_PMSGTHUNK)(CCmdTarget* target, AFX_MSGCALL& call);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;             // window message, or WM_COMMAND / WM_NOTIFY for commands
    UINT nCode;                // control notification code, CN_COMMAND or CN_UPDATE_COMMAND_UI
    UINT nID;                  // first id of the range
    UINT nLastID;              // last id of the range
    const UINT* pnRegistered;  // a registered message's number, read when dispatching
    AFX_PMSGTHUNK pfn;         // null ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// OnCmdMsg codes; a notification passes MAKELONG(code, WM_NOTIFY) (or the reflected message).
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI (-1)
#define CN_UPDATE_COMMAND_UI_CODE 0xFFFFFFFFu

// Reflected messages come back to the control that sent them as this base plus the message.
#define WM_REFLECT_BASE 0xBC00
// The framework's private messages.
#define WM_IDLEUPDATECMDUI 0x0363
#define WM_INITIALUPDATE 0x0364
#define WM_COMMANDHELP 0x0365
#define WM_KICKIDLE 0x036A
#define WM_CTLCOLOR 0x0019

struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
};

struct tagNMHDR;
struct AFX_NOTIFY {
    LRESULT* pResult;
    tagNMHDR* pNMHDR;
};

#define DECLARE_MESSAGE_MAP()                            \
protected:                                               \
    static const AFX_MSGMAP* GetThisMessageMap();        \
    const AFX_MSGMAP* GetMessageMap() const override;    \
                                                         \
private:

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Looks the command up in this object's map and its bases': nCode CN_COMMAND calls the
    // handler (or, with handler info, only says who has one), CN_UPDATE_COMMAND_UI gives the
    // update handler pExtra as a CCmdUI*, other codes are control notifications.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);
    // Whether an entry of the map (or its bases') answers this message.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;

    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor();

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// The state of one command's user interface item: a menu item (m_pMenu with m_nIndex), or a
// window such as a control or a toolbar button (m_pOther).
class CCmdUI {
public:
    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    CMenu* m_pMenu = nullptr;
    CMenu* m_pSubMenu = nullptr;
    CWnd* m_pOther = nullptr;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
    UINT m_nIndexMax = 0;
    CMenu* m_pParentMenu = nullptr;

    virtual void Enable(BOOL bOn = TRUE);
    // 0 unchecked, 1 checked, 2 indeterminate.
    virtual void SetCheck(int nCheck = 1);
    virtual void SetRadio(BOOL bOn = TRUE);
    virtual void SetText(LPCWSTR lpszText);
    // The update handler lets the next target in the route see the command too.
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Asks the target to update the item; with bDisableIfNoHndler an item nobody handles and
    // nobody enabled is disabled. TRUE when an update handler ran.
    BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
};

// Records what an update handler did without touching anything (to test whether a command is
// enabled before it is run).
class CTestCmdUI : public CCmdUI {
public:
    BOOL m_bEnabled = TRUE;
    void Enable(BOOL bOn) override {
        m_bEnabled = bOn;
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int) override {}
    void SetRadio(BOOL) override {}
    void SetText(LPCWSTR) override {}
};
