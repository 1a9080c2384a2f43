// The staff view: the shown MIDI tracks as notation, a five-line staff for each (at most 24, in
// the project's track order), with its clef, the time signature, barlines and the notes at the
// times the layout gives them. Any number per project, in an MDI child or a floating frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/FloatingFrame.h"
#include "app/documents/ProjectTimeHost.h"
#include "app/views/staff/StaffRhythm.h"
#include "foundation/PropEditCtrl.h"
#include "foundation/props/PropTime.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/View.h"
#include "ui/controls/ChordGlyph.h"
#include "ui/framework/bars/FlatBar.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CEvent;
class CFenwirthDoc;
class CStaffDoc;
class CStaffTool;
class CTrack;
class CTrkEvtSelection;
class CScrollBar;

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
    int key = 0;              // sharps positive, -7..7
    int keyCount = 0;         // signs shown at its start: |key|, or naturals cancelling the last
    bool keyCancelFlat = false;
    int measure = 0;          // 0-based
};

// A laid-out staff: its track, its top line's y and step (middle C is step 35), its notes.
struct StaffNote {
    LONG tick;
    DWORD duration;
    int key;
    int channel = 0;
    uint32_t stream = 0, event = 0;
    int sourceKey = -1;
    uint8_t percussion = 0;
};
// A lyric (2), expression (5), hairpin (6), chord symbol (7) or sustain pedal change (0xB0) shown
// with the staff.
struct StaffMark {
    LONG tick = 0;
    int kind = 0;
    CString text;       // a lyric's, an expression's, a chord's name
    int value = 0;      // the pedal's value; a hairpin's first byte (nonzero: crescendo)
    DWORD duration = 0;  // a hairpin's
    uint32_t stream = 0, event = 0;  // its clip of the track and its index there
    std::vector<ChordStringEntry> strings;  // a chord's fingering grid, none without one
};
// Where a mark was drawn, on the page (not scrolled): what a double click on it edits.
// What new marks are made from, shared by every staff view: the last hairpin picked by the draw
// tool or edited (until then a crescendo of the entry length), and the value of the last such
// pedal-down (at first 127).
struct StaffMarkTemplates {
    bool hairpinSet = false;
    BYTE hairpinDirection = 1;
    DWORD hairpinTicks = 0;
    int pedalDown = 127;
};
StaffMarkTemplates& StaffTemplates();

struct MarkBox {
    RECT box;
    int staff;
    int kind;
    uint32_t stream, event;
};
struct StaffRecord {
    // 10 treble, -2 bass, -9 bass an octave lower, 127 percussion staff, 126 one-line percussion.
    enum Clef { Treble = 10, Bass = -2, BassLow = -9, Percussion = 127, OneLine = 126 };
    LONG track = -1;
    int topStep = 45;  // 45 treble, 33 bass
    int y = 0;
    int clef = Treble;
    int lines = 5;
    bool pairTop = false, pairBottom = false;  // the two staves of a grand staff
    std::vector<StaffNote> notes;
    std::vector<MeasureRhythm> bars;  // one a laid-out measure
    std::vector<StaffMark> marks;     // in time order
    int extentBottom = 0;             // the lowest y its notes drew at
    int extentTop = 0;                // and the highest
    bool IsPercussion() const { return clef == Percussion || clef == OneLine; }
};

