// The base of every strip of the track window: one child window per track, folder or bus, hosting
// windowless controls. It owns what every strip has: the title band with the name control and the
// two size buttons, the size state (maximized, minimized, normal, user-sized, expanded), the mouse
// zones that turn presses into height drags, renames and selection, the saved state block and the
// reaction to document hints. The kinds of strips add their controls and their painting.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "app/views/strips/TVControlFactory.h"
#include "app/views/strips/controls/TVNameControl.h"
#include "app/views/strips/controls/TVSizeButton.h"
#include "platform/mfc/Wnd.h"
#include "ui/controls/NWControlSite.h"
#include "ui/framework/bars/ColorMenu.h"

class CFenwirthDoc;
class CFile;
class CTVStripSends;
class CTVSurroundCtrl;
class CTrack;
class CTVBaseView;
class CTVStateManager;
struct StripInfo;
class CTVLfeControl;
class CTVSurroundCtrl;
class CTVTrackPanControl;

// Strip kinds.
enum : int { kStripAudioTrack = 0, kStripMidiTrack = 1, kStripAudioBus = 2, kStripSurroundBus = 3, kStripFolder = 4 };
// Size modes.
enum : int { kSizeMaximized = 0, kSizeMinimized = 1, kSizeNormal = 2, kSizeUser = 3, kSizeExpanded = 4 };

class CTVStripBase : public CWnd, public CNWControlSite, public CTVControlFactory {
public:
    // The title band's height and the edge that grabs a height drag.
    static constexpr int kTitleHeight = 18;
    static constexpr int kEdgeGrab = 3;
    // The document hint that tells every view the peak holds were let go.
    static constexpr int kHintPeaksReset = 36;
    // The size buttons' place: 16 x 13, from the band's right end.
    static constexpr int kButtonWidth = 16, kButtonHeight = 13;
    static constexpr int kSavedBlockBytes = 81;
    // Title-band skins: the band (other, current), the number box (other, current), the selected
    // overlay and the track-set overlay.
    static constexpr UINT kSkinBand = 2438, kSkinBandCurrent = 2439, kSkinNumber = 2355, kSkinNumberCurrent = 2357,
                          kSkinSelected = 2356, kSkinInTrackSet = 2437;

    CTVStripBase(int stripId, CTVBaseView* pane, CFenwirthDoc* doc, int kind);
    ~CTVStripBase() override;

    // ---- Size state ----
    virtual int SetSizeState(SIZE size, int mode);
    virtual void SetStripSize(SIZE size) { SetSizeState(size, kSizeUser); }
    void SetSizeModeMaximized();
    void SetSizeModeMinimized();
    void SetSizeModeNormal();
    int GetSizeMode() const { return m_sizeMode; }
    SIZE GetCurrentSize() const { return m_currentSize; }
    void SetRestoreSize(const SIZE* size);
    SIZE GetRestoreSize();

    // ---- What it is ----
    int GetStripId() const { return m_stripId; }
    int GetStripKind() const { return m_kind; }
    CTVBaseView* GetPane() const { return m_pane; }
    CFenwirthDoc* GetProjectDocument() const { return m_document; }
    virtual BOOL IsTrackStrip() { return m_kind == kStripAudioTrack || m_kind == kStripMidiTrack; }
    CTrack* GetTrack() const;
    // The strip's record in its pane's state manager; null without one.
    StripInfo* GetStripInfo() const;
    virtual CTVNameControl* GetNameControl() { return m_name.get(); }
    CTVMinimizeButton& GetMinimizeButton() { return m_minimize; }
    CTVMaximizeButton& GetMaximizeButton() { return m_maximize; }
    const RECT& GetTitleBand() const { return m_titleBand; }

