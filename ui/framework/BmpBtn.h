// CBmpBtn: a push or check button drawn from an image list, with hot, pressed, checked, disabled
// and blink images. It owns its image list.
#pragma once

#include "platform/mfc/CmdTarget.h"
#include "ui/framework/ChkBit.h"
#include "platform/mfc/Wnd.h"

class CImageList;

class CBmpBtn : public CWnd {
public:
    CBmpBtn() = default;
    ~CBmpBtn() override;

    // FALSE when the list is null or holds fewer than four images.
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, CImageList* images);
    // The old list when it is not deleted (null when it is, or for a null new list).
    CImageList* SetImageList(CImageList* images, BOOL deleteOld);
    CImageList* GetImageList() const { return m_images; }

    void SetBlink(BOOL blink) { m_blink = blink; }
    void SetAutoRepeat(BOOL repeat) { m_autoRepeat = repeat; }
    void EnableCmdUIUpdate(BOOL on) { m_updateCmdUI = on; }
    void SetCheck(BOOL checked);
    BOOL GetCheck() const { return m_checked; }
    void StartBlink();
    void StopBlink();

    // The image the button shows now; -1 for none.
    int CurrentImage() const;
    BOOL IsHot() const { return m_hot; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void AssignIndices();
    BOOL IsCheckStyle() const;
    BOOL CursorInside() const;
    void Notify(UINT code);
    void EndRepeat();
    void UpdateCmdUI();

    CImageList* m_images = nullptr;
    SIZE m_imageSize{};
    int m_normal = 0, m_hotImage = 1, m_pressedImage = 2, m_disabledImage = 3, m_checkedImage = 4, m_blinkImage = 5;
    BOOL m_blink = FALSE;
    BOOL m_autoRepeat = FALSE;
    HFONT m_font = nullptr;
    BOOL m_timerRunning = FALSE;
    BOOL m_pressed = FALSE;
    BOOL m_checked = FALSE;
    BOOL m_hot = FALSE;
    BOOL m_checkedAtPress = FALSE;
    BOOL m_swallow = FALSE;
    BOOL m_repeated = FALSE;
    BOOL m_repeating = FALSE;
    int m_blinkPhase = 0;
    BOOL m_updateCmdUI = TRUE;
};

// As the check button's, but leaves an unchanged check alone.
class CBmpBtnCmdUI : public CChkBitCmdUI {
public:
    void SetCheck(int check = 1) override;
};