// The staff a track's notes ask for: the clef, and a split key (0 for one staff) for a grand
// staff. Drum tracks get a percussion staff, on one line when every note has one key.
struct StaffChoice {
    int clef = StaffRecord::Treble;
    int splitKey = 0;
};
StaffChoice ChooseStaffLayout(const std::vector<StaffNote>& notes, bool drums);
// Where the percussion staff shows a drum key, and its head's shape (0 glyph, 1 cross, 2 triangle).
int PercussionDisplayKey(int inputKey, int* shape);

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
// The same from measure `first` (0-based), at most `most` measures, each staff's rhythm laid
// into its `bars`.
// textWidth, when given, measures a lyric as drawn, so that a measure widens until successive
// syllables (and the hyphen between them) fit; chordWidth the same for chord names, a chord with a
// grid shown (chordGrids) taking at least the grid's room.
std::vector<MeasureSpan> LayoutRow(const NotationMetrics& m, const std::vector<MeasureSpan>& meters,
                                   std::vector<StaffRecord>& staves, const RhythmSettings& settings, int width,
                                   int first = 0, int most = 31,
                                   const std::function<int(const CString&)>& textWidth = {},
                                   const std::function<int(const CString&)>& chordWidth = {}, bool chordGrids = false);
// A lyric's text as shown: up to its first line feed, without the blanks and the hyphen at its
// end (*hyphen tells whether there was one), at most 31 characters.
CString LyricText(const CString& text, bool* hyphen);
// The x of a time in the laid-out row (the last measure's density past its end).
int TimeToXIn(const std::vector<MeasureSpan>& row, LONG ticks, int ppq);
// The time at x in the row: the inverse of TimeToXIn, within one pixel's worth of ticks.
LONG TimeAtXIn(const std::vector<MeasureSpan>& row, int x, int ppq);

// A drawn notehead: its box and the event it shows.
struct HeadBox {
    RECT box;
    int staff;
    uint32_t stream, event;
    LONG tick;
};

// What lies at a point of a laid-out page: 1 a notehead (its event; 2 the piece of a note tied
// over a bar line), 3 an empty line or space of a staff (the key it stands for in the measure's
// key signature), 14 a step off the staff's range, 16 nothing, 17 left of the first measure,
// 18 at or past the right edge.
struct StaffHit {
    int code = 0;
    int staff = -1;
    uint32_t stream = 0, event = 0;
    int key = -1;
    LONG tick = 0;
};
StaffHit HitTestPage(const std::vector<StaffRecord>& staves, const std::vector<MeasureSpan>& row,
                     const std::vector<HeadBox>& heads, const NotationMetrics& m, int width, POINT p, int ppq);

