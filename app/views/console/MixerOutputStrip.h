// The console strip of the hardware outputs: one column per main of the audio graph (the
// surround main left out), each with the left and right level knobs of the output it feeds, their
// read-outs, the two mute switches, a link button that moves both knobs together, and the main's
// name. Its key is the hardware output's.
#pragma once

#include <vector>

#include "app/views/console/MixerBaseStrip.h"

class CNWBitmapButton;
class CNWBitmapEditControl;
class CNWBitmapKnob;
class CNWMeterTextDisplay;
class CNWVertBarVUMeter;
class CNWVertBitmapVUMeter;
class CNWMeterCtrl;
struct IVUMeter;

class CMixerOutputStrip : public CMixerBaseStrip {
public:
    static const GUID kContainerClass;

    // In the inspector only the column of that index is shown (the first when there is none).
    CMixerOutputStrip(CMixerBaseView* view, CFenwirthDoc* doc, int key, int inspectorOutput = 0);
    ~CMixerOutputStrip() override;

    int GetStripWidth(int widthMode) override;
    // The knobs' and segmented meters' skins of the width mode.
    void OnStylesChanged() override;
    void ApplyStyles() override;
    void GetContainerClass(GUID* out) override { *out = kContainerClass; }
    void CreateControls() override;
    void OnRecalcLayout() override;
    void OnControlValueChanged(CNWControl* control) override;
    void OnControlRefresh(CNWControl* control) override;
    void OnConsoleHint(int hint) override;
    void OnControlCommand(CNWControl* control, UINT flags) override;
    void OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) override;
    BOOL OpensInspectorPicker(CNWControl* control) const override;
    // Each column's meter on its main's meter client, found by the main's key (not by the place
    // the main has in the graph's list now), or let go.
    HRESULT OnEngineFlag(BOOL connect) override;
    int OnEngineFlagAll() override;
    void OnControlDoubleClick(CNWControl* control) override;
    void OnScheduledTick() override;
    void OnMeterDraw() override;
    CMenu* GetStripMenu(CMenu* holder) override;
    void PrepareStripMenu(CMenu* menu, POINT client) override;
    int GetDefaultPictureType() const override { return 14; }
    // Each shown column's main picture, centred over its name in the picture row.
    void DrawPictureRow(CDC* dc, const RECT& rect) override;
    LONG PictureKeyAt(POINT client) const override;
    void OnStripDoubleClick(UINT flags, POINT client) override;
    // Both of the link button's column levels are in that column's output gang.
    BOOL IsOutputLinked(CNWControl* link);

    struct Column {
        LONG key = -1;     // the main's bus
        LONG route = -1;   // the hardware input it feeds
        CNWBitmapKnob* faders[2] = {};
        CNWBitmapEditControl* displays[2] = {};
        CNWBitmapButton* switches[2] = {};
        CNWBitmapButton* link = nullptr;
        // A drop-down in the inspector, whose picker it opens; a field in the console.
        CNWControl* name = nullptr;
        CNWVertBarVUMeter* meter = nullptr;          // with the segmented-meters option off
        CNWVertBitmapVUMeter* segmented = nullptr;   // with it on
        CNWMeterTextDisplay* readout = nullptr;
        IVUMeter* client = nullptr;  // one reference, swapped under the pane's strip lock
        RECT iconRect{0, 0, 0, 0};   // where the main's picture is drawn; empty when none
        BOOL hasGang = FALSE;        // the output gang that links the two levels
        GUID gang{};
    };
    const std::vector<Column>& GetColumns() const { return m_columns; }
    // The mains the strip shows, in column order (kind-2 buses, the surround main left out).
    static std::vector<LONG> ListMains(CTopologyManager* topology);
    // The column shown in the inspector; every column is shown elsewhere.
    BOOL IsColumnShown(size_t column) const;

private:
    // The meter of a column that shows the level with the option as it is now.
    CNWMeterCtrl* ShownMeter(const Column& c) const;
    // The inspector's one column: its meter right of the first knob with no read-out, the second
    // knob after the meter, the link under the name.
    void LayoutInspectorColumn(Column& c, BOOL segmented);
    int WidthMode() const;
    // Both levels leave their gangs; when the link is on they join the column's output gang.
    void ApplyLink(Column& c);
    std::vector<Column> m_columns;
    int m_inspectorOutput = 0;
    BOOL m_segmented = FALSE;  // which meter of each column has the client
    BOOL m_connected = FALSE;
};
