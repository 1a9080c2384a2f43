// The staff view: the shown MIDI tracks as notation, a five-line staff for each (at most 24, in
// the project's track order), with its clef, the time signature, barlines and the notes at the
// times the layout gives them. Any number per project, in an MDI child or a floating frame.
#pragma once

#include <vector>

#include "app/FloatingFrame.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;
class CStaffDoc;
class CTrack;

// The glyph boxes all notation geometry follows from, measured from the notation font.
struct NotationMetrics {
    int noteheadWidth = 0, staffSpace = 0;
    int doubleFlatWidth = 0, halfNoteheadWidth = 0, accidentalWidth = 0, clefWidth = 0, wholeNoteheadWidth = 0;
    int pedalHeight = 0;
};

// One measure of the row: where it starts, where its time zero lies and its density.
struct MeasureSpan {
    LONG tick = 0, ticks = 0;  // start and length in ticks
    int beats = 4, beatUnit = 2;
    int barX = 0;             // where it begins: its barline, or the clef's room's end
    int startX = 0;           // after its signatures
    int originX = 0, pixelsPerWhole = 0;
    bool showsMeter = false;
};

// A laid-out staff: its track, its top line's y and step (middle C is step 35), its notes.
struct StaffNote {
    LONG tick;
    DWORD duration;
    int key;
};
struct StaffRecord {
    LONG track = -1;
    int topStep = 45;  // 45 treble, 33 bass
    int y = 0;
    std::vector<StaffNote> notes;
};

// The diatonic step of a MIDI key (sharps spelt on the note below), and whether it needs a sharp.
int StepOfKey(int key, bool* sharp);
// A note of step p on a staff whose top line (step t) lies at y0.
inline int StepY(int y0, int topStep, int step, int staffSpace) { return y0 + (((topStep - step) * staffSpace + 1) >> 1); }

class CMeterMap;
// Whether every meter of the map can be shown as notation: a measure of 1 to 127 thirty-second
// notes, with a beat of at least one.
BOOL NotationMetersFit(const CMeterMap* meters);

// The measures of a row from tick 0, laid out for the metrics until one starts past width.
std::vector<MeasureSpan> LayoutMeasures(const NotationMetrics& m, const std::vector<MeasureSpan>& meters,
                                        const std::vector<StaffRecord>& staves, int ppq, int width);
// The x of a time in the laid-out row (the last measure's density past its end).
int TimeToXIn(const std::vector<MeasureSpan>& row, LONG ticks, int ppq);

class CStaffView : public CView, public CAppView {
    DECLARE_DYNCREATE(CStaffView)
public:
    static constexpr int kMaxStaves = 24;

    CStaffView();
    ~CStaffView() override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32875; }
    void GetViewTitle(CString& title) override;
    void RefreshContents() override { ShowFocusTracks(); }
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;

    CFenwirthDoc* GetProjectDocument() const;
    // The project's selected tracks (else its current track), at most 24, in track order.
    void ShowFocusTracks();
    void SetStaffTracks(const std::vector<LONG>& ids);
    const std::vector<StaffRecord>& Staves() const { return m_staves; }
    const NotationMetrics& Metrics() const { return m_metrics; }
    int TimeToX(LONG ticks) const { return TimeToXIn(m_row, ticks, m_ppq); }

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }

protected:
    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateNotationFonts(HDC dc);
    void DeleteNotationFonts();
    void MeasureNotationGlyphs(HDC dc);
    void BuildLayout();
    void DrawStaff(HDC dc, const StaffRecord& staff, int right) const;

    CStaffDoc* m_staffDoc = nullptr;
    std::vector<LONG> m_tracks;
    std::vector<StaffRecord> m_staves;
    std::vector<MeasureSpan> m_row;
    NotationMetrics m_metrics;
    HFONT m_notationFont = nullptr;
    short m_pointSize = 26;
    int m_ppq = 960;
    BOOL m_initialUpdateDone = FALSE;
};

class CStaffViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 32875; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 416; }
    UINT GetNameStringId() override { return 18179; }
    UINT GetAltResourceId() override { return 386; }
    BOOL IsSingleInstance() override { return FALSE; }
    // The current block and the two older layouts, whatever their size (the reader checks it).
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
};

CStaffViewFactory& StaffViewFactory();

class CStaffViewMDIFrame : public CChildFrame {
    DECLARE_DYNCREATE(CStaffViewMDIFrame)
public:
    CStaffViewMDIFrame();
    void RehostView(const RECT* at, BOOL dock) override;
    BOOL IsLockable() override { return TRUE; }
};

class CStaffViewFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CStaffViewFloatingFrame)
public:
    CStaffViewFloatingFrame();
    BOOL IsLockable() override { return TRUE; }
};
