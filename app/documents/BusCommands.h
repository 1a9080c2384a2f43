// The project's buses in its audio graph: adding one (routed as a new bus plays), removing one
// with what pointed at it, and the undoable document steps of an insert, a delete and a move.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "audio/graph/nodes/AudioProcessor.h"
#include "commands/UndoAction.h"

class CFenwirthDoc;
class CKeptGroups;
class CTopologyManager;
struct IProjectTrackSource;
struct IAudioBus;

// Bus kinds of the graph.
enum : LONG { kPlainBusKind = 0, kTrackBusKind = 1, kMainBusKind = 2 };
// Buses of the plain kind a project may hold.
constexpr LONG kMaxProjectBuses = 1024;

// A new bus of the kind under a new id. A plain bus plays to the graph's designated bus when
// route is set and there is one, else to the first main output; flag 1 connects its automation
// (refused without the graph's automation document), flag 2 makes it a surround bus playing to
// the graph's surround bus (made when missing). The first failure is returned, with
// the half-made bus removed again. bus may be null.
HRESULT AddProjectBus(CTopologyManager* topology, LONG kind, DWORD flags, BOOL route, LONG* id, IAudioBus** bus);
// The same under an id the caller took from the graph (a redo gives a bus back under its id).
HRESULT AddProjectBusWithId(CTopologyManager* topology, LONG kind, LONG id, DWORD flags, BOOL route, IAudioBus** bus);
// The bus removed: no longer the designated bus; what played into it plays to the designated bus
// (or the first main output); sends into it disconnected and removed where the graph lets them
// go; its own outputs disconnected and the inputs they fed removed; then the bus itself. The first
// failing step ends it.
HRESULT RemoveProjectBus(CTopologyManager* topology, LONG busId);
// The source's main output to the destination bus through a new input there, the old
// destination's input let go. Nothing when it plays there already.
HRESULT RouteStripOutput(CTopologyManager* topology, LONG sourceId, LONG destinationId);
// The bus the source's main output plays to: -1 when it plays to none, E_INVALIDARG's -2 when
// the graph has no such source.
LONG StripOutputTarget(CTopologyManager* topology, LONG sourceId);
// The source's main output let go (with the input it fed); nothing when it feeds nothing.
HRESULT UnrouteStripOutput(CTopologyManager* topology, LONG sourceId);
// The source's sends let go, the last first, each with the input it fed.
HRESULT RemoveStripSends(CTopologyManager* topology, LONG sourceId);
// The bus a plain bus plays to when nothing else is asked: the one new tracks play to (the main
// output of the first port); -1 when there is none.
LONG DefaultOutputBus(CTopologyManager* topology);

// Every bus's stream-id counters (its own, its mixer's) by bus id, so that an undone edit can put
// them back and the project saves as before it.
using BusStreamCounters = std::map<LONG, std::pair<LONG, LONG>>;
BusStreamCounters CaptureStreamCounters(CTopologyManager* topology);
void RestoreStreamCounters(CTopologyManager* topology, const BusStreamCounters& counters);
// An input of a bus given back at its place under its id (innerId: its mixer's input id) with the
// record it had, and the source's output connected to it again, its switch as recorded.
HRESULT RestoreBusInput(CTopologyManager* topology, LONG busId, LONG stream, LONG position, LONG innerId,
                        const CAudioProcessor::CStreamInfo& record, LONG sourceId, LONG sourceStream);

// A bus inserted at a position among its kind (-1: at the end), performed when made. Undo removes
// it; redo adds it again under the same id and at the same place, in the automation groups of the
// document (may be null) it had. Null, with nothing left behind, when the bus cannot be made;
// *result then holds why.
std::unique_ptr<CUndoAction> CreateCmdInsertBus(CFenwirthDoc* doc, CTopologyManager* topology, LONG kind, LONG position,
                                                DWORD flags, LONG* busId, HRESULT* result);

// A bus deleted as RemoveProjectBus does it, performed when made; undo gives it back whole, with
// what played into it, its sends and what it fed, under the same ids, in the automation groups of
// the document (may be null) they had; kept (may be null): groups kept before the views let go of
// the bus. Null, with the graph as it was, when the removal fails; *result then holds why.
std::unique_ptr<CUndoAction> CreateCmdDeleteBus(CFenwirthDoc* doc, CTopologyManager* topology, LONG busId,
                                                HRESULT* result, const CKeptGroups* kept = nullptr);

// The main outputs and sends of the strips (track or bus nodes) taken off with the inputs they fed,
// performed when made, for a step that then takes the strips out of the graph. Undo, run once they
// are back (playing to the default output), gives each its routing as it was: the same outputs and
// inputs under the same ids at the same places, levels, pans and send switches (the inputs'
// switches as their sources now run), and every bus's stream-id counters; redo takes it off again. Null, with the routing as it was, when it cannot.
// tracks (may be null): the graph's track streams, whose outputs the tracks' nodes get back too.
// kept (may be null): given, on the first run, the automation groups of the strips' streams (of
// the document), for a CreateCmdRejoinGroups step filed after the strips leave the graph.
std::unique_ptr<CUndoAction> CreateCmdKeepStripRouting(CFenwirthDoc* doc, CTopologyManager* topology,
                                                       IProjectTrackSource* tracks, std::vector<LONG> strips,
                                                       HRESULT* result, std::shared_ptr<CKeptGroups> kept = nullptr);
// Filed after a step that takes nodes out of the graph, with the groups kept before they left:
// its undo makes the groups again under their ids before the nodes come back, so their connections
// join them and the project saves as before; its redo takes away those no connection joined.
std::unique_ptr<CUndoAction> CreateCmdRejoinGroups(CFenwirthDoc* doc, std::shared_ptr<CKeptGroups> kept);

// A bus moved from one position among its kind to another, performed when made; undo moves it
// back. Null, with nothing changed, when the graph refuses the move; *result then holds why.
std::unique_ptr<CUndoAction> CreateCmdMoveBus(CTopologyManager* topology, LONG kind, LONG from, LONG to,
                                              HRESULT* result);
