// Routing operations over one project's graph: a strip's main output or send to another bus or
// a hardware output, sends added and removed, buses made with their default routing and removed
// with their sources re-routed. Editing thread only; each change sits inside an edit guard.
#pragma once

#include "platform/win/Types.h"

class CTopologyManager;

// S_FALSE (and the existing input in *input) when the output already feeds the destination.
HRESULT RouteStripOutput(CTopologyManager* t, LONG source, LONG output, LONG destination, LONG* input);
HRESULT RouteToMainOutput(CTopologyManager* t, LONG bus, BOOL onlyWhenUnconnected);
HRESULT RouteToDefaultDestination(CTopologyManager* t, LONG bus, BOOL onlyWhenUnconnected);
HRESULT RouteToSurroundBus(CTopologyManager* t, LONG bus, BOOL onlyWhenUnconnected);
HRESULT CopyMainRouting(CTopologyManager* t, LONG model, LONG bus);
HRESULT RerouteBusOutput(CTopologyManager* t, LONG node, LONG output, LONG destination);
HRESULT RemoveBusOutput(CTopologyManager* t, LONG node, LONG output);
// destination null: a new bus of kind and flags becomes the destination.
HRESULT AddSend(CTopologyManager* t, LONG source, const LONG* destination, LONG kind, DWORD flags, LONG* output,
                LONG* input);
HRESULT CreateAndRouteBus(CTopologyManager* t, LONG kind, DWORD flags, BOOL useRemembered, LONG* id,
                          struct IAudioBus** bus);
HRESULT RemoveBus(CTopologyManager* t, LONG bus);
HRESULT RerouteSourcesOfBus(CTopologyManager* t, LONG bus);
HRESULT RerouteSourcesToSurroundBus(CTopologyManager* t, LONG bus);
// Every output that feeds the bus is sent to the destination instead.
HRESULT RerouteSourcesTo(CTopologyManager* t, LONG bus, LONG destination);
// The node that feeds the hardware renderer's first port input (its placeholder without ports).
HRESULT GetMainOutputBus(CTopologyManager* t, LONG* node);
