// The About box: a painted background with the version lines at the lower right, a drawn close
// cross, a drag band at the top, and two animations (pictures sliding apart over the credits, a
// notices panel growing downwards) on a 33 ms timer.
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/mfc/GdiObject.h"

constexpr UINT kAboutDialogTemplate = 134;
constexpr int kAboutTopLine = 2240;
constexpr int kAboutTitle = 1001;
constexpr int kAboutBottomLine = 2239;
constexpr int kAboutCopyright = 1002;
constexpr int kAboutNoticesButton = 2189;
constexpr int kAboutLicence = 1735;
constexpr int kAboutLicenceMore = 2241;
constexpr UINT kAboutLicenceString = 17336;
constexpr UINT kAboutCreditsString = 17337;
constexpr UINT_PTR kAboutSlideTimer = 1;
constexpr UINT_PTR kAboutNoticesTimer = 2;
// At the far end an animation waits this long for a click before it returns.
constexpr UINT_PTR kAboutWaitTimer = 3;
constexpr UINT kAboutWaitMs = 10000;
constexpr UINT kAboutTickMs = 33;
constexpr int kAboutSlideEnd = 500;
constexpr int kAboutNoticesEnd = 340;

// The About box asks the transport whether it runs: the animations keep still while it does.
class IAboutTransport {
public:
    virtual ~IAboutTransport() = default;
    virtual BOOL IsTransportRunning() const = 0;
};

class CAboutDlg : public CDialog {
public:
    CAboutDlg(CWnd* parent, const IAboutTransport& transport);
    ~CAboutDlg() override;

    BOOL OnInitDialog() override;

    // Sizes of the version and notice controls taken from dots per inch to the template's 96.
    void ScaleControlsForDpi(int dpi);
    void LayoutControls();

    // Geometry in client coordinates.
    RECT LeftPictureRect() const;
    RECT RightPictureRect() const;
    RECT CreditsRect() const;
    RECT NoticesRect() const;
    static RECT CrossRect() { return RECT{604, 20, 619, 35}; }
    RECT DragBandRect() const;

    BOOL IsBusy() const { return m_busy; }
    BOOL IsWaitingForClick() const { return m_waiting; }
    int SlideOffset() const { return m_slideOffset; }
    int NoticesHeight() const { return m_noticesHeight; }

    static constexpr COLORREF kPanelColour = RGB(200, 206, 202);
    static constexpr COLORREF kCrossColour = RGB(60, 122, 58);

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnNotices();
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnNcHitTest(CPoint point);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnDestroy();

    void ShowVersionLines(int show);
    void ShowLicence(int show);
    void SlideTick();
    void NoticesTick();
    // One tick of either animation; TRUE when it has come back to rest.
    BOOL AnimationTick(int& value, int end, UINT_PTR& timer, UINT_PTR id);
    void InvalidateAnimation(UINT_PTR id);
    void InvalidateSlide();
    void InvalidateNotices();
    // Ends the wait at the far end: the animation turns and its timer runs again.
    void ResumeFromFarEnd();

    const IAboutTransport& m_transport;
    CBitmap m_background;
    CBitmap m_leftPicture;
    CBitmap m_rightPicture;
    CBitmap m_logos[4];
    BOOL m_busy = FALSE;
    int m_slideOffset = 0;
    int m_noticesHeight = 0;
    int m_step = 32;
    UINT_PTR m_slideTimer = 0;
    UINT_PTR m_noticesTimer = 0;
    BOOL m_waiting = FALSE;
    UINT_PTR m_waitingTimer = 0;  // the animation timer to restart after the wait

    DECLARE_MESSAGE_MAP()
};