    // ---- Hints and layout ----
    virtual void OnUpdateHint(int hint);
    virtual void SetNameWidth(int packed);
    virtual int GetMaxNameWidth();
    virtual int GetNarrowUnit() { return 3 * CharWidth(); }
    virtual int GetDefaultNameWidth() { return 14 * CharWidth(); }
    virtual int HitTestZone(int x, int y);
    // Whether the point lies in the lower-left corner of a number box, the corner that selects
    // a strip into the document's set rather than the edit selection.
    static bool InNumberCorner(const RECT& box, POINT pt) {
        return PtInRect(&box, pt) && (pt.x - box.left) + (box.bottom - 1 - pt.y) < 7;
    }
    virtual void SetStripFocus(BOOL focused, BOOL notify);
    // The periodic refresh's step for the strip's meters, on the schedule thread: the kinds with
    // meters read them there, with no window call.
    virtual void RefreshMeters() {}
    // UI thread: what the refresh read is drawn.
    virtual void DrawMeterSamples() {}
    // The peak holds let go, on a click here or when another view cleared the same peaks.
    virtual void ResetMeters() {}
    // The output meters' range index 0..5 (90, 78, 60, 42, 24, 12 dB shown): stored, then the
    // meters take the settings. Another index changes nothing.
    virtual void SetMeterRange(int index);
    // The output meters' option bits and mode word from the pane's meter options.
    void SetMeterOptions(DWORD options);
    void SetMeterModeWord(DWORD mode);
    // All three at once, as a pane hands them to a strip it makes; the meters take them once.
    void TakeMeterSettings(DWORD options, int range, DWORD mode);
    int GetMeterRange() const { return m_meterRange; }
    // The meters take the strip's settings; the kinds with meters say which.
    virtual void ApplyMeterSettings() {}
    // The strip's own Show Meters: the kinds with meters take it (their meter connects or lets
    // go and the strip relays out) and answer TRUE; the others have none to show.
    virtual BOOL HasMeters() const { return FALSE; }
    void ShowMeters(BOOL shown);
    BOOL GetMetersShown() const { return HasMeters() && m_metersShown; }
    // The kinds with meters give their meter a client (connect) or let it go.
    virtual void SetMetersActive(BOOL) {}
    // The second meter flag, the panes' meter switch B: while it is on, a strip that has a peak
    // read-out shows it and keeps the meter reading for it. With redraw a change relays out.
    void ShowRecordMeters(BOOL show, BOOL redraw);
    BOOL GetRecordMetersShown() const { return m_recordMetersShown; }
    // The meter along the bottom (FALSE) or down the right side (TRUE); a change relays out.
    virtual void SetMeterSide(BOOL vertical);
    BOOL GetMeterSide() const { return m_verticalMeter; }
    // Segmented (bitmap) meters in place of bars: the application's track-window option, read
    // when the strip is made and again on hint 30.
    BOOL GetSegmentedMeters() const { return m_segmentedMeters; }
    static BOOL ReadSegmentedOption();
    // Places the title band's controls for the strip's width.
    virtual void LayoutTitleBand();
    void SetStripRect(int cx, int cy);

    // ---- Widgets ----
    // Fills the widget list once, before the strip makes its controls; kinds without widgets keep
    // it empty.
    virtual void LoadWidgetList() {}
    const std::vector<int>& GetWidgetList() const { return m_widgetList; }
    // The list less what the pane's track tab leaves out: the rows the body places.
    std::vector<int> GetTabWidgets() const;

    // ---- Saved state (the strip base's tagged block) ----
    virtual void LoadStripState(CFile* file, CTVStateManager* manager);
    virtual BOOL SaveStripState(CFile* file, CTVStateManager* manager);

    // ---- Drawing ----
    virtual void DrawBackground(CDC* dc);
    // The program's bitmap centred on the rectangle, the colour clear.
    static void DrawBitmapCentered(CDC* dc, UINT bitmap, const RECT& r, COLORREF clear);
    // The title bands' skins, loaded for the process by the first strip that asks.
    static void LoadTitleSkins();
    // The skin tiled left to right over the rectangle, at most one band high, clipped at its
    // right edge; magenta is clear when transparent.
    static void TileSkin(CDC* dc, UINT skin, const RECT& r, bool transparent);
    // An etched dotted line down the title band at x.
    void DrawTitleSeparator(int x, CDC* dc);
    // The insertion mark of a strip drag: 0 none, 1 into the folder, 2 at this row. A change
    // repaints the strip at once.
    void SetDropMarker(int zone);
    int GetDropMarker() const { return m_dropMarker; }
    void DrawDropMarker(CDC* dc);
    virtual BOOL CanDragStrip() { return TRUE; }
    // The strip height its inline piano roll's own controls need below the title band (0: the
    // strip shows none).
    virtual int GetInlineRollControlsHeight() { return 0; }
    void DrawTitleBandControls(CDC* dc, const RECT* clip);
    // A meter at the rectangle, shown when it has room; the placed controls it would cover give
    // way to it.
    static void PlaceFootMeter(CNWControl* meter, const RECT& rect, const std::vector<CNWControl*>& placed);
    void DrawBodyControls(CDC* dc, const RECT* clip);
    // One control, the texts it draws kept for the cells the strip publishes.
    static void DrawControl(CDC* dc, CNWControl* c);
    // The shown controls' cells as last drawn, on the window for a layout check from outside.
    void PublishCells();

    // ---- In-place editing ----
    // An editor over the rectangle with the text; done gets the text when the user ends it with
    // Enter, nothing on Escape or a click elsewhere. FALSE when no editor could be made.
    BOOL BeginInPlaceEdit(const CString& text, const RECT& rect, std::function<void(const CString&)> done);
    // The document hears the hint: every view for 5, 9 and 21, else every view but the pane.
    void NotifyDocument(int hint, int arg);
    void SetDocumentModified();

