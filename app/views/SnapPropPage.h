// The snap settings page: the musical resolution (a table of note values, or a typed number of
// ticks), the mode (musical, events, markers, clips, or an absolute step in samples, frames or
// seconds), snap-to against snap-by and zero-crossing snapping. The page edits copies; its owner
// applies them to its grid after OK. User-interface thread only.
#pragma once

#include "foundation/props/PropBool.h"
#include "foundation/props/PropDouble.h"
#include "foundation/props/PropInt.h"
#include "platform/mfc/String.h"
#include "ui/framework/dialogs/GenPropertyPage.h"

class CSeq;
class CSnapGrid;

namespace snappage {

inline constexpr int kTableSize = 12;
// The table's values: the step of an entry is 3,840,000 divided by its value.
LONG TableValue(int index);
UINT TableTextId(int index);
inline LONG TableStep(int index) { return 3840000 / TableValue(index); }

// A typed resolution: whole ticks in the project's timebase, scaled to 960 a quarter and raised
// to at least minimum. FALSE for anything but a whole number (letters, "nan", "1e400", a
// fraction), a negative number or one past the 32-bit range: the text is refused.
BOOL ParseTypedStep(LPCWSTR text, LONG timebase, LONG minimum, LONG* step);
// The step shown as typed text in the project's timebase.
CString TypedStepText(LONG step, LONG timebase);

}  // namespace snappage

class CSnapPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 2860;
    enum : int {
        kResolution = 1252, kMusical = 2017, kEvents = 2018, kMarkers = 2019, kClips = 2020, kAbsolute = 2021,
        kUnits = 2022, kSecondsField = 2023, kSamplesField = 2024, kFramesField = 2025, kZeroCrossing = 2033,
        kSnapTo = 1751, kSnapBy = 1752, kModeGroup = 1928
    };

    // snapTo: the owner's flag, read now and written on OK (null: the simple layout, musical
    // only). first and last: the table entries offered (-1: all).
    CSnapPropPage(LONG step, BOOL offerZeroStep, UINT caption, BOOL offerStepMinusOne, int first, int last,
                  BOOL* snapTo, LONG mode, LONGLONG absoluteStep, CSeq* project, BOOL allowZeroCrossing);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The results after OK.
    LONG GetStep() const { return m_step; }
    LONG GetMode() const { return m_mode; }
    LONGLONG GetAbsoluteStep() const { return m_absoluteStep; }

    CPropDouble seconds{1.0, 0.0, 1000.0};
    CPropInt samples{1, 0, 1000000}, frames{1, 0, 10000};
    CPropBool zeroCrossing{FALSE};

private:
    void UpdateEnables();
    void ModeFromControls();
    // The resolution's text or selection read back; FALSE when refused (the stored step shown
    // again).
    BOOL ReadResolution();
    HWND Item(int id) const;

    LONG m_step;
    BOOL m_offerZero, m_offerMinusOne;
    int m_first, m_last;
    BOOL* m_snapTo;
    LONG m_mode;
    LONGLONG m_absoluteStep;
    CSeq* m_project;
    BOOL m_allowZeroCrossing;
    int m_checked = kMusical;
    BOOL m_firstIsSpecial = FALSE;
};

// The page on its own in a modal sheet over the grid's settings; on OK they are applied to the
// grid (switched on with a step chosen; left at step 1, off with its own step). TRUE on OK.
BOOL RunSnapSettings(CSnapGrid* grid, CSeq* project, UINT caption = 0);
