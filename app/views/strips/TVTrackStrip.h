// The strip of one project track: the title band with the track's number box, its icon box, the
// name, the mute, solo, record-arm and input-echo buttons bound to the track's parameters, and
// the size buttons; a folder member is indented with its folder's connector. The audio and MIDI
// kinds of strips add their widget rows below.
#pragma once

#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/controls/TVStripButtons.h"

class CColorMenu;
class CTVControl;

class CTVTrackStrip : public CTVStripBase {
public:
    // Zones of the number box and its lower-left triangle.
    static constexpr int kZoneNumberBox = 4, kZoneNumberCorner = 5, kZoneIcon = 9;
    // The title band's icon: the library's tiny variant, inside the band.
    static constexpr int kIconSide = 15;
    static constexpr int kNumberBoxWidth = 35;
    static constexpr int kFolderIndent = 14;
    // The title band's width needed beyond the number box before the right-hand group, and the
    // width kept free at the band's right end.
    static constexpr int kMinWidth = 162, kMinHeight = 72;
    // The band's room from the mute button to its right end, and the right-hand group's part of
    // it (the kinds with a peak read-out widen both by its room).
    virtual int GetMinWidth() const { return kMinWidth; }
    virtual int GetMinHeight() const { return kMinHeight; }
    // The strip width at which a name of `chars` average characters shows whole between the
    // number box and icon and the buttons.
    static int WidthShowingName(int chars);

    CTVTrackStrip(int trackId, CTVBaseView* pane, CFenwirthDoc* doc, int kind);
    ~CTVTrackStrip() override;

    BOOL IsTrackStrip() override { return TRUE; }
    void GetStripClassId(GUID* out) const;
    void OnUpdateHint(int hint) override;
    void SetStripFocus(BOOL focused, BOOL notify) override;
    int HitTestZone(int x, int y) override;
    void DrawBackground(CDC* dc) override;
    void LayoutTitleBand() override;
    void RecalcLayout() override;
    void LoadWidgetList() override;

    // Binds the buttons to the track's parameters; stops at the first that fails.
    HRESULT ConnectStripParameters();
    // While the buttons bind, the values their connections report are faces only: the track
    // keeps what it holds.
    BOOL IsBinding() const { return m_binding; }
    virtual void SetArmedState(int armed, BOOL updateButton);
    int GetArmedState() const { return m_armed; }
    // The mute button shown follows the track's mute-display flag.
    void RefreshMuteDisplay();

    // ---- The control site's face ----
    BOOL IsCurrentStrip();
    BOOL IsStripSelected();
    void RefreshControl(CNWControl* control) override;

    CTVMuteButton& GetMuteButton() { return m_mute; }
    CTVMuteButton& GetAutomationMuteButton() { return m_automationMute; }
    CTVMSRButton& GetSoloButton() { return m_solo; }
    CTVMSRButton& GetArmButton() { return m_arm; }
    CTVInputEchoButton& GetEchoButton() { return m_echo; }
    CTVLaneButton& GetLaneButton() { return m_lane; }
    // The kind's own button 3 after the lane button (null when the kind has none).
    virtual CNWControl* GetBandButton() { return nullptr; }
    // The button in the record-arm button's place, which hides the arm and echo buttons (null:
    // the arm button).
    virtual CNWControl* GetArmStandIn() { return nullptr; }
    const RECT& GetNumberBox() const { return m_numberBox; }
    const RECT& GetIconBox() const { return m_iconBox; }
    // The large icon column below the title band (empty while it is not shown), and the left
    // edge of the body right of it.
    const RECT& GetIconColumn() const { return m_iconColumn; }
    int GetBodyLeft() const { return int(m_iconColumn.right); }
    // The column shows while the track icons and their column in the strips are switched on;
    // the icon kind is the large or the small one by the large-icons option.
    static BOOL IconColumnShown();
    static int IconColumnKind();
    BOOL IsNumberBoxEnabled() const { return m_numberBoxEnabled; }
    BOOL IsIconBoxEnabled() const { return m_iconBoxEnabled; }
    int GetFolderIndent() const { return m_indent; }

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnPaint();
    void OnLButtonDown(UINT nFlags, CPoint point);
    // The number box's corner puts every track of the project into the track set; a double click
    // on no control opens the track's properties.
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    void OnRButtonUp(UINT nFlags, CPoint point);

    // The track's menu, shown where the strip has no control: this track's commands (the strip
    // makes its track the current one first), a choice handed to OnStripCommand.
    void ShowStripMenu(CPoint point);
    virtual BOOL OnStripCommand(UINT id);

    // The icon of this strip's track: a picture from the icons folder, or the default again.
    void ChooseTrackIcon();
    void ClearTrackIcon();
    // A right click on a control bound to a parameter: its automation and gang menu, the gangs
    // drawn with their colours by the strip.
    void ShowControlMenu(CTVControl* control);
    // The icon shown in the title band (its default for the track's kind when it has none).
    static BOOL TrackIconsShown();
    // The pictures given to tracks in the band; else only the default icons.
    static BOOL TrackPicturesInBand();

protected:
    // Marks a kind of strip's own binding of its buttons (see IsBinding).
    void SetBinding(BOOL on) { m_binding = on; }
    DECLARE_MESSAGE_MAP()
protected:

    // Items a kind of strip puts into its menu before it shows, and their choice (TRUE: taken).
    virtual void AddStripMenuItems(HMENU) {}
    virtual BOOL OnStripMenuItem(UINT) { return FALSE; }
    // A control's menu gains the kind's own items; a chosen one is the kind's to carry out.
    virtual void AddControlMenuItems(CTVControl*, HMENU) {}
    virtual BOOL OnControlMenuItem(CTVControl*, UINT) { return FALSE; }

    // Title band drawing: skins, number, separators, folder connector.
    virtual void DrawHeader(CDC* dc);
    // The track icon in the icon box.
    virtual void DrawStatusArea(CDC* dc);
    void DrawIconColumn(CDC* dc);
    void UpdateNameColors();
    BOOL UpdateFolderState();
    void OnSizeChanged();
    void LayoutIconArea();

    CTVMuteButton m_mute;
    CTVMuteButton m_automationMute;
    CTVMSRButton m_solo;
    CTVMSRButton m_arm;
    CTVInputEchoButton m_echo;
    CTVLaneButton m_lane;
    int m_armed = 0;
    BOOL m_binding = FALSE;
    int m_muteDisplayShadow = 0;
    RECT m_numberBox{};
    RECT m_iconBox{};
    RECT m_iconColumn{};
    BOOL m_numberBoxEnabled = TRUE;
    BOOL m_iconBoxEnabled = FALSE;
    BOOL m_inFolder = FALSE;
    BOOL m_moreBelow = FALSE;
    int m_indent = 0;
};
