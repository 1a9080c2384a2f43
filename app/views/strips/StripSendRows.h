// The send rows of a strip: one row of controls for every send of the strip's track or bus, made
// through the strip's factory, kept while the send plays to the same bus, released when it goes,
// and ordered by the place of the destination bus whatever order the graph lists the sends in.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CNWControl;
class CNWControlSite;
class CTVControlFactory;
class CTVStripBase;
class CTopologyManager;
struct IAudioProcessor;
struct SendNow;
class CTVBusEnableButton;
class CTVBusPrePostButton;
class CTVBusSendNameCtrl;
class ISendRowMenuHost;
struct tagRECT;

struct CTVSendRow {
    CNWControl* level = nullptr;
    CNWControl* pan = nullptr;
    CNWControl* panner = nullptr;
    CNWControl* lfe = nullptr;
    CTVBusEnableButton* enable = nullptr;
    CTVBusPrePostButton* prePost = nullptr;
    CTVBusSendNameCtrl* name = nullptr;
    LONG stream = -1, destinationInput = -1, destinationBus = -1;
    BOOL surround = FALSE;
};

// The sends of an owner's node (its outputs 1 and on) as they stand in the graph: stream, the bus
// each plays to, whether that is a surround bus and its place among the buses (a send that plays
// nowhere stands after every bus); inputs gets the destination's input stream of each (-1 for none).
HRESULT ReadStripSends(CTopologyManager* t, LONG owner, IAudioProcessor* node, std::vector<SendNow>* sends,
                       std::vector<LONG>* inputs);

class CTVStripSendRows {
public:
    // Send-row control kinds.
    static const GUID kLevel, kEnable, kPrePost, kPan, kSurroundPanner, kLfe;

    ~CTVStripSendRows();
    // Brings the rows in step with the owner's sends in the graph. On a failing graph call the
    // rows already released are gone, the others stay, and the call's result is returned.
    // Controls are rowHeight high; a row is bodyWidth wide.
    HRESULT Build(CTVStripBase* strip, CTVControlFactory* factory, ISendRowMenuHost* host, int rowHeight, int bodyWidth);
    // Every row released (the strip going).
    void ReleaseAll();
    // The name of each row's destination on its level and pan bars.
    HRESULT RefreshNames();
    // The grip at the right end of a row's name line.
    BOOL HitTest(int x, int y, int* row) const;
    const std::vector<CTVSendRow>& Rows() const { return m_rows; }
    const CTVSendRow* RowOfStream(LONG stream) const;
    // Widths of a row's members for a body b wide.
    struct Widths {
        int enable, prePost, level, pan, name;
    };
    static Widths RowWidths(int charWidth, int unit, int body, BOOL panning);

private:
    void Release(CTVSendRow& row);
    CTVStripBase* m_strip = nullptr;
    CTVControlFactory* m_factory = nullptr;
    std::vector<CTVSendRow> m_rows;
};
