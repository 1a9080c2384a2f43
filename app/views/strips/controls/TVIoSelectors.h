// The input and output selectors of the audio strips: the audio track's input, and the bus or
// hardware output a track or bus plays to. Both are locked while the transport records: their
// menus are then empty and choices change nothing.
#pragma once

#include <map>

#include "app/views/strips/controls/TVComboControl.h"

class CTopologyManager;

class CTVAudioSourceCtrl : public CTVComboControl {
public:
    CTVAudioSourceCtrl(CNWControlSite* site, CTVStripBase* strip);
    const CString& GetDisplayText() const override;
    void FillMenu(CMenu* menu) override;
    void OnMenuCommand(UINT id) override;
    void GetTooltipText(CString* out) const override;

private:
    mutable CString m_choice;
};

class CTVAudioBusOutputCtrl : public CTVComboControl {
public:
    // Menu ids of the two new-bus items' destinations.
    enum : LONG { kNewBus = -1, kNewSurroundBus = -2 };
    CTVAudioBusOutputCtrl(CNWControlSite* site, CTVStripBase* strip, LONG nodeId);
    const CString& GetDisplayText() const override;
    void FillMenu(CMenu* menu) override;
    void OnMenuCommand(UINT id) override;
    void GetTooltipText(CString* out) const override;
    // The destination of a menu item of the last menu filled; FALSE for an id it did not hold.
    BOOL DestinationOfItem(UINT id, LONG* destination) const;

private:
    CTopologyManager* Topology() const;

    LONG m_nodeId;
    std::map<UINT, LONG> m_items;
    mutable CString m_choice;
};

// Whether routing is locked: the transport records.
BOOL IsRoutingLocked();
