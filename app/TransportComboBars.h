// The transport's toolbars whose own controls are lists:
//   markers: the project's markers as "name (pitch)", the one in effect at the now time shown;
//     picking one moves the now time to it. A second list gives the pitch new markers take.
//   sync: the project's SMPTE frame rate; picking one sets it, and the markers locked to SMPTE
//     times keep those times under the new rate.
//   control surface: the surfaces loaded and the chosen one's status. There is no control-surface
//     host yet, so the list says none is available and the status and settings stay disabled.
#pragma once

#include <vector>

#include "app/StripToolBar.h"
#include "foundation/ComboBoxCD.h"
#include "foundation/FakeEdit.h"
#include "platform/mfc/String.h"

class CSeq;

class CToolBarMarkers : public CStripToolBar {
public:
    static constexpr UINT kToolbarResource = 356;
    static constexpr UINT kMarkerList = 99, kPitchList = 100;
    CToolBarMarkers() : CStripToolBar(kToolbarResource) {}

    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The lines the markers list shows for a project, in map order.
    static std::vector<CString> MarkerLines(CSeq* project);

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    DECLARE_MESSAGE_MAP()

private:
    void FillPitches();

    CComboBoxCD m_markers, m_pitches;
    std::vector<CString> m_lines;
    CSeq* m_project = nullptr;
    BOOL m_filled = FALSE;
};

class CToolBarSync : public CStripToolBar {
public:
    static constexpr UINT kToolbarResource = 389;
    static constexpr UINT kRateList = 33045;
    CToolBarSync() : CStripToolBar(kToolbarResource) {}

    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The format (0 = 24, 1 = 25, 2 and 3 = 30, 4 and 5 = 29.97 frames a second, drop frame
    // first) set on the project; the SMPTE-locked markers keep their SMPTE times.
    static void SetSmpteFormat(CSeq* project, LONG format);

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    DECLARE_MESSAGE_MAP()

private:
    CComboBoxCD m_rates;
};

class CToolBarControlSurface : public CStripToolBar {
public:
    static constexpr UINT kToolbarResource = 924;
    static constexpr UINT kSurfaceList = 2147, kStatusField = 2146, kSettings = 33540;
    CToolBarControlSurface() : CStripToolBar(kToolbarResource) {}

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    DECLARE_MESSAGE_MAP()

private:
    void Fill();

    CComboBoxCD m_surfaces;
    CFakeEdit m_status;
};