// A drawn item's x and its position in its own base; a chord's stem (up 1, down 0, none -1), its
// far end's y and the items of its beam group (itself alone when unbeamed).
struct PlacedItem {
    int x, pos;
};
struct ItemStem {
    int up = -1, end = 0;
    size_t groupFirst = 0, groupEnd = 0;
};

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
    // While notes are dragged the view takes Delete and Escape itself.
    BOOL WantsKeyboardInput() override;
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
    LONG TimeAtX(int x) const { return TimeAtXIn(m_row, x, m_ppq); }
    const std::vector<MeasureSpan>& Row() const { return m_row; }
    const std::vector<HeadBox>& Heads() const { return m_heads; }
    // The first measure shown (0-based): the page turns when the now time leaves it.
    int FirstMeasure() const { return m_firstMeasure; }
    void SetFirstMeasure(int measure);
    // A step of scrolling (dx, dy each -1, 0 or 1): a measure sideways, a line up or down. TRUE
    // when the view moved.
    BOOL ScrollStep(int dx, int dy);

    using Hit = StaffHit;
    Hit HitTest(POINT p) const;
    // The mark drawn under a point of the window; null when there is none.
    const MarkBox* MarkAt(POINT p) const;

    // What the tools edit with: the project's selection and tracks, the entry's note (a quarter
    // of velocity 100 on channel 1 until the palette or a picked note chooses others) and the
    // grid it snaps to.
    CTrkEvtSelection* GetSelection() const;
    CTrack* TrackOf(LONG trackId) const;
    // The clip a hit or a mark names on a staff, or null.
    CStream* ClipOf(int staff, uint32_t stream) const;
    BOOL IsEditableStaff(int staff) const;
    LONG EntryTicks() const { return m_entry.ticks; }
    int EntryVelocity() const { return m_entry.velocity; }
    int EntryChannel() const { return m_entry.channel; }
    // A hairpin becomes the hairpin template, a pedal event of 64 or more the pedal-down one;
    // the entry takes a pedal event's channel.
    void TakeMarkAsTemplate(const CEvent& mark);
    BOOL IsTripletEntry() const { return m_entry.base == 48; }
    // A time on the grid, or as it is while the snap is off.
    LONG SnapTicks(LONG ticks) const;
    // The grid times snap to while the snap is on.
    LONG SnapGridTicks() const;
    BOOL IsSnapOn() const { return m_snapOn; }
    // The snap switch, and the bar's readout of the grid (empty while it is off).
    void OnSnap();
    void OnUpdateSnap(CCmdUI* cmdUI);
    void ShowSnapReadout();
    // The snap page over the view's grid (the switch on after OK with a grid chosen); the
    // options keep the grid to a quarter at most.
    void ShowSnapOptions();
    void OnSnapSettings();
    // The largest unit of two's powers (at most a quarter) that both the entry's position and
    // length are made of, two thirds of it for triplets: the grid an explicit length snaps to.
    LONG EntryUnitTicks() const;
    // A note pressed on becomes the model of new notes: its length (as the nearest note value),
    // channel and velocity.
    void PickUpDuration(LONG ticks, int channel, int velocity);
    // A length typed in the bar's entry: the nearest note value on the palette, this exact length
    // entered.
    void SetEntryTicks(LONG ticks);
    // The bar's entry shows the length the draw tool enters (not while it is being typed in).
    void ShowEntryDuration();
    // The palette's note value (0 whole .. 5 thirty-second), -1 while a mark is chosen.
    int PaletteNoteValue() const { return m_entry.noteValue; }
    BOOL IsEntryDotted() const { return m_entry.dotted; }
    // The kind of mark the palette enters instead of notes: 0xB0 the sustain pedal, 2 lyrics,
    // 5 expressions, 6 hairpins, 0 none.
    int PaletteMark() const { return m_paletteMark; }
    int PulsesPerQuarter() const { return m_ppq; }
    // How early a note may be played and still count as on a measure's start for a band.
    LONG BandTolerance() const;
    // How far the staves are scrolled up: a window point lies this much higher on the page.
    int ScrollY() const { return m_scrollY; }
    // After a tool's edit: every view of the project hears of it.
    void NotifyEdited(LONG track);
    void ReportEditFailure();
    int CurrentToolId() const;
    void SelectTool(int toolId);
    // The frame's readout shows the time under the point, and over a line or space its pitch.
    void UpdatePositionReadout(POINT p);

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    // On a notehead: the note's properties, changed as one undo step.
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnCancelMode();
    void OnCaptureChanged(CWnd* other);
    void OnRButtonDown(UINT flags, CPoint point);
    // Over a note or a mark its properties, over a tied continuation a warning, elsewhere the view's
    // menu.
    void OnContextMenu(CWnd* window, CPoint screen);
    void OnTimer(UINT_PTR id);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    void OnToolCommand(UINT id);
    void OnUpdateToolCommand(CCmdUI* cmdUI);
    void OnNoteValueCommand(UINT id);
    void OnUpdateNoteValueCommand(CCmdUI* cmdUI);
    // The staff size (7..128 points): the notation drawn again at it, kept for the next view.
    void SetZoom(int size);
    int GetZoom() const { return m_pointSize; }
    // The bar's zoom fader shows the staff size.
    void ShowZoom();
    // The grid the notation is shown and entered in: 0 a quarter .. 3 a thirty-second, kept for
    // the next view.
    void SetResolution(int resolution);
    // The project's resolution changed: the grid, the layout and the bar follow it.
    void OnResolutionChanged();
    void OnZoomOut();
    void OnZoomIn();
    void OnUpdateZoomOut(CCmdUI* cmdUI);
    void OnUpdateZoomIn(CCmdUI* cmdUI);
    void OnDotted();
    void OnUpdateDotted(CCmdUI* cmdUI);
    // The now time a step of the entry length on or back, while stopped.
    void StepNow(bool forward);
    void OnStepNowForward();
    void OnStepNowBack();
    void OnUpdateStepNow(CCmdUI* cmdUI);
    BOOL IsTransportPlaying() const;
    // A mark on the palette in place of a note value, with the draw tool that enters it.
    void ChooseMark(int kind);
    void OnPedalMark();
    void OnUpdatePedalMark(CCmdUI* cmdUI);
    void OnLyricMark();
    void OnUpdateLyricMark(CCmdUI* cmdUI);
    void OnExpressionMark();
    void OnUpdateExpressionMark(CCmdUI* cmdUI);
    void OnHairpinMark();
    void OnUpdateHairpinMark(CCmdUI* cmdUI);
    // The font the lyrics are drawn in (null before the first layout).
    HFONT LyricFont() const { return m_lyricFont; }
    HFONT ExpressionFont() const { return m_exprFont; }
    // The line, on the page, the staff's hairpins and expressions are drawn on.
    int MarkBandY(int staff) const;
    void OnTriplet();
    void OnUpdateTriplet(CCmdUI* cmdUI);
    BOOL PreTranslateMessage(MSG* msg) override;
    // The view's own keys (the tools'), asked first by its frame wherever the focus is in it.
    BOOL TranslateViewKeys(MSG* msg);

    // Printing: the score from its first measure at the chosen staff size, system by system
    // stretched to the page's width and spread over its height, a title block on the first page
    // and the page's number on every one. Page P lays out the pages before it without drawing.
    using CView::OnPrepareDC;
    void OnBeginPrinting(CDC* pDC, CPrintInfo* info) override;
    void OnPrepareDC(CDC* pDC, CPrintInfo* info) override;
    void OnPrint(CDC* pDC, CPrintInfo* info) override;
    void OnEndPrinting(CDC* pDC, CPrintInfo* info) override;
    void OnUpdatePrint(CCmdUI* cmdUI);
    void OnUpdatePrintPreview(CCmdUI* cmdUI);
    BOOL IsPrinting() const { return m_print != nullptr; }
    // The staff size the score prints at (the settings' rastral index), chosen in a dialog.
    void ShowPrintConfig();
    // The measure (0-based) that holds a time, by the meter map.
    int MeasureOfTick(LONG ticks) const;
    // The last measure that holds sound of the shown tracks (0-based; 0 for none).
    int LastMeasureToPrint() const;
    // Stretches the row's measures to end at `right`, their headers kept as they are.
    static void JustifyMeasures(std::vector<MeasureSpan>& row, int right, int ppq);

