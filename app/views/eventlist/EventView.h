// The event list: the events of a chosen set of tracks as one text table, one row per event in
// time order, nine fixed columns (selection mark, track, SMPTE time, musical time, channel, kind
// and three data columns), each a whole number of characters of the list font wide. Rows come from
// the view's own CEventListFilter and are never materialised.
#pragma once

#include <map>

#include "app/views/eventlist/EventListFilter.h"
#include "foundation/props/TimeHost.h"
#include "platform/mfc/String.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"

class CEvent;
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

    // ---- editing, each edit one step of the undo history ----
    // The current cell edited in place, the editor opened with the typed character (0: none).
    // Only a note's key and velocity are editable yet; other cells refuse with a beep.
    BOOL EditCell(WCHAR firstChar);
    // '+' and '-' on an editable cell: its value one step up or down.
    BOOL StepCell(int step);
    // The current row's event removed.
    BOOL DeleteCurrentEvent();
    // A note (key 60, velocity 100, a quarter long) at the now time in the current row's clip,
    // else the first listed track's clip at that time, else its first clip.
    BOOL InsertNote();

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
    // The current row's note when the current cell is its key or velocity; else a beep.
    BOOL CurrentEditableNote(CStream** stream, LONG* index, CEvent* copy);
    // The edited copy of the current row's event put in its place, the cursor kept on it.
    BOOL ReplaceCurrent(CStream* stream, LONG index, const CEvent& edited);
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

    static HFONT s_font;
    static int s_charWidth, s_lineHeight;
};
