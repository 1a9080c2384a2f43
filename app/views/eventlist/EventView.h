// The event list: the events of a chosen set of tracks as one text table, one row per event in
// time order, nine fixed columns (selection mark, track, SMPTE time, musical time, channel, kind
// and three data columns), each a whole number of characters of the list font wide. Rows come from
// the view's own CEventListFilter and are never materialised.
#pragma once

#include <map>
#include <memory>

#include "app/views/eventlist/EventListFilter.h"
#include "model/Event.h"
#include "foundation/props/TimeHost.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/String.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"

class CEvent;
class CProperty;
class CTrack;
class CFenwirthDoc;
class CStream;

struct EventListColumn {
    int id;
    int width;  // characters
    UINT title;  // string id
    int x;      // characters from the left
};

// The nine columns (x positions computed), ended by an id of 0x7FFFFFFF.
const EventListColumn* GetEventListColumns();
// The positions made again from the widths, with the wider columns of the Japanese language.
void LayOutEventListColumns(BOOL japanese);
// The kind table's row of an event kind (the kind byte with the channel masked off).
int EventListKindRow(BYTE kind);
// The kind a list command shows or hides (33183..33199, 33427); -1 for any other command.
int EventListKindOfCommand(UINT id);

class CEventView : public CView, public CAppView, private ITimePropertyHostProvider {
    DECLARE_DYNCREATE(CEventView)
public:
    enum : int { kColumns = 9 };

    CEventView();
    ~CEventView() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32801; }
    void GetViewTitle(CString& title) override;
    void RefreshContents() override { ShowSelectedTracks(); }
    BOOL SupportsEditContext(int kind) override { return kind == 0; }
    // The listed tracks by display index and the frames' placements; a state read with mode 0
    // lists the stored tracks (closing the list when none is left).
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;

    // The document's selected tracks (else its current track) listed from the now time.
    virtual void ShowSelectedTracks();
    // The given tracks listed (ids the project does not hold are left out).
    void ListTracks(const std::vector<LONG>& ids);
    BOOL IsTrackListed(LONG id) const { return m_tracks.count(id) != 0; }
    const CEventListFilter::TrackMap& GetListedTracks() const { return m_tracks; }

    // The text of one cell of an event (its time absolute); its length, 0 for none.
    int GetCellText(CStream* stream, const CEvent& event, int column, CString* text, BOOL* rightAligned,
                    BOOL* clipped);

    CFenwirthDoc* GetProjectDocument() const;
    CEventListFilter& Filter() { return m_filter; }
    LONG GetTopRow() const { return m_topRow; }
    LONG GetCurrentRow() const { return m_currentRow; }
    int GetCurrentColumn() const { return m_currentColumn; }
    int GetFirstVisibleColumn() const { return m_firstColumn; }
    int GetCharWidth() const { return s_charWidth; }
    int GetLineHeight() const { return s_lineHeight; }
    HFONT GetListFont() const { return s_font; }
    // The focus frame's box around the current cell, in client pixels.
    RECT GetFocusBox() const;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);

    // One scroll step of the vertical (code in the high byte) or horizontal (low byte) bar.
    BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) override;
    void UpdateScrollBars();
    // The current cell moved to the row and column, the now time following it.
    void MoveCursorTo(LONG row, int column);
    void MoveCursorToPoint(CPoint point);
    void EnsureCurrentRowVisible(BOOL centre);
    // The current row moved to the first event at or after the now time; past the middle of the
    // page the page scrolls with it, unless Scroll Lock is on or a drag holds the mouse.
    void FollowNowTime(LONG ticks);

    // A kind hidden or shown; with rebuild the rows are read again at the now time.
    void ToggleKindShown(BYTE kind, BOOL rebuild);
    void SetKindShown(BYTE kind, BOOL show, BOOL rebuild);
    void OnToggleKind(UINT id);
    void OnUpdateToggleKind(CCmdUI* cmdUI);
    // The events outside their clips' windows listed too, or no longer.
    void ToggleOutsideWindow();
    BOOL IsOutsideWindowShown() const { return m_filter.m_includeOutsideWindow; }
    void OnUpdateOutsideWindow(CCmdUI* cmdUI);
    // The tracks to list chosen in the picker (a row past the last making a new track).
    void PickTracks();
    // Each listed track replaced by its neighbour a step before or after it, wrapping round.
    void ShiftListedTracks(int delta);
    void OnPreviousTracks() { ShiftListedTracks(-1); }
    void OnNextTracks() { ShiftListedTracks(1); }
    void OnInsertCommand() { InsertNote(); }
    void OnDeleteCommand() { DeleteCurrentEvent(); }

    // ---- editing, each edit one step of the undo history ----
    // The current cell edited: command 13 opens its editor (the typed character in it, 0 for
    // none), '+' and '-' step its value, ']' and '[' by a large step. The track column moves the
    // event to the next or previous listed track, or to the track whose number is typed; the kind
    // column opens the kind dialog on Enter.
    BOOL EditCell(WCHAR command, WCHAR firstChar);
    // The current row's event moved to the track of that display index (-1: none, refused).
    BOOL MoveCurrentEventToTrack(LONG displayIndex);
    // The display index of the listed track a step on or back from the track, wrapping round the
    // listed ones; -1 when no listed track has it.
    LONG NextListedTrack(int step, CTrack* from) const;
    // The current row's event given the kind the kind dialog chose.
    BOOL ChangeCurrentEventKind();
    // The same with the kind given: its fields take the new kind's defaults (a patch change
    // without a bank). An audio kind is refused with a message, a shape with a beep.
    BOOL ChangeCurrentEventKindTo(BYTE kind);
    // The current row's event sent to its track's output; with stop, a sounding note's note-off.
    BOOL AuditionCurrentEvent(BOOL stop);
    void EndAudition();
    BOOL IsAuditionSounding() const { return m_auditioned != nullptr; }
    // The current row's event removed.
    BOOL DeleteCurrentEvent();
    // A note (key 60, velocity 100, a quarter long) at the now time in the current row's clip,
    // else the first listed track's clip at that time, else its first clip.
    BOOL InsertNote();

    enum : int { kAdd, kOnly, kToggle };
    void SelectRows(LONG from, LONG to, int how);

    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnCancelMode();
    void OnKindsDialog();

    // Printing, seen through the preview only: the rows in a fixed-pitch printer font under the
    // project's title and six column titles, as many to a page as fit.
    BOOL OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    // The printer font made from its description at the point size for that printer.
    BOOL CreatePrinterFont(HDC printer);
    // The font dialog on the printer font: fixed-pitch scalable faces, the size in tenths.
    void ChoosePrinterFont();
    void OnUpdatePrint(CCmdUI* ui) { ui->Enable(FALSE); }
    void OnUpdatePrintPreview(CCmdUI* ui);
    int GetPrinterPointSize() const { return m_printerPoints; }
    const LOGFONTW& GetPrinterFontDescription() const { return m_printerFontDesc; }