    // ---- The control site's face ----
    void Invalidate() override;
    void ClientToScreen(POINT* pt) override;
    void ScreenToClient(POINT* pt) override;
    CWnd* GetWnd() override { return this; }
    void RecalcLayout() override;
    DWORD GetHostCookie() override { return DWORD(m_stripId); }
    int GetIndex() override;
    BOOL EditControlText(CNWControl*, CString*) override { return FALSE; }
    void OnHostHook() override {}
    void RemoveControl(CNWControl* control) override;
    // A user's change of a bound control goes to the other connections of its parameter.
    void OnControlValueChanged(CNWControl* control) override;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The owner-drawn items of the colour menus open from this strip.
    void OnMeasureItem(int id, LPMEASUREITEMSTRUCT measure);
    void OnDrawItem(int id, LPDRAWITEMSTRUCT draw);
    void OnCaptureChanged(CWnd* wnd);
    void OnDestroy();

protected:
    // A meter shown or hidden: the meter connects or lets go and the strip relays out.
    void ApplyMetersShown();
    DECLARE_MESSAGE_MAP()

protected:
    // A control made by the strip's factory and added to the site at the size given (left empty
    // when the factory has none of that kind), and one taken off the site and deleted.
    template <class T>
    void MakeControl(std::unique_ptr<T>* into, const GUID& kind, int parameterNumber, SIZE size) {
        CNWControl* made = CreateControl(kind, this, parameterNumber);
        into->reset(dynamic_cast<T*>(made));
        if (!*into) {
            delete made;
            return;
        }
        AddControl(into->get(), TRUE, FALSE);
        (*into)->SetSize(size, FALSE);
    }
    template <class T>
    void DropControl(std::unique_ptr<T>* control) {
        if (!*control) return;
        RemoveControl(control->get());
        control->reset();
    }
    // The output's pan controls as its destination asks: the surround panner with the LFE bar
    // beside it while the output plays into a surround bus, else the pan bar of the kind given at
    // the size given (the panner and LFE bar share two units of that height). Controls made here
    // show their values at once.
    HRESULT SwapOutputPanControls(std::unique_ptr<CTVTrackPanControl>* pan, std::unique_ptr<CTVSurroundCtrl>* surround,
                                  std::unique_ptr<CTVLfeControl>* lfe, const GUID& panKind, int parameterNumber,
                                  SIZE panSize);
    int CharWidth() const;
    // A popup menu tracked at a screen point, its colour menus drawn by the strip while it shows:
    // the command chosen, 0 for none.
    UINT TrackMenu(HMENU popup, POINT screen, std::span<CColorMenu* const> colours);
    // The menu of a surround panner of the strip: its output's (sendStream -1) or a send's. The
    // large panner on it, arming and snapshot of its five parameters together, each parameter's
    // gang submenu in its gang's colours with its gang and remote-control entries, the speakers,
    // and for a send whether its pan follows the owner's.
    void OpenSurroundMenu(CTVSurroundCtrl* panner, LONG sendStream, CTVStripSends* sends);
    // The window's text follows the name, so the strip is found by what it shows.
    void RefreshWindowText();

    int m_stripId;
    CTVBaseView* m_pane;
    CFenwirthDoc* m_document;
    int m_kind;
    CTVMinimizeButton m_minimize;
    CTVMaximizeButton m_maximize;
    std::unique_ptr<CTVNameControl> m_name;
    RECT m_client{};
    RECT m_titleBand{};
    // The restore height lives in the strip's layout state once the strip has a pane; this holds
    // the width, and the height while there is no pane.
    SIZE m_restoreSize{};
    int RestoreHeight() const;
    void KeepRestoreSize(SIZE size);
    SIZE m_currentSize{};
    POINT m_lastPress{};
    int m_sizeMode = kSizeMinimized;
    int m_dropMarker = 0;
    std::u16string m_publishedCells;
    int m_nameWidth = -1;
    int m_meterTap = 0, m_meterRange = 2, m_meterSettingE = 1, m_meterOptions = 2;
    BOOL m_metersShown = TRUE;
    // Read by a bus strip's tick on the schedule thread (which meter the peak label follows).
    std::atomic<BOOL> m_verticalMeter{FALSE};
    BOOL m_segmentedMeters = FALSE;
    // The record-meters option: while it is on, the kinds with a peak read-out show it.
    // Read by the meters' tick on the schedule thread.
    std::atomic<BOOL> m_recordMetersShown{TRUE};
    BOOL m_focused = FALSE;
    std::vector<int> m_widgetList;
    class CTVInPlaceEdit* m_editor = nullptr;
    CShownColourMenus m_shownColourMenus;
    // A press or key step with Ctrl held: when this strip is one of several selected, the same
    // control of each moves with this one (the quick gang); otherwise the control's parameters
    // move without their gangs. Either lasts until EndCtrlGangs (release, lost capture, the
    // step's end or the strip's).
    void BeginCtrlGangs(CNWControl* control);
    void EndCtrlGangs();
    // Each parameter of the control taken out of its gang (one reference each) and put back.
    void SuspendGangsOf(CNWControl* control);
    void ResumeSuspendedGangs();
    std::vector<class CWidgetParamConnection*> m_suspendedGangs;
    BOOL m_quickGanged = FALSE;
    std::vector<class CTVControl*> m_gestureControls;  // in a Ctrl gesture, until EndCtrlGangs
};
