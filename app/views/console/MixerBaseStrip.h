// The base of every console strip: a child window of a console pane that hosts windowless
// controls. It paints the module rows, binds controls to their automatable parameters and keeps
// them in step, gives their value texts, edits values in place and routes the mouse: a press off
// the controls starts a strip drag in the pane.
#pragma once

#include <atomic>
#include <string>
#include <initializer_list>
#include <map>
#include <memory>

#include "app/views/console/MixerControlBinding.h"
#include "app/views/console/ConsoleSiteWnd.h"
#include "ui/controls/NWControl.h"

class CDC;
class CFenwirthDoc;
class CMenu;
class CMixerBaseView;
class CMixerFxBin;
class CMixerManager;
class CNWMeterCtrl;
class CNWMeterTextDisplay;
class CMixerSendRows;
class CMixerStripEq;
class CTVInPlaceEdit;
class CTopologyManager;
struct MixerMeterRecord;
struct IVUMeter;
class CNWVertBarVUMeter;

// The strips' knob skins stay decoded in the bitmap cache once loaded: a console opened again (or
// a strip rebuilt) finds them there instead of decoding them anew.
inline constexpr BOOL kKeepKnobSkin = TRUE;

class CMixerBaseStrip : public CConsoleSiteWnd {
public:
    // The pictures of the module rows' grounds.
    static constexpr UINT kRowMeters = 0x42B, kRowPlain = 0x428, kRowShaded = 0x429;

    CMixerBaseStrip(CMixerBaseView* view, CFenwirthDoc* doc, int id);
    ~CMixerBaseStrip() override;

    int GetId() const { return m_nId; }
    // A strip of the inspector: its name picks what the inspector shows, its menus are the inspector's.
    void SetInInspector(BOOL on) { m_bInInspector = on ? TRUE : FALSE; }
    BOOL IsInInspector() const { return m_bInInspector; }
    CMixerBaseView* GetView() const { return m_pView; }
    CFenwirthDoc* GetDocument() const { return m_pDoc; }
    CMixerManager* GetManager() const;
    CTopologyManager* GetTopology() const;
    // The width every strip kind adds (6 with the display-mode option at 1).
    static int GetExtraWidth() { return s_nExtraWidth; }

