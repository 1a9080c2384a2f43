// The send rows of a console strip (module row 4): one row per send of the strip's track or bus,
// kept in step with the audio graph and ordered by destination bus. A row names its destination
// on a drop-down whose menu reroutes or deletes the send, and carries the send's level knob and
// read-out, a pan knob and read-out for a stereo destination (a small surround panner and an LFE
// level bar for a surround one), and its enable and pre/post keys.
// Two or four rows show at once; two small buttons and Tab page through longer lists.
#pragma once

#include <memory>
#include <vector>

#include "platform/win/Types.h"

class CMenu;
class CMixerBaseStrip;
class CNWBitmapButton;
class CNWBitmapDropDownCtrl;
class CNWBitmapEditControl;
class CNWBitmapKnob;
class CNWBitmapSurroundCtrl;
class CNWControl;
class CNWHorizGradientCtrl;
class CTopologySurroundSource;
struct IAudioProcessor;

struct MixerSendRow {
    CNWBitmapKnob* pLevel = nullptr;
    CNWBitmapEditControl* pLevelText = nullptr;
    CNWBitmapKnob* pPan = nullptr;
    CNWBitmapEditControl* pPanText = nullptr;
    CNWBitmapSurroundCtrl* pSurround = nullptr;
    CNWHorizGradientCtrl* pLfe = nullptr;
    CNWBitmapButton* pEnable = nullptr;
    CNWBitmapButton* pPrePost = nullptr;
    CNWBitmapDropDownCtrl* pDest = nullptr;
    LONG nBusId = -1;
    LONG nSendId = -1;
    LONG nAux = -1;
    BOOL bSurround = FALSE;
};

class CMixerSendRows {
public:
    // Pictures of the row's controls and the scroll buttons.
    static constexpr UINT kLevelKnob = 0x3F1, kPanKnob = 0x3F0, kField = 0x406, kEnableUp = 0x3EA,
                          kEnableDown = 0x3EB, kPrePostUp = 0x3ED, kPrePostDown = 0x3EC, kDest = 0x41E,
                          kScrollUp = 1050, kScrollDown = 1048, kPannerFace = 0x8EE, kPannerDisabled = 0x967,
                          kLfeCaption = 0x482E;
    static constexpr int kPannerSize = 14;
    static constexpr int kKnobFrames = 76;
    // Commands of the destination menu and the pan-follow entries.
    static constexpr UINT kCmdDeleteSend = 1, kCmdNewSurroundBus = 8, kCmdNewStereoBus = 9, kCmdFirstBus = 10,
                          kCmdPanFollowsTrack = 0x45FD, kCmdPanFollowsBus = 0x45FE;

    explicit CMixerSendRows(CMixerBaseStrip* strip);
    ~CMixerSendRows();
    CMixerSendRows(const CMixerSendRows&) = delete;
    CMixerSendRows& operator=(const CMixerSendRows&) = delete;

    // The rows reconciled with the strip node's sends: kept rows stay, gone or rerouted ones are
    // taken down, new sends get rows, all in destination bus order; then names, states, layout.
    HRESULT RebuildSends();
    // "Send Level <bus>" and "Send Pan <bus>" names; E_FAIL without a graph.
    HRESULT UpdateSendNames();
    // The pan controls enabled, or disabled while a post-fader send's pan follows the strip's.
    // S_FALSE without rows.
    HRESULT UpdateSendStates();
    // Places the rows and the scroll buttons in module row 4 of the strip.
    void LayoutSends();
    // Every row taken down (the strip going).
    void RemoveAll();
    // The rows and scroll buttons in the strips' shared styles; the knobs show their tip in the
    // narrow width mode (0) only.
    void ApplyStyles(int widthMode);

    // The strip's handlers, first: TRUE when the control was the rows'.
    BOOL OnCommand(CNWControl* control);
    BOOL OnRefresh(CNWControl* control);
    BOOL OnContextMenu(CNWControl* control);
    // Tab and Shift+Tab at the ends of the visible rows page the list: TRUE when it moved the focus.
    BOOL FocusNext();
    BOOL FocusPrevious();
    // The pan-follow flag of the control's send inverted (nothing while recording).
    void ToggleSendFlag(CNWControl* control);

    const std::vector<MixerSendRow>& Rows() const { return m_sends; }
    int GetFirstSend() const { return m_nFirstSend; }
    CNWBitmapButton* GetScrollUp() const { return m_pUp; }
    CNWBitmapButton* GetScrollDown() const { return m_pDown; }
    // The number of rows row 4 shows in its state s (0, 2 or 4).
    static int RowsOfState(int state) { return state <= 0 ? 0 : state == 1 ? 2 : 4; }

private:
    const MixerSendRow* RowOf(const CNWControl* control) const;
    void RemoveSendRow(MixerSendRow& row);
    void DeleteRowControls(MixerSendRow& row);
    HRESULT BuildRow(MixerSendRow& row);
    int VisibleCount() const;
    BOOL IsWide() const;
    void ShowDestinationMenu(const MixerSendRow& row);
    void ShowPanMenu(const MixerSendRow& row, CNWControl* control);
    // The surround row's menu: its five parameters' automation, the panner's speakers, the
    // pan-follow entry. FALSE, and no menu, while one of the five is unbound.
    BOOL ShowSurroundPanMenu(const MixerSendRow& row, CNWBitmapSurroundCtrl* panner, POINT at, UINT followFlags,
                             UINT followId, BOOL monoSource);
    void RefreshSwitches(const MixerSendRow& row);
    // The row's last stop of the Tab order.
    static CNWControl* LastStop(const MixerSendRow& row);
    // The strip's node in the graph (E_FAIL without one).
    HRESULT StripNode(IAudioProcessor** node) const;
    BOOL IsMainOutputStereo(IAudioProcessor* node) const;
    // The send's output index in the strip's node, -1 when it has none.
    LONG OutputIndexOf(LONG sendId) const;

    HRESULT BuildSurroundPan(MixerSendRow& row);

    CMixerBaseStrip* m_strip;
    // Where the rows' panners find the layout; it outlives them (the rows go in the destructor).
    std::unique_ptr<CTopologySurroundSource> m_layout;
    std::vector<MixerSendRow> m_sends;
    int m_nFirstSend = 0;
    CNWBitmapButton* m_pUp = nullptr;
    CNWBitmapButton* m_pDown = nullptr;
};
