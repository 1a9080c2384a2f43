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

class CMixerOutputStrip : public CMixerBaseStrip {
public:
    static const GUID kContainerClass;

    CMixerOutputStrip(CMixerBaseView* view, CFenwirthDoc* doc, int key);

    int GetStripWidth(int widthMode) override;
    void GetContainerClass(GUID* out) override { *out = kContainerClass; }
    void CreateControls() override;
    void OnRecalcLayout() override;
    void OnControlValueChanged(CNWControl* control) override;
    void OnControlRefresh(CNWControl* control) override;
    void OnConsoleHint(int hint) override;
    void OnControlCommand(CNWControl* control, UINT flags) override;

    struct Column {
        LONG key = -1;     // the main's bus
        LONG route = -1;   // the hardware input it feeds
        CNWBitmapKnob* faders[2] = {};
        CNWBitmapEditControl* displays[2] = {};
        CNWBitmapButton* switches[2] = {};
        CNWBitmapButton* link = nullptr;
        CNWBitmapEditControl* name = nullptr;
    };
    const std::vector<Column>& GetColumns() const { return m_columns; }
    // The mains the strip shows, in column order (kind-2 buses, the surround main left out).
    static std::vector<LONG> ListMains(CTopologyManager* topology);

private:
    std::vector<Column> m_columns;
    BOOL m_following = FALSE;
};
