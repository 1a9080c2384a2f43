// The saved layout of a frame's control bars: for each bar whether it shows, the dock bar that
// holds it and its place there, or where its floating window stands. Kept in the application's
// settings (the INI file or the registry store the application uses) under a profile name: a
// section "<name>-Summary" with the count and one section "<name>-Bar<n>" per bar.
#pragma once

#include <vector>

#include "platform/mfc/ControlBar.h"
#include "platform/mfc/String.h"

class CFrameWnd;
class CWinApp;

class CBarState {
public:
    struct Entry {
        UINT id = 0;
        BOOL visible = FALSE;
        BOOL floating = FALSE;
        UINT dockBarId = 0;  // AFX_IDW_DOCKBAR_*; 0 while floating
        int index = 0;       // among the bars of its dock bar
        int row = 0;         // the row of its dock bar it starts or joins
        POINT floatPoint{0, 0};  // the floating window's top left, screen coordinates
    };

    static constexpr int kMaxBars = 256;

    // Records the given bars as they stand in the frame.
    void Capture(CFrameWnd* frame, const std::vector<CControlBar*>& bars);
    // Puts each recorded bar that is among the given ones back: docked in its order, or floating
    // at its point, shown or hidden. Bars without a record keep their place.
    void Apply(CFrameWnd* frame, const std::vector<CControlBar*>& bars) const;

    // FALSE when the settings could not be written.
    BOOL Save(CWinApp& app, LPCWSTR profileName) const;
    // FALSE when nothing was saved or the record is damaged; the entries are then empty, so the
    // layout made at creation stays. Entries naming no dock bar are left out.
    BOOL Load(CWinApp& app, LPCWSTR profileName);

    std::vector<Entry> m_entries;
};
