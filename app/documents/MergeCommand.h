// Merging a loaded project into a document's project: its buses and tracks become new ones there,
// as the track template switches choose.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "app/documents/TrackTemplateOptions.h"
#include "commands/UndoAction.h"

class CAudDocument;
class CSeq;
class CTopologyManager;

// What a merge copied: source ids to the ids of the copies, the tracks' and the buses' apart.
struct MergedCopies {
    std::map<LONG, LONG> tracks, buses;
};

struct MergeRequest {
    LONG position = -1;  // display index of the first copy; -1 or past the end: after the last track
    TrackTemplateOptions options;
    std::vector<LONG> tracks;  // the source tracks to copy; empty: every regular track
    BOOL withClips = TRUE;
    // Only the buses the copied tracks play into (directly or further down) and the rack's synths
    // they play or take their input from, not every one.
    BOOL onlyWhatTracksUse = FALSE;
    BOOL ownsSource = TRUE;  // the command closes the source with itself
    // The projects' audio graphs and engine documents; without both graphs no bus is merged.
    CTopologyManager* sourceGraph = nullptr;
    CTopologyManager* targetGraph = nullptr;
    CAudDocument* sourceEngine = nullptr;
    CAudDocument* targetEngine = nullptr;
    // The user's drum map folder: a merged drum map loads the file of its name from there.
    CString drumMapFolder;
    // Filled by the first apply, when set: each copied track's source id to the id of its copy,
    // and the same for each bus made. Two maps, as a bus may have an id a MIDI track of the same
    // project has: the graph numbers its nodes apart from the tracks that have none there.
    std::map<LONG, LONG>* copiedTracks = nullptr;
    std::map<LONG, LONG>* copiedBuses = nullptr;
};

// With "UseSynths", the source's drum maps whose names the target lacks (any case) are added to
// it, each filled from the drum map folder's file of its name, else with the source's own state;
// a name that could reach outside that folder is refused. Copies of the source's tracks (in its display order, with their properties, effects, clips,
// output and sends) under new ids of target, and of its buses: new ones, or, with "UseExistingBus",
// a target bus matched by name (any case) or by the names of its effects, which is left as it is.
// With "UseSynths" the synths the source's rack hosts itself are made anew in the target's rack,
// each with its state (a rewired device's port name found in the target stands for it instead),
// and the copied tracks that play one, or take its output as their input, are pointed at the new one.
// Undo takes out every track, bus, synth and drum map it made and puts the graph's id counters back; the
// tracks are kept aside, and redo puts the same tracks back and makes the rest again under the same ids. Null when something cannot be made: target then holds none of it
// (and an owned source is closed); *result says why.
std::unique_ptr<CUndoAction> CreateCmdMergeSeq(CSeq* source, CSeq* target, const MergeRequest& request,
                                               HRESULT* result = nullptr);