protected:
    DECLARE_MESSAGE_MAP()

private:
    BOOL RunSnapPage(BOOL options);
    BOOL CreateNotationFonts(HDC dc);
    void DeleteNotationFonts();
    void MeasureNotationGlyphs(HDC dc);
    // reuseStaves: a print job's next system, over the staves its last layout read.
    void BuildLayout(bool reuseStaves = false);
    // The staves of the view's tracks read from their clips, placed one under another.
    void GatherStaves(CSeq* seq, int staffSpace);
    void DrawStaff(HDC dc, const StaffRecord& staff, int right) const;
    void DrawStaffNotes(HDC dc, size_t staffIndex);
    void DrawKeySignature(HDC dc, int x, const StaffRecord& staff, int key, int count, bool cancelFlat) const;
    void DrawRest(HDC dc, const StaffRecord& staff, int x, int length, int step) const;
    void DrawHead(HDC dc, const StaffRecord& staff, const RhythmNote& note, int length, int x, int y, bool stemUp,
                  int column) const;
    void DrawTuplets(HDC dc, StaffRecord& staff, const std::vector<RhythmItem>& items, const std::vector<PlacedItem>& placed,
                     const std::vector<ItemStem>& stems, int beat);
    void DrawNowLine(HDC dc);
    void UpdateScrollBar();
    void DrawMarks(HDC dc, const StaffRecord& staff, int staffIndex);
    // A mark's properties in its dialog, changed as one undo step.
    BOOL EditMarkProperties(const MarkBox& mark);
    // The x of the last chord of the staff that starts in [from, to); INT_MIN when none does.
    int LastChordX(const StaffRecord& staff, LONG from, LONG to) const;
    // The room under a staff: four spaces (7/2 under a grand staff's upper one), and its texts'.
    int BelowStaff(const StaffRecord& staff) const;
    void OnNowTime(LONG ticks);
    // The frame's time ruler follows the layout, the flags and the selection.
    void InvalidateRuler();
    bool IsSelected(LONG track, uint32_t stream, uint32_t event) const;

    // One print run's fonts and progress; the view's state to give back at its end.
    struct PrintJob {
        HFONT textFont = nullptr, titleFont = nullptr;
        int resolution = 0;
        BOOL done = FALSE;
        BOOL failed = FALSE;  // a page could not be laid out: nothing more prints
        int rastral = 2;
        int warnedPage = -1;
        int lastMeasure = -1;
        std::vector<int> pageFirst;  // the first measure of page p + 1, once laid out
        bool gathered = false;       // the tracks' staves read, kept in staves and bottom
        std::vector<StaffRecord> staves;
        int bottom = 0;
        int savedFirstMeasure = 0, savedScrollY = 0;
        short savedPointSize = 26;
    };
    // A line of the page's header in `font` (or the DC's): left at x (alignment 0), centred on
    // the page (1) or ending at the right margin (2); y goes on by its height. Its length.
    int PrintTextLine(HDC dc, int pageWidth, HFONT font, bool draw, int x, int* y, int rightMargin,
                      const CString& text, int alignment) const;
    // The systems that fit from *y to bottom, from measure *first (0-based) on; drawn when
    // asked. FALSE (after a warning) when a measure or a system cannot fit any page.
    BOOL PrintPageSystems(HDC dc, bool draw, int page, int* first, int leftX, int* y, int width, int bottom);
    // The measures of one system from `first`: how many fit `width`, the view laid out for them.
    int LayoutSystem(int first, int width);
    void DrawPageContents(HDC dc, int right);

    // The length the draw tool enters.
    struct EntryState {
        int noteValue = 2;       // the palette's note value, -1 none
        int thirtySeconds = 8;
        BOOL dotted = FALSE;
        int base = 32;           // 48 for triplets
        LONG ticks = 960;
        int position = 0;        // in thirty-seconds, of the last picked note in its measure
        int channel = 0, velocity = 100;
        BOOL explicitLength = FALSE;
    };
    void ApplyPaletteDuration();
    BOOL EditNoteProperties(const StaffHit& hit);
    int DisplayResolution() const;

    CStaffDoc* m_staffDoc = nullptr;
    EntryState m_entry;
    int m_paletteMark = 0;
    LONG m_snapTicks = 0;  // the grid a chosen length set; 0: the display resolution's
    BOOL m_snapOn = TRUE;
    BOOL m_snapDialogOpen = FALSE;
    LONG m_snapShown = -1;  // the grid the readout shows, 0 none
    bool m_swallowContextMenu = false;  // the right button turned a drag chromatic
    LONG m_readoutTicks = -1;
    int m_readoutKey = -2;
    std::unique_ptr<CStaffTool> m_tool;
    HACCEL m_accel = nullptr;
    std::vector<LONG> m_tracks;
    std::vector<StaffRecord> m_staves;
    std::vector<MeasureSpan> m_row;
    std::vector<HeadBox> m_heads;
    std::vector<MarkBox> m_markBoxes;
    std::vector<int> m_markBandY;  // each staff's, as last drawn
    int m_firstMeasure = 0;
    LONG m_nowTicks = 0;
    int m_nowX = INT32_MIN;  // where the now line is drawn; none when INT32_MIN
    int m_bottom = 0;        // the last staff's lowest line
    int m_contentHeight = 0;  // down to the room under the last staff
    int m_scrollY = 0;        // how far the staves are scrolled up
    NotationMetrics m_metrics;
    HFONT m_notationFont = nullptr;
    HFONT m_tupletFont = nullptr;
    HFONT m_lyricFont = nullptr;
    HFONT m_exprFont = nullptr, m_exprBoldFont = nullptr, m_chordFont = nullptr;
    std::vector<MeasureSpan> m_meters;  // the meter map's, for paging
    short m_pointSize = 26;
    int m_ppq = 960;
    BOOL m_initialUpdateDone = FALSE;
    std::unique_ptr<PrintJob> m_print;
    HDC m_layoutDc = nullptr;  // the printer's while printing: texts are measured on it
    int m_layoutWidth = 0;     // the system's width while printing, else the window's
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