    // ---- What the strip kinds give ----
    virtual int GetStripWidth(int widthMode) = 0;
    virtual void GetContainerClass(GUID* out) = 0;
    virtual void CreateControls();
    // The kinds style their own controls from the shared records and end with the base's pass.
    virtual void ApplyStyles();
    virtual void OnStylesChanged() {
        ApplyStyles();
        OnRecalcLayout();
    }
    virtual void OnConsoleHint(int hint);
    // On the schedule thread, with the pane's strip lock held: meters poll their sources only.
    // No window call, no allocation, no wait there: what the meters read waits for OnMeterDraw.
    virtual void OnScheduledTick() {}
    // On the UI thread, at the meter period: the meters draw what the tick sampled.
    virtual void OnMeterDraw() {}
    virtual void OnPaneRefresh() {}
    // The user pressed on the strip: it is the pane's focus strip now.
    virtual void OnStripActivated() {}
    // Meters made (TRUE) or let go (FALSE).
    virtual HRESULT OnEngineFlag(BOOL) { return S_OK; }
    // The meters' peak holds reset (the hint sent when a strip's peaks were cleared).
    static constexpr int kHintPeaksReset = 0x24;
    virtual int OnEngineFlagAll() { return 0; }
    // The meters' held peaks and their read-outs cleared, under the pane's strip lock that the
    // schedule thread samples them under.
    void ResetMeterPeaks(std::initializer_list<CNWMeterCtrl*> meters);
    // A peak read-out on a skin, added to the site: named by the peak text with ": " before its
    // reading, as high as its skin (the meter layout gives its width), shown by each meter given.
    CNWMeterTextDisplay* MakePeakReadout(UINT bitmap, std::initializer_list<CNWMeterCtrl*> meters);
    // The peak read-out under the strip's meter, or none.
    CNWMeterTextDisplay* GetMeterText() const { return m_pMeterText; }
    virtual void RefreshStrip();
    virtual void OnStripDoubleClick(UINT, POINT) {}
    // After a control had its own double click: on the peak read-out it is the read-out's command.
    virtual void OnControlDoubleClick(CNWControl* control);
    virtual void OnControlCommand(CNWControl* control, UINT flags);
    virtual void OnControlRefresh(CNWControl*) {}
    // The strip menu at a client point: the kind's menu (GetStripMenu), prepared, tracked, and its
    // choice handed to OnStripCommand. Nothing for a kind without one.
    virtual void ShowStripMenu(POINT client);
    // The kind's strip menu, loaded into holder; none in the base.
    virtual CMenu* GetStripMenu(CMenu*) { return nullptr; }
    virtual void PrepareStripMenu(CMenu* menu, POINT client);
    // The kinds handle their own commands first and call this.
    virtual void OnStripCommand(UINT command);
    // The picture menu of row 9 (sub-menu 0 of the icon menu for audio-track strips, 1 for the
    // rest) at a client point; id -1 stands for the strip's own key.
    void ShowModuleMenu(int x, int y, int subMenu, LONG id);
    // The picture chooser for a key (-1: the strip's own). TRUE when a picture was taken.
    BOOL LoadStripPicture(LONG id);
    HRESULT ClearStripPicture(LONG id);
    virtual void DrawPictureRow(CDC* dc, const RECT& rect);
    // The icon library's default picture of the kind (-1: none).
    virtual int GetDefaultPictureType() const { return -1; }
    BOOL IsInPictureRow(POINT client) const;
    // The key whose picture lies under a client point: -1 for the strip's own (anywhere in the
    // picture row), kNoPicture for none.
    static constexpr LONG kNoPicture = -2;
    virtual LONG PictureKeyAt(POINT client) const { return IsInPictureRow(client) ? -1 : kNoPicture; }
    // The options of the console or, for a strip in the inspector, of the inspector.
    BOOL ShowsIcons() const;
    BOOL UsesLargeIcons() const;
    // The size kind of the strip pictures: 5 large, 7 small.
    int PictureKind() const { return UsesLargeIcons() ? 5 : 7; }
    // The meter range menu at the meter's top-left corner; a choice goes to the strip's main or
    // secondary meter record.
    void ShowMeterMenu(CNWControl* meter, BOOL main);
    // A right click on a meter opens the range menu; on a bound control its automation and gang
    // menu, with a value bar's parameters; other controls' menus are the strip kinds'.
    void OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) override;
    // The menu of a bound control with a connection, shown and its choice run; FALSE when the
    // control has no connection.
    BOOL ShowBoundControlMenu(CNWControl* control);
    // A strip kind's own items in a bound control's menu, and its handling of them (TRUE when
    // the command was one of them).
    virtual void AddBoundControlMenuItems(CNWControl*, CMenu*) {}
    virtual BOOL OnBoundControlMenuCommand(CNWControl*, UINT) { return FALSE; }
    // In the inspector: asks the pane for its picker, under the control.
    void PostInspectorPicker(CNWControl* control);
    // The controls that name what the strip shows: the header, in the mains' strip each name.
    virtual BOOL OpensInspectorPicker(CNWControl* control) const { return control && control == m_pHeader; }
    // Whether a meter reads the strip's main meter record (else the secondary one).
    virtual BOOL IsMainMeter(CNWControl*) const { return TRUE; }
    // The strip's meter record (main or secondary) with a new range 0..5, through the manager.
    HRESULT StoreMeterRange(BOOL main, int range);
    // The menu entry of a range 0..5 (0 for any other), and back (-1 for no entry of that menu).
    static UINT MeterMenuIdOfRange(int range);
    static int MeterRangeOfMenuId(UINT id);
    virtual void OnRecalcLayout();
    // After the console's settings were loaded: what the strip made from them is made again (the
    // effects bin's value bars), then it is laid out.
    virtual HRESULT RebuildControls();
    // The send rows of module row 4, for the kinds that have them.
    // The strip kind's drop-down in the base drop-down's role (a bus strip's output selector).
    virtual CNWControl* GetNameList() const { return nullptr; }
    virtual CMixerSendRows* GetSendRows() const { return nullptr; }
    // The channel EQ of module rows 6 and 7, for the kinds whose node has one.
    virtual CMixerStripEq* GetStripEq() const { return nullptr; }
    // The effects bin of module row 5, for the kinds that have one.
    virtual CMixerFxBin* GetFxBin() const { return nullptr; }
    // The popup menu tracked at a client point; the chosen command, 0 for none.
    UINT TrackStripPopup(CMenu* menu, int x, int y);
    // A right click off the controls at a client point, before the strip menu: TRUE when a row
    // of the strip took it (the effects bin's menu).
    virtual BOOL OnRowContextMenu(POINT) { return FALSE; }

    // ---- Bindings ----
    // The binding is kept even when connecting fails: the control counts as bound without a connection.
    HRESULT BindStripControl(CNWControl* control, const GUID& parameterType, double neutral, BOOL switchConnection,
                             BOOL twoState, DWORD parameterNumber = 0xFFFFFFFFu);
    // A control bound with arguments of its own (a plug-in's parameter); args.container, when
    // null, is the strip's. Kept like BindStripControl's when connecting fails.
    HRESULT BindControl(CNWControl* control, MixerBindingArgs args);
    HRESULT UnbindControl(CNWControl* control);
    CMixerControlBinding* FindBinding(CNWControl* control) const;
    size_t GetBindingCount() const { return m_bindings.size(); }
    // Every binding re-reads its parameter once per new key (a now time).
    void ResyncBindings(DWORD key);
    // The text a control's value shows (read-outs and tips); FALSE for an unbound control.
    BOOL GetControlValueText(CNWControl* control, CString* text) const;
    // A continuous binding's value typed over the control; the typed text is read by the value rules.
    BOOL EditValueInPlace(CNWControl* control);
    // A click on a two-state bound button: its value flips and goes to its parameter. FALSE for
    // another control.
    BOOL ToggleBoundButton(CNWControl* control);

    // Set by the pane's layout on the UI thread; read by the meter tick on the schedule thread.
    void SetOnScreen(BOOL on) { m_onScreen.store(on != FALSE); }
    BOOL IsOnScreen() const { return m_onScreen.load() ? TRUE : FALSE; }
    void SetHighlight(BOOL on);
    void SetControlsActive(BOOL active, BOOL viaKeyboard);
    // The meter group of row 1, right-aligned (segmented and bar meter, the read-out below).
    void LayoutMeterGroup(const MixerMeterRecord& record, CNWControl* segmented, CNWControl* bar,
                          CNWControl* readout, int height);
    // A new meter client gets the application's ballistics and peak hold.
    static void ApplyMeterSettings(IVUMeter* client);
    // A control of the strip moved to x, y (strip coordinates), and given the width when that is
    // positive; its height stays.
    static void PlaceControl(CNWControl* control, int x, int y, int width = -1);
    // The strip's name control in the console's name style: centred, bold, names cut at 6 and 9
    // characters in the narrow state, 10 and 15 in the wide ones; the text in screen colour
    // textColour, or the control's own for -1.
    void ApplyNameStyle(CNWControl* name, int textColour) const;
    // The shared name record as a name control takes it: without its name field (our controls
    // would draw their name over their value text), names cut at s and 1.5 s characters, s the
    // narrow or the wide size by width mode. A mode past the known ones takes the nearest known
    // one, as the strip's width does, so the cut fits the width the name is drawn in.
    static CNWControlColors NameStyle(int widthMode, int narrow, int wide);
    // The surround panners' record: the knobs' record 4 with the drag tip on.
    static CNWControlColors PannerStyle();
    // The shared style records of the strips' controls, one per role (0 to 11); a copy, for
    // callers that change a field before applying it.
    static constexpr int kStyleRecords = 12;
    static CNWControlColors SharedStyle(int record);
    static void ApplySharedStyle(CNWControl* control, int record);
    // Colours 100 and 99 read again into the records after the screen colours changed.
    static void RereadStyleColours();
    // Record 11 in the meter colours, on the second meter with its name field on, on the first
    // with it on only when the strip is wide.
    void ApplyMeterStyle(CNWControl* first, CNWControl* second) const;
    // The strip's width mode from the manager; FALSE when it does not know the strip.
    BOOL QueryWidthMode(int* mode) const;
    // The meter on the engine's client of the strip's node at the tap (on none when not connect
    // or metering is off), swapped in under the pane's lock the schedule thread reads it under;
    // client holds one reference.
    void ConnectStripMeter(CNWVertBarVUMeter* meter, IVUMeter*& client, BOOL connect, BOOL enabled, LONG tap);
    // The bar meter of row 1 at the range of the strip's meter record (range holds the one it was
    // last given), the peak read-out at the row's foot under it.
    void LayoutBarMeter(CNWVertBarVUMeter* meter, int* range);
    // The command of the meter or of the peak read-out: both start their peaks again, here and in
    // the other views of the strip's object (the pane sends the hint). FALSE for another control.
    BOOL TakePeakReset(CNWControl* control, CNWControl* meter);
    int RowTop(int module) const;
    int RowHeight(int module) const;
    BOOL IsRowShown(int module) const;

    // ---- The control site's face ----
    void RecalcLayout() override { OnRecalcLayout(); }
    DWORD GetHostCookie() override { return DWORD(m_nId); }
    void OnControlValueChanged(CNWControl* control) override;
    void OnControlBeginEdit(CNWControl* control) override;
    void OnControlEndEdit(CNWControl* control) override;
    void OnControlClicked(CNWControl* control, UINT flags) override { OnControlCommand(control, flags); }
    void RefreshControl(CNWControl* control) override { OnControlRefresh(control); }
    void UpdateValueText(CNWControl* control, CString* text) override;
    void RemoveControl(CNWControl* control) override;
    // Tab and Shift+Tab page the send rows at their ends.
    void FocusNext() override;
    void FocusPrevious() override;

    // ---- Window ----
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    // Ctrl on a press takes the pressed parameter out of its gang; it rejoins on the release.
    void SuspendGangForPress(CNWControl* hit, UINT flags);
    void OnMouseMove(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    DECLARE_MESSAGE_MAP()

protected:

    virtual void PaintRows(CDC* dc);
    // Marks the document changed and lets the views know (hint, this strip's key).
    void NotifyDocument(int hint, int value);
    IUnknown* AutomationDocument() const;  // a reference, or null

    int m_nId;
    CMixerBaseView* m_pView;
    CFenwirthDoc* m_pDoc;
    DWORD m_nResyncKey = 0xFFFFFFFFu;
    std::map<CNWControl*, std::unique_ptr<CMixerControlBinding>> m_bindings;
    BOOL m_bControlsCreated = FALSE;
    BOOL m_bHighlight = FALSE;
    CNWControl* m_pHeader = nullptr;
    BOOL m_bInInspector = FALSE;
    CNWControl* m_pMute = nullptr;
    CNWMeterTextDisplay* m_pMeterText = nullptr;  // the meter's peak
    // The control the last press of the left button was on (until its release).
    CNWControl* m_pressedControl = nullptr;
    CTVInPlaceEdit* m_editor = nullptr;
    // A two-state bar as it was pressed: released with its value unmoved, the press was a click.
    CNWControl* m_pSwitchPressed = nullptr;
    double m_switchPressValue = 0.0;
    std::atomic<bool> m_onScreen{false};

    // The point at which the last strip menu was opened.
    POINT m_menuPoint{0, 0};

    static int s_nLiveStrips;
    static CNWControlColors s_styles[kStyleRecords];
    static void MakeSharedStyles();
    static int s_nExtraWidth;
};

// The container class of the audio-track strips (their picture menu is the track one).
extern const GUID kMixerAudioTrackContainer;
// The strips' shared frame pen colour (screen colour 142 with its contrast raised).
COLORREF MixerFramePenColor();
// The console's screen colour of an index.
COLORREF MixerScreenColor(int index);