protected:
    DECLARE_MESSAGE_MAP()

private:
    ITimePropertyHost* GetTimePropertyHost() override;
    void DrawFocus(HDC dc);
    void HideFocus();
    void ShowFocus();
    int VisibleRows() const;
    void Refill(BOOL keepRow);
    static void EnsureListFont();
    BOOL CurrentEvent(CStream** stream, LONG* index, CEvent* copy);
    // The editor over the current cell (command 13) or a step of the property; TRUE when the
    // property took a new value.
    BOOL BeginCellEdit(WCHAR command, WCHAR firstChar, CProperty* property, BOOL fullWidth, const CString& shown);
    BOOL RetimeCurrentEvent(WCHAR command, WCHAR firstChar);
    void FollowEvent(CStream* stream, LONG index);
    void EndValueDrag();
    // Mouse mode 2 from the pressed row; a toggle drag turns each row passed over.
    void BeginSelectionDrag(LONG row, BOOL toggle);
    void DragSelectionTo(CPoint point);
    // The edited copy of the current row's event put in its place, the cursor kept on it.
    BOOL ReplaceCurrent(CStream* stream, LONG index, const CEvent& edited);
    void MarkLastStep(LONG trackId);
    void AfterEdit(LONG trackId);
    void RebuildAtNowTime(BOOL toTop);

    CEventListFilter::TrackMap m_tracks;
    CEventListFilter m_filter;
    LONG m_topRow = 0;
    LONG m_currentRow = 0;
    int m_currentColumn = 2;
    int m_firstColumn = 0;
    BOOL m_focusShown = TRUE;
    BOOL m_accessible = FALSE;
    BOOL m_initialUpdateDone = FALSE;
    // A note an audition left sounding (its track and the note as sent).
    struct Auditioned {
        LONG track;
        CEvent note;
    };
    std::unique_ptr<Auditioned> m_auditioned;
    BOOL m_auditionKey = FALSE;  // Shift+Ctrl+Space auditions pending
    int m_mouseMode = 0;          // 1 a value drag, 2 a selection drag, 3 a held audition
    BOOL m_toggleDrag = FALSE;
    LONG m_lastDragRow = 0;
    int m_lastDragY = -1;
    RECT m_dragCell{};            // screen pixels

    HFONT m_printerFont = nullptr;
    BOOL m_continuePrinting = FALSE;
    LONG m_lastPage = -1;
    LOGFONTW m_printerFontDesc{};
    int m_printerPoints = 10;
    BOOL m_printerFontReady = FALSE;

    static HFONT s_font;
    static int s_charWidth, s_lineHeight;
};