// The position readout over the bar's last item, as wide as its widest text.
BOOL CreatePositionReadout(CFlatBar& bar, CStatic& readout);
// The readout of the snap's grid over the item after the snap switch.
BOOL CreateSnapReadout(CFlatBar& bar, CStatic& readout);

// The staff frames' bar: its zoom fader's changes set the view's staff size.
class CStaffToolBar : public CFlatBar {
public:
    static constexpr UINT kZoomFaderId = 33129, kResolutionId = 1647;
    CStaffToolBar();
    ~CStaffToolBar() override;
    // The fader over the bar's fourth item from its end, at the view's size range.
    BOOL CreateZoomFader();
    // The pictures of a quarter, an eighth, a sixteenth and a thirty-second note over the third
    // from its end: the grid the notation is shown and entered in.
    BOOL CreateResolutionBox();
    void ShowResolution(int resolution);
    // The snap switch's arrow, or a right click on the switch: the view's snap options.
    BOOL SnapDropDown(LPARAM notification, LRESULT* result);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::unique_ptr<class CZoomFader> m_fader;
    CComboBox m_resolution;
};

// The bar's entry of the length the draw tool enters, as beats:ticks or ticks ("1:480" is a beat
// and a half). Enter, Tab, space, an arrow out of the text or a click elsewhere takes a text that
// reads as a length; Escape, or a text that does not, shows the view's length again. Every key
// stays in the entry while it has the focus.
class CStaffDurationEdit : public CPropEditCtrl {
public:
    static constexpr UINT kId = 1648;
    CStaffDurationEdit() : CPropEditCtrl(&m_value, FALSE) {}
    // Over the bar's item before the readout's.
    BOOL Create(CFlatBar& bar);
    void SetProject(CSeq* seq) { m_host.seq = seq; }
    void Show(LONG ticks);

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void EndEditing(BOOL commit);
    CStaffView* View() const;

    CProjectTimeHost m_host{nullptr};
    CPropDur m_value{&m_host, 960};
    BOOL m_commit = FALSE, m_ending = FALSE;
};

class CStaffViewMDIFrame : public CChildFrame {
    DECLARE_DYNCREATE(CStaffViewMDIFrame)
public:
    CStaffViewMDIFrame();
    void RehostView(const RECT* at, BOOL dock) override;
    BOOL IsLockable() override { return TRUE; }
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CStaffToolBar m_toolbar;  // the tools
    CStaffDurationEdit m_duration;
    CStatic m_readout;   // the time and pitch under the mouse
    CStatic m_snapReadout;
};

class CStaffViewFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CStaffViewFloatingFrame)
public:
    CStaffViewFloatingFrame();
    BOOL IsLockable() override { return TRUE; }
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CStaffToolBar m_toolbar;
    CStaffDurationEdit m_duration;
    CStatic m_readout;
    CStatic m_snapReadout;
};
