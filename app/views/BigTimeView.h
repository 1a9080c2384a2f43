// The big time view: the project's now time in very large digits, as measure:beat:tick or as
// hours:minutes:seconds:frames (a left click switches), in the face, size and colour kept under
// the application key's "Big Time". It follows the now time through the document's hint 14, so
// it runs along with playback; one per project, in an MDI child or a floating frame.
#pragma once

#include "app/FloatingFrame.h"
#include "foundation/props/TimeHost.h"
#include "platform/mfc/String.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;

class CBigTimeView : public CView, public CAppView, private ITimePropertyHostProvider {
    DECLARE_DYNCREATE(CBigTimeView)
public:
    CBigTimeView();
    ~CBigTimeView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32886; }
    void GetViewTitle(CString& title) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;

    CFenwirthDoc* GetProjectDocument() const;
    // The face (fallback string 16651 at 8 points when the font cannot be made); with resize the
    // frame is sized to fit "10000:99:000" unless the view is maximised.
    void CreateBigFont(BOOL resize);
    void ToggleTimeFormat();
    // The font dialog (faces, 18 to 96 points, colour); OK keeps the choice under "Big Time".
    void ChooseDisplayFont();
    BOOL IsSmpteForm() const { return m_smpte; }
    // The text the full form shows for the now time.
    CString TimeText();
    COLORREF GetFontColor() const { return m_fontColor; }
    int GetFontSize() const { return m_fontSize; }
    const CString& GetFaceName() const { return m_faceName; }
    SIZE GetIdealSize() const { return SIZE{m_idealWidth, m_idealHeight}; }

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnRButtonDown(UINT nFlags, CPoint point);
    void OnRButtonDblClk(UINT nFlags, CPoint point);

protected:
    DECLARE_MESSAGE_MAP()

private:
    ITimePropertyHost* GetTimePropertyHost() override;
    LONG NowTicks() const;
    void MeasureAndBeat(LONG ticks, LONG* measure, LONG* beat) const;

    HFONT m_font = nullptr;
    int m_fontSize = 0;
    COLORREF m_fontColor = 0;
    BOOL m_smpte = FALSE;
    BOOL m_compact = FALSE;
    CString m_faceName;
    int m_idealWidth = 0, m_idealHeight = 0;
    LONG m_lastMeasure = 0, m_lastBeat = 0;
    // The now time the last hint 14 carried; until one came, the project's own.
    LONG m_hintedTicks = 0;
    BOOL m_hinted = FALSE;
};

class CBigTimeViewFactory : public CAppViewFactory {
public:
    // The view command that opens it.
    static int GetViewKey() { return 32886; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    UINT GetFloatingResourceId() override { return 421; }
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 421; }
    UINT GetNameStringId() override { return 18174; }
    UINT GetAltResourceId() override { return 507; }
    // Its own blocks, and the one-placement block of older layouts.
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
};

// Whether a format text takes exactly two integers (measure, beat) and nothing else: only "%%"
// and %d, %i or %u conversions, with flags and a width but no '*'. A resource text that fails is
// not used as a format.
BOOL IsMeasureBeatFormat(LPCWSTR format);

// The one factory of big time views.
CBigTimeViewFactory& BigTimeViewFactory();

class CBigTimeViewMDIFrame : public CChildFrame {
    DECLARE_DYNCREATE(CBigTimeViewMDIFrame)
public:
    CBigTimeViewMDIFrame();
    void RehostView(const RECT* at, BOOL dock) override;
};

class CBigTimeViewFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CBigTimeViewFloatingFrame)
public:
    CBigTimeViewFloatingFrame();
};
